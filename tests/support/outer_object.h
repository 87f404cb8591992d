// A minimal outer object for aggregation tests: it answers IUnknown itself and asks the
// aggregated inner object for everything else. It lives on the test's stack and only counts.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "com_ptr.h"

namespace test_support {

class OuterObject final : public IUnknown {
 public:
  activex::ComPtr<IUnknown> inner;
  ULONG refs = 1;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

}  // namespace test_support
