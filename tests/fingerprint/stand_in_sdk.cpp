/*
 * Stands in for the fingerprint SDK's COM class inside the test process. A class factory
 * registered with COM creates SdkObject instances, and each one answers IFingerSdk,
 * IConnectionPointContainer and, through FindConnectionPoint, IConnectionPoint. The start-up,
 * shut-down, capture and picture calls are logged and answered through the ScannerChannel that
 * ScannerChannel::Process() returns, which supplies scripted values or one-off failures. The
 * Channel object exposes that same ScannerChannel to the tests as IFingerSdkScanner. Each
 * SdkObject sits in liveObjects while it exists, so Channel::Event, FireImage and Sinks reach
 * every object still alive. Register must run before the control creates the SDK for its objects
 * to come from here.
 */
#include "stand_in_sdk.h"

#include <ocidl.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "bstr.h"
#include "channel.h"
#include "finger_sdk.h"
#include "sdk_parts.h"

namespace stand_in_sdk {
namespace {

using activex::ComPtr;
using fingersim::LogArg;
using fingersim::Operation;
using fingersim::ScannerChannel;

// Converts UTF-16 to UTF-8 in two passes: the first asks for the size, the second converts into a
// string of that size. With length -1 the input is read up to its terminator and the count
// includes it, so L"ab" gives size 3 and the trailing zero is dropped. With an explicit length
// nothing is dropped, so a BSTR keeps any embedded zeros. A null pointer or a failed conversion
// gives an empty string.
std::string Utf8(const wchar_t* text, int length = -1) {
  if (!text) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();  // the terminator
  return out;
}

// A null BSTR is logged as LogArg::Null rather than as empty text, so the call log tells the two
// apart. The length comes from SysStringLen, so the whole string is converted.
LogArg Text(BSTR text) {
  return text ? LogArg::Text(Utf8(text, static_cast<int>(SysStringLen(text)))) : LogArg::Null();
}

class SdkObject;
// Every SdkObject currently alive, in order of creation. The constructor adds it and the
// destructor removes it. The list holds no references, so it never keeps an object alive.
std::vector<SdkObject*> liveObjects;

// The element count of the array a raw image VARIANT holds, by value or by reference; 0 for none.
long Count(const VARIANT* raw) {
  if (!raw) return 0;
  SAFEARRAY* a = nullptr;
  // Only VT_ARRAY variants count. With VT_BYREF the array comes through pparray, and a null
  // pparray counts as none. A VARIANT that holds another by reference (VT_BYREF | VT_VARIANT) is
  // not followed and gives 0.
  if (raw->vt & VT_ARRAY) a = (raw->vt & VT_BYREF) ? (raw->pparray ? *raw->pparray : nullptr) : raw->parray;
  // rgsabound[0] is the first stored bound, which for a one-dimensional array is its length. An
  // array with no dimensions gives 0.
  return a && SafeArrayGetDim(a) >= 1 ? static_cast<long>(a->rgsabound[0].cElements) : 0;
}

// IDispatch methods nobody here calls through IDispatch.
template <class I>
class NoDispatch : public I {
 public:
  // Reports no type information, so no caller can learn names or types from these objects.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return E_NOTIMPL;
  }
};

// One object serves as the SDK, its connection point container and its single connection point.
// refs_ starts at 1, for the creator.
class SdkObject final : public fingersim::WithReservedSlots<NoDispatch<IFingerSdk>>,
                        public IConnectionPointContainer,
                        public IConnectionPoint {
 public:
  SdkObject() { liveObjects.push_back(this); }
  ~SdkObject() {
    for (auto it = liveObjects.begin(); it != liveObjects.end(); ++it)
      if (*it == this) {
        liveObjects.erase(it);
        break;
      }
  }

  // Sends event 1 to 4 with a text argument to every connected sink.
  void Fire(DISPID dispid, BSTR text) {
    // Indexes by position and checks the size on every pass, so sinks advised during a call are
    // reached too. The local ComPtr keeps the sink alive through the call even if its slot is
    // cleared or the vector grows. Slots that Unadvise has cleared are skipped.
    for (size_t i = 0; i < sinks_.size(); ++i) {
      ComPtr<IDispatch> sink = sinks_[i];
      if (sink) fingersim::SendDeviceEvent(sink.get(), dispid, text);
    }
  }

  // Sends the image event with `raw` passed by reference.
  void FireImage(VARIANT* raw, LONG width, LONG height, LONG extra) {
    for (size_t i = 0; i < sinks_.size(); ++i) {
      ComPtr<IDispatch> sink = sinks_[i];
      // The event's first argument, the device identifier, is passed as null.
      if (sink) fingersim::SendImageEvent(sink.get(), nullptr, width, height, raw, extra);
    }
  }

  const std::vector<ComPtr<IDispatch>>& sinks() const { return sinks_; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IConnectionPoint is not offered here; a client reaches it only through FindConnectionPoint.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IFingerSdk)
      *out = static_cast<IFingerSdk*>(this);
    else if (iid == IID_IConnectionPointContainer)
      *out = static_cast<IConnectionPointContainer*>(this);
    else
      return E_NOINTERFACE;
    // Each interface handed out carries one reference, which the caller releases.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    // Deletion at zero also removes the object from liveObjects, through the destructor.
    if (left == 0) delete this;
    return left;
  }

