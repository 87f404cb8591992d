// IDispatch of a dual interface, served from the module's embedded type library: names,
// DISPIDs and argument conversion all come from the interface's type information.
//
//   class CThing : public activex::ObjectRoot<CThing>, public activex::DispatchImpl<IThing> {
//     // IThing's own methods ...
//   };
//   // interface map: Entry<CThing, IThing>(), Entry<CThing, IDispatch, IThing>()
//
// NoTypeInfo<IDispatch> is the type-information half of an IDispatch without a library.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "com_ptr.h"
#include "type_library.h"
#include "variant.h"

namespace activex {

template <class I>
class DispatchImpl : public I {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return ModuleTypeInfo(__uuidof(I), out);
  }
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                             DISPID* ids) override {
    if (!InlineIsEqualGUID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // The type information reads the first name whatever the count: a request without names,
    // or with a name missing, is answered here.
    if (count == 0) return E_INVALIDARG;
    if (!names || !ids) return E_POINTER;
    for (UINT i = 0; i < count; ++i)
      if (!names[i]) return E_POINTER;
    ComPtr<ITypeInfo> info;
    if (HRESULT hr = ModuleTypeInfo(__uuidof(I), info.put()); FAILED(hr)) return hr;
    return info->GetIDsOfNames(names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    if (!InlineIsEqualGUID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<ITypeInfo> info;
    if (HRESULT hr = ModuleTypeInfo(__uuidof(I), info.put()); FAILED(hr)) return hr;
    // Extra arguments would be taken for an index into a property's value after its get
    // accessor has run (see ArgumentCounts): such a call fails before any accessor runs.
    if (params) {
      // Counts that promise arrays the caller left out.
      if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
      if (params->cNamedArgs > params->cArgs) return DISP_E_BADPARAMCOUNT;
      if (HRESULT hr = Counts().Check(info.get(), id, flags, params->cArgs); FAILED(hr)) return hr;
      // The type information converts the arguments and would read through a reference or
      // array that leads to nothing: such an argument cannot be converted.
      for (UINT i = 0; i < params->cArgs; ++i) {
        if (!IsReadable(params->rgvarg[i])) {
          if (argError) *argError = i;
          return DISP_E_TYPEMISMATCH;
        }
      }
    }
    return info->Invoke(static_cast<I*>(this), id, flags, params, result, exception, argError);
  }

 protected:
  DispatchImpl() = default;
  ~DispatchImpl() = default;

 private:
  // The argument counts of I's members, read once and shared by every object serving I.
  static ArgumentCounts& Counts() {
    static ArgumentCounts counts;
    return counts;
  }
};

// The type-information half of an IDispatch that has none (an event sink, an object handed to
// a script): no type information to give.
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
