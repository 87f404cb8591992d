// Owning one-dimensional byte array (SAFEARRAY of VT_UI1, lower bound 0).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "unique_resource.h"

namespace activex {

class ByteSafeArray : public winbase::UniqueResource<winbase::HandleTraits<SAFEARRAY*, &SafeArrayDestroy>> {
 public:
  // Adopts an array the caller owns.
  static ByteSafeArray Adopt(SAFEARRAY* a) {
    ByteSafeArray r;
    r.Reset(a);
    return r;
  }

  // A new array of `count` zero bytes in place of the old one. E_OUTOFMEMORY keeps the old one.
  HRESULT Create(ULONG count) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, count);
    if (!a) return E_OUTOFMEMORY;
    Reset(a);
    return S_OK;
  }

  // An independent copy of `source`.
  HRESULT CopyFrom(SAFEARRAY* source) {
    if (!source) {
      Reset();
      return S_OK;
    }
    SAFEARRAY* copy = nullptr;
    HRESULT hr = SafeArrayCopy(source, &copy);
    if (FAILED(hr)) return hr;
    Reset(copy);
    return S_OK;
  }

  // Cuts the array down (or grows it) to `count` elements; the first elements stay.
  HRESULT Resize(ULONG count) {
    if (!get()) return E_POINTER;
    SAFEARRAYBOUND bound{count, 0};
    return SafeArrayRedim(get(), &bound);
  }

  // Element count of the only dimension (0 when there is no array).
  ULONG Count() const { return get() ? get()->rgsabound[0].cElements : 0; }
};

// Access to an array's data for the lifetime of the object (SafeArrayAccessData/Unaccess).
class SafeArrayData {
 public:
  explicit SafeArrayData(SAFEARRAY* a) : a_(a) {
    hr_ = a ? SafeArrayAccessData(a, &data_) : E_POINTER;
    if (FAILED(hr_)) data_ = nullptr;
  }
  SafeArrayData(const SafeArrayData&) = delete;
  SafeArrayData& operator=(const SafeArrayData&) = delete;
  ~SafeArrayData() {
    if (SUCCEEDED(hr_)) SafeArrayUnaccessData(a_);
  }
  HRESULT status() const { return hr_; }
  unsigned char* bytes() const { return static_cast<unsigned char*>(data_); }

 private:
  SAFEARRAY* a_;
  void* data_ = nullptr;
  HRESULT hr_;
};

// True for a one-dimensional array of one-byte elements, the shape raw images and templates
// have. An array that carries its element type must say VT_UI1 or VT_I1; one built without it
// (SafeArrayAllocDescriptor and SafeArrayAllocData) qualifies by its shape alone.
inline bool IsByteVector(SAFEARRAY* a) {
  if (!a || SafeArrayGetDim(a) != 1 || SafeArrayGetElemsize(a) != 1) return false;
  constexpr USHORT kTypedElements =
      FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD;
  if (a->fFeatures & kTypedElements) return false;
  if (!(a->fFeatures & FADF_HAVEVARTYPE)) return true;
  VARTYPE vt = VT_EMPTY;
  return SUCCEEDED(SafeArrayGetVartype(a, &vt)) && (vt == VT_UI1 || vt == VT_I1);
}

}  // namespace activex