  // IFingerSdk
  STDMETHODIMP StartupStage1(LONG* status) override { return Status(Operation::StartupStage1, {}, status); }
  STDMETHODIMP ShutdownStage1(LONG* status) override { return Status(Operation::ShutdownStage1, {}, status); }
  STDMETHODIMP StartupStage2(LONG* status) override { return Status(Operation::StartupStage2, {}, status); }
  STDMETHODIMP ShutdownStage2(LONG* status) override { return Status(Operation::ShutdownStage2, {}, status); }
  // The device identifier goes into the log as text, or as null when the BSTR is null.
  STDMETHODIMP BeginCaptureOn(BSTR id, LONG* result) override {
    return Status(Operation::BeginCaptureOn, {Text(id)}, result);
  }
  STDMETHODIMP EndCaptureOn(BSTR id, LONG* result) override {
    return Status(Operation::EndCaptureOn, {Text(id)}, result);
  }
  // Records the call and makes no picture: code 1 unless scripted.
  STDMETHODIMP RawImageToPicture(VARIANT* raw, LONG width, LONG height, LONG flags,
                                 IDispatch** picture, LONG* code) override {
    if (!picture || !code) return E_POINTER;
    *picture = nullptr;
    // The log records the array's element count rather than its bytes, followed by the three
    // numbers. A null or non-array raw logs 0.
    const ScannerChannel::Call call = ScannerChannel::Process().Enter(
        Operation::RawImageToPicture, {LogArg::Number(Count(raw)), LogArg::Number(width),
                                       LogArg::Number(height), LogArg::Number(flags)});
    if (call.failed()) return call.failure;
    *code = call.scripted ? call.scripted->value : 1;
    return S_OK;
  }
  // Answers E_NOTIMPL without logging, so these calls never reach the call log.
  STDMETHODIMP ExtractTemplateFromImage(VARIANT*, LONG, LONG, LONG, SAFEARRAY**, LONG*, LONG,
                                        LONG*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP BeginEnrollment(LONG flags, LONG* status) override {
    return Status(Operation::BeginEnrollment, {LogArg::Number(flags)}, status);
  }
  STDMETHODIMP EnrollFromImage(VARIANT*, LONG, LONG, LONG, SAFEARRAY**, LONG*, LONG*, LONG, LONG,
                               LONG*) override {
    return E_NOTIMPL;
  }

  // IConnectionPointContainer: one point, for the SDK's events.
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the SDK's event interface is served; any other IID gets CONNECT_E_NOCONNECTION.
    if (iid != DIID__IFingerSdkEvents) return CONNECT_E_NOCONNECTION;
    *out = this;
    AddRef();
    return S_OK;
  }

  // IConnectionPoint
  STDMETHODIMP GetConnectionInterface(IID* iid) override {
    *iid = DIID__IFingerSdkEvents;
    return S_OK;
  }
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    // A one-off failure scripted for Advise is consumed here and returned before any sink is
    // taken.
    if (const HRESULT failure = ScannerChannel::Process().TakeFailure(Operation::Advise))
      return failure;
    ComPtr<IDispatch> events;
    // The sink must answer the event dispinterface itself; a sink that offers only IDispatch is
    // refused.
    if (FAILED(sink->QueryInterface(DIID__IFingerSdkEvents, events.put_void())))
      return CONNECT_E_CANNOTCONNECT;
    sinks_.push_back(events);
    *cookie = static_cast<DWORD>(sinks_.size());
    return S_OK;
  }
  STDMETHODIMP Unadvise(DWORD cookie) override {
    // Cookie 0, a cookie past the list, or one already unadvised gets CONNECT_E_NOCONNECTION. With
    // two sinks, cookie 3 fails, and so does a second Unadvise(1).
    if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    sinks_[cookie - 1] = nullptr;
    return S_OK;
  }
  STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  // Logs the operation with its arguments. It then returns the call's failure HRESULT if there is
  // one; otherwise it returns S_OK with the scripted value, or 0, in *out.
  HRESULT Status(Operation operation, std::initializer_list<LogArg> args, LONG* out) {
    if (!out) return E_POINTER;
    const ScannerChannel::Call call = ScannerChannel::Process().Enter(operation, args);
    if (call.failed()) return call.failure;
    *out = call.scripted ? call.scripted->value : 0;
    return S_OK;
  }

  ULONG refs_ = 1;
  std::vector<ComPtr<IDispatch>> sinks_;
};

