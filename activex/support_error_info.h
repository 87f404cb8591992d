// Rich errors for an object whose own interface I reports them: ISupportErrorInfo answers S_OK
// for I (and for the interfaces More that extend it) and S_FALSE for every other interface, and
// the object's methods of I end with
// ReportResult, so that what ISupportErrorInfo promises holds:
//   - a failed call leaves an error object on the thread (the interface I, the source, a
//     description), which script engines turn into the exception a script catches;
//   - a successful call clears the thread's error object, so nobody reads one left by an
//     earlier, unrelated failure.
//
//   class CThing : ..., public activex::SupportErrorInfoImpl<IThing> {
//     STDMETHODIMP Open() { return ReportResult(OpenFile(), L"Thing.Thing", L"Could not open."); }
//   };
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "com_ptr.h"

namespace activex {

template <class I, class... More>
class SupportErrorInfoImpl : public ISupportErrorInfo {
 public:
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
    const bool known =
        InlineIsEqualGUID(iid, __uuidof(I)) || (InlineIsEqualGUID(iid, __uuidof(More)) || ...);
    return known ? S_OK : S_FALSE;
  }

 protected:
  SupportErrorInfoImpl() = default;
  ~SupportErrorInfoImpl() = default;

  // Returns `hr` after setting (failure) or clearing (success) the thread's error object.
  static HRESULT ReportResult(HRESULT hr, const wchar_t* source, const wchar_t* description) {
    if (SUCCEEDED(hr)) {
      SetErrorInfo(0, nullptr);  // clearing cannot fail in a way the caller could act on
      return hr;
    }
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    HRESULT made = CreateErrorInfo(create.put());
    if (SUCCEEDED(made)) made = create->SetGUID(__uuidof(I));
    if (SUCCEEDED(made)) made = create->SetSource(const_cast<LPOLESTR>(source));
    if (SUCCEEDED(made)) made = create->SetDescription(const_cast<LPOLESTR>(description));
    if (SUCCEEDED(made)) made = create.As(info);
    if (SUCCEEDED(made)) SetErrorInfo(0, info.get());
    // An error object that cannot be made leaves the caller the call's own result all the same.
    return hr;
  }
};

}  // namespace activex
