// Owning VARIANT: cleared with VariantClear when the owner goes. IsReadable: whether a VARIANT
// a caller handed over can be converted without reading through a null pointer.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace activex {

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }

  // Replaces the content with an independent copy of `source` (arrays and strings copied,
  // interfaces referenced). On failure the old content stays.
  HRESULT CopyFrom(const VARIANT& source) {
    VARIANT copy;
    VariantInit(&copy);
    // VariantCopy only reads its source; its declaration lacks the const.
    HRESULT hr = VariantCopy(&copy, const_cast<VARIANT*>(&source));
    if (FAILED(hr)) return hr;
    VariantClear(&v_);
    v_ = copy;
    return S_OK;
  }
  HRESULT Clear() { return VariantClear(&v_); }

  bool empty() const { return v_.vt == VT_EMPTY; }
  VARIANT& get() { return v_; }
  const VARIANT& get() const { return v_; }
  VARIANT* ptr() { return &v_; }

 private:
  VARIANT v_;
};

// Whether the platform's conversions (VariantChangeType, VariantCopyInd and ITypeInfo::Invoke,
// which use them) can read what `v` holds without following a null pointer: a reference points
// somewhere, an array is there, and a reference to a VARIANT leads to such a value. A reference
// to a reference to a VARIANT is not a value any caller passes, and is not readable either.
inline bool IsReadable(const VARIANT& v, bool outermost = true) {
  if (!(v.vt & VT_BYREF)) return !(v.vt & VT_ARRAY) || v.parray;
  if (!v.byref) return false;
  if (v.vt & VT_ARRAY) return *v.pparray != nullptr;
  if ((v.vt & VT_TYPEMASK) == VT_VARIANT) return outermost && IsReadable(*v.pvarVal, false);
  return true;
}

}  // namespace activex
