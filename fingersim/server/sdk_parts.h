// What every implementation of the SDK's interface here shares, the simulated SDK and the
// tests' in-process stand-in (tests/fingerprint/stand_in_sdk.cpp): the interface's reserved
// slots, and how one event reaches one sink. Header only, so that the stand-in takes it without
// the simulator.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace fingersim {

// `Base` (the SDK's interface, or a class implementing part of it) with the reserved slots
// filled: they only keep the named methods in their places, and each answers E_NOTIMPL.
template <class Base>
class WithReservedSlots : public Base {
 public:
  STDMETHODIMP Reserved09() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved15() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved17() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved22() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved23() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved26() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved27() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved28() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved29() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved30() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved31() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved32() override { return E_NOTIMPL; }
};

// Event `dispid` to one sink, its arguments last first as DISPPARAMS hold them, none named.
inline void SendEvent(IDispatch* sink, DISPID dispid, VARIANT* reversedArgs, UINT count) {
  DISPPARAMS params = {reversedArgs, nullptr, count, 0};
  // A sink's failure is its own: the source goes on with the next sink.
  sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
               nullptr);
}

// Event 1 to 4: the device identifier (null passes a null BSTR).
inline void SendDeviceEvent(IDispatch* sink, DISPID dispid, BSTR deviceId) {
  VARIANT args[1];
  args[0].vt = VT_BSTR;
  args[0].bstrVal = deviceId;
  SendEvent(sink, dispid, args, 1);
}

// Event 5: the device, the image's width and height, the image VARIANT by reference (passed as
// it is, whatever it holds) and the resolution.
inline void SendImageEvent(IDispatch* sink, BSTR deviceId, LONG width, LONG height,
                           VARIANT* image, LONG resolution) {
  VARIANT args[5];
  for (VARIANT& a : args) VariantInit(&a);
  args[4].vt = VT_BSTR;
  args[4].bstrVal = deviceId;
  args[3].vt = VT_I4;
  args[3].lVal = width;
  args[2].vt = VT_I4;
  args[2].lVal = height;
  args[1].vt = VT_BYREF | VT_VARIANT;
  args[1].pvarVal = image;
  args[0].vt = VT_I4;
  args[0].lVal = resolution;
  SendEvent(sink, 5, args, 5);
}

}  // namespace fingersim
