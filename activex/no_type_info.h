// The type-information half of an IDispatch that has none (an event sink, an object handed to
// a script): it tells its callers so.
//
//   class Sink : public activex::NoTypeInfo<IDispatch> { /* IUnknown, GetIDsOfNames, Invoke */ };
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace activex {

template <class I>
class NoTypeInfo : public I {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace activex