// A global factory that lives for the whole process; AddRef and Release return fixed counts and
// never delete it.
class Factory final : public IClassFactory {
 public:
  // The result CreateInstance gives. A failure stands for an SDK that cannot be created, and then
  // no object is made.
  HRESULT creation = S_OK;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (FAILED(creation)) return creation;
    // The new object holds one reference, QueryInterface adds the caller's, and Release drops the
    // creator's. On success the caller owns the only reference; when the IID is unknown, the count
    // falls from 1 to 0 and the object is deleted at once.
    auto* object = new SdkObject;
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory factory;
DWORD registration = 0;

// The control channel handed to tests. Like the factory, it is a global with fixed reference
// counts, and its calls forward to the ScannerChannel from Process().
class Channel final : public NoDispatch<IFingerSdkScanner> {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IFingerSdkScanner) {
      *out = static_cast<IFingerSdkScanner*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP Results(BSTR operation, BSTR values) override {
    // SetResults receives both strings as UTF-8; anything it refuses comes back as E_INVALIDARG.
    return ScannerChannel::Process().SetResults(Utf8(operation), Utf8(values)) ? S_OK
                                                                               : E_INVALIDARG;
  }
  STDMETHODIMP Fail(BSTR operation, VARIANT hresult) override {
    if (hresult.vt != VT_I4) return E_INVALIDARG;  // the tests pass their codes as numbers
    return ScannerChannel::Process().AddFailure(Utf8(operation), hresult.lVal) ? S_OK
                                                                               : E_INVALIDARG;
  }
  STDMETHODIMP PictureWithoutIPicture(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP Touch(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP TouchImage(LONG, LONG, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP Event(LONG dispid, BSTR text) override {
    // Only events 1 to 4 carry a plain text argument; the image event goes through FireImage
    // instead.
    if (dispid < 1 || dispid > 4) return E_INVALIDARG;
    // Every live object, as a scanner's own event would reach every client; an empty text is
    // passed as a null string.
    const std::vector<SdkObject*> now = liveObjects;
    for (SdkObject* object : now) {
      object->AddRef();
      object->Fire(dispid, text && SysStringLen(text) ? text : nullptr);
      object->Release();
    }
    return S_OK;
  }
  STDMETHODIMP get_CallLog(BSTR* log) override {
    if (!log) return E_POINTER;
    const std::string text = ScannerChannel::Process().CallLogText();
    std::wstring wide(text.begin(), text.end());  // the log of these operations is ASCII
    *log = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *log ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP get_LiveObjects(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(liveObjects.size());
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    ScannerChannel::Process().Reset();
    return S_OK;
  }
};

Channel channel;

}  // namespace

HRESULT Register(HRESULT creation) {
  // Revoking first lets a test register again with a different creation result. The class is
  // served to this process only while registration is held.
  Revoke();
  factory.creation = creation;
  return CoRegisterClassObject(CLSID_FingerSdk, &factory, CLSCTX_INPROC_SERVER,
                               REGCLS_MULTIPLEUSE, &registration);
}

void Revoke() {
  // A registration of 0 means nothing is registered, so Revoke can be called any number of times.
  if (registration) CoRevokeClassObject(registration);
  registration = 0;
}

// Wraps the global channel; its AddRef and Release change nothing, so no reference is ever owed.
ComPtr<IFingerSdkScanner> Scanner() { return ComPtr<IFingerSdkScanner>(&channel); }

void FireImage(VARIANT* raw, LONG width, LONG height, LONG extra) {
  // Copies liveObjects for the same reason as Channel::Event: a sink may create or release objects
  // while it runs.
  const std::vector<SdkObject*> now = liveObjects;
  for (SdkObject* object : now) {
    object->AddRef();
    object->FireImage(raw, width, height, extra);
    object->Release();
  }
}

std::vector<ComPtr<IDispatch>> Sinks() {
  std::vector<ComPtr<IDispatch>> all;
  // Skips cleared slots, so only sinks still advised are returned, each with its own reference.
  for (SdkObject* object : liveObjects)
    for (const ComPtr<IDispatch>& sink : object->sinks())
      if (sink) all.push_back(sink);
  return all;
}

}  // namespace stand_in_sdk
