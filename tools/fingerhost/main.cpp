// finger_host: a small host of the fingerprint control, as a form would hold it. It creates the
// control by its class identifier (as a form stores it), listens to its events through the connection point, lets the simulated
// scanner deliver a few touches of one finger, and prints what it saw after each.
//   finger_host [--touches N] [--finger F]
// Everything goes through IDispatch by name, as a script would; only the events need a sink,
// the layer's EventSink (the script hosts here cannot bind events).
#include <windows.h>
#include <ocidl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QuorvaneBiometric.h"
#include "fingersdksim.h"
#include "com_ptr.h"
#include "event_sink.h"
#include "variant.h"

namespace {

using activex::ComPtr;
using activex::Variant;

// Prints every event of the control by name while connected.
class EventPrinter final {
 public:
  HRESULT Listen(IUnknown* control) { return sink_.Advise(control); }
  HRESULT StopListening(IUnknown* control) { return sink_.Unadvise(control); }

 private:
  static void Print(const char* name) { std::printf("  event: %s\n", name); }
  void OnFingerUp() { Print("OnFingerUp"); }
  void OnImageAcquired() { Print("OnImageAcquired"); }
  void OnSuccess() { Print("OnSuccess"); }
  void OnFailure() { Print("OnFailure"); }

  static const activex::SinkEntry<EventPrinter> kSinkMap[];
  activex::EventSink<EventPrinter> sink_{this, DIID__IMyControlEvents, kSinkMap};
};

const activex::SinkEntry<EventPrinter> EventPrinter::kSinkMap[] = {
    activex::SinkHandler<&EventPrinter::OnFingerUp>(3),
    activex::SinkHandler<&EventPrinter::OnImageAcquired>(4),
    activex::SinkHandler<&EventPrinter::OnSuccess>(5),
    activex::SinkHandler<&EventPrinter::OnFailure>(6),
    {}};

// Late-bound calls by name.
HRESULT Call(IDispatch* object, const wchar_t* name, WORD kind, VARIANT* args, UINT count,
             VARIANT* result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS params{args, nullptr, count, 0};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, nullptr,
                        nullptr);
}

std::string Text(const VARIANT& v) {
  if (v.vt != VT_BSTR || !v.bstrVal) return "";
  return std::string(v.bstrVal, v.bstrVal + SysStringLen(v.bstrVal));
}

long Number(const VARIANT& v) { return v.vt == VT_I4 ? v.lVal : 0; }

void ShowText(const char* label, const std::string& text) {
  std::printf("  %s: %zu characters", label, text.size());
  if (!text.empty()) std::printf(", \"%s...\"", text.substr(0, 40).c_str());
  std::printf("\n");
}

HRESULT Create(REFCLSID clsid, ComPtr<IDispatch>& out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, out.put_void());
}

int Fail(const char* what, HRESULT hr) {
  std::printf("finger_host: %s failed (0x%08lX)\n", what, static_cast<unsigned long>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  long touches = 4, finger = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--touches") == 0) touches = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--finger") == 0) finger = std::atol(argv[i + 1]);
  }
  if (FAILED(CoInitialize(nullptr))) return 1;
  int status = 0;
  {
    ComPtr<IDispatch> control, scanner;
    if (HRESULT hr = Create(CLSID_MyControl, control); FAILED(hr))
      return Fail("creating the fingerprint control", hr);
    if (HRESULT hr = Create(CLSID_Scanner, scanner); FAILED(hr))
      return Fail("creating the simulated scanner's control channel", hr);

    EventPrinter printer;
    HRESULT hr = printer.Listen(control.get());
    if (FAILED(hr)) return Fail("advising on the control's events", hr);
    std::printf("host: control created, listening to its events\n");

    for (long t = 1; t <= touches && status == 0; ++t) {
      std::printf("host: touch %ld of finger %ld\n", t, finger);
      Variant arg;
      arg.get().vt = VT_I4;
      arg.get().lVal = finger;
      if (FAILED(hr = Call(scanner.get(), L"Touch", DISPATCH_METHOD, arg.ptr(), 1, nullptr))) {
        status = Fail("Touch", hr);
        break;
      }
      Variant isEnroll, imageCode, extractCode;
      Call(control.get(), L"IsEnroll", DISPATCH_PROPERTYGET, nullptr, 0, isEnroll.ptr());
      Call(control.get(), L"ImageCode", DISPATCH_PROPERTYGET, nullptr, 0, imageCode.ptr());
      Call(control.get(), L"ExtractCode", DISPATCH_PROPERTYGET, nullptr, 0, extractCode.ptr());
      std::printf("  IsEnroll: %ld\n", Number(isEnroll.get()));
      ShowText("ImageCode", Text(imageCode.get()));
      ShowText("ExtractCode", Text(extractCode.get()));
    }
    // The host is done listening; nothing to do about a failure here.
    printer.StopListening(control.get());
    Call(control.get(), L"Destroy", DISPATCH_METHOD, nullptr, 0, nullptr);
    std::printf("host: image files C:\\FingerImage\\FingerImage.bmp and FingerImage.jpg\n");
  }
  CoUninitialize();
  return status;
}
