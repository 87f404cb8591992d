// Owning BSTR: freed with SysFreeString when the owner goes. A null BSTR is the empty text.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <string>

#include "unique_resource.h"

namespace activex {

class Bstr : public winbase::UniqueResource<winbase::HandleTraits<BSTR, &SysFreeString>> {
 public:
  Bstr() = default;
  Bstr(std::nullptr_t) {}
  // A new copy of a NUL-terminated text (null stays null). Check with `bool` for out of memory.
  explicit Bstr(const wchar_t* text) : UniqueResource(text ? SysAllocString(text) : nullptr) {}

  // Adopts a BSTR the caller owns.
  static Bstr Adopt(BSTR s) {
    Bstr b;
    b.Reset(s);
    return b;
  }

  // Replaces the text with a copy of `s`, keeping its length (embedded NULs included).
  // Null copies to null. E_OUTOFMEMORY leaves the old text in place.
  HRESULT CopyFrom(BSTR s) {
    if (!s) {
      Reset();
      return S_OK;
    }
    BSTR copy = SysAllocStringLen(s, SysStringLen(s));
    if (!copy) return E_OUTOFMEMORY;
    Reset(copy);
    return S_OK;
  }

  // Hands a new copy to the caller (null when this holds none).
  HRESULT CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!get()) return S_OK;
    *out = SysAllocStringLen(get(), SysStringLen(get()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  UINT Length() const { return SysStringLen(get()); }
  std::wstring str() const {
    return get() ? std::wstring(get(), SysStringLen(get())) : std::wstring();
  }
};

}  // namespace activex
