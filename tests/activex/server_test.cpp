// The layer's test server driven as a client drives it: loaded as a DLL, asked for class
// objects, aggregated, its events advised and fired, its object safety, error info and class
// info queried.
#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bstr.h"
#include "com_ptr.h"
#include "outer_object.h"
#include "layer_test.h"
#include "layer_test_ids.h"
#include "object_safety.h"  // the identity of IObjectSafety for __uuidof

namespace {

using activex::Bstr;
using activex::ComPtr;

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(WINAPI*)();

// The server DLL, loaded once for the whole program.
class Server {
 public:
  // A function-local static, so the DLL is loaded on first use and every test shares one module
  // and its counts.
  static Server& Get() {
    static Server server;
    return server;
  }
  // Calls the server's DllGetClassObject directly, without COM looking up the class in the
  // registry.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) { return getClassObject_(clsid, iid, out); }
  HRESULT CanUnloadNow() { return canUnloadNow_(); }

  HRESULT Factory(ComPtr<IClassFactory>& factory) {
    return GetClassObject(CLSID_LayerTest, IID_IClassFactory, factory.put_void());
  }
  template <class I>
  HRESULT Create(ComPtr<I>& out) {
    ComPtr<IClassFactory> factory;
    // A failure to get the factory is returned as it is, before any CreateInstance.
    if (HRESULT hr = Factory(factory); FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, __uuidof(I), out.put_void());
  }

 private:
  Server() {
    // The wide literal joins the build's path; the loop then turns forward slashes into
    // backslashes so that LoadLibraryW gets a Windows path.
    std::wstring path = L"Z:" LAYER_TEST_SERVER_PATH;
    for (wchar_t& c : path)
      if (c == L'/') c = L'\\';
    module_ = LoadLibraryW(path.c_str());
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    canUnloadNow_ = reinterpret_cast<CanUnloadNowFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
  }
  HMODULE module_;  // stays loaded until the process ends
  GetClassObjectFn getClassObject_;
  CanUnloadNowFn canUnloadNow_;
};

class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test runs in a single-threaded apartment of its own. S_OK rather than S_FALSE shows
    // that COM was not already initialised on this thread.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // DllCanUnloadNow answers S_FALSE while a class object, an object or a server lock is alive,
    // so this checks the previous test released everything.
    ASSERT_EQ(Server::Get().CanUnloadNow(), S_OK) << "a test left something alive";
  }
  void TearDown() override {
    // Checked before CoUninitialize, so any leak is charged to the test that made it.
    EXPECT_EQ(Server::Get().CanUnloadNow(), S_OK) << "everything made by the test is released";
    CoUninitialize();
  }
  Server& server = Server::Get();
};

TEST_F(ServerTest, ClassObjectsAndUnloadCounting) {
  ComPtr<IClassFactory> factory;
  // IID_IDispatch used as a CLSID names no class of the server, so the call fails and leaves the
  // factory null.
  EXPECT_EQ(server.GetClassObject(IID_IDispatch, IID_IClassFactory, factory.put_void()),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory.get(), nullptr);

  ASSERT_EQ(server.Factory(factory), S_OK);
  // Holding only the class object, with no instance, already keeps the DLL in use.
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE) << "a held class object keeps the module";
  ComPtr<IClassFactory> again;
  ASSERT_EQ(server.Factory(again), S_OK);
  // The same pointer comes back, showing the module hands out its cached class object instead of
  // making a new one.
  EXPECT_EQ(again.get(), factory.get()) << "one cached class object per class";
  again = nullptr;

  ComPtr<ILayerTest> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ILayerTest, object.put_void()), S_OK);
  // After the factory is released, the instance alone keeps the module.
  factory = nullptr;
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE) << "a live object keeps the module";
  object = nullptr;
  EXPECT_EQ(server.CanUnloadNow(), S_OK);

  ASSERT_EQ(server.Factory(factory), S_OK);
  // The lock outlasts every factory and object, and the next Factory call reaches the same class
  // object to undo it.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory = nullptr;
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE) << "a server lock keeps the module";
  ASSERT_EQ(server.Factory(factory), S_OK);
  // Unlocking here lets TearDown, and every later SetUp, find S_OK.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
}

TEST_F(ServerTest, FailedFinalConstructFailsTheCreation) {
  ComPtr<IClassFactory> factory;
  // The refusing class has a working class object of its own; only its instances fail.
  ASSERT_EQ(server.GetClassObject(layer_test::kRefuserClsid, IID_IClassFactory, factory.put_void()),
            S_OK);
  ComPtr<IUnknown> object;
  // The HRESULT from FinalConstruct reaches the caller unchanged, and no object is handed out.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()), layer_test::kRefused);
  EXPECT_EQ(object.get(), nullptr);
  factory = nullptr;
  // The half-built object was destroyed inside CreateInstance, so nothing is counted once the
  // factory goes.
  EXPECT_EQ(server.CanUnloadNow(), S_OK) << "the refused object is gone";
}

using Outer = test_support::OuterObject;

TEST_F(ServerTest, Aggregation) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(server.Factory(factory), S_OK);
  Outer outer;
  ComPtr<ILayerTest> direct;
  // An aggregated object may be asked only for IUnknown at creation, so ILayerTest is refused with
  // CLASS_E_NOAGGREGATION.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_ILayerTest, direct.put_void()), CLASS_E_NOAGGREGATION);
  // The inner IUnknown is held in outer.inner; the outer object's queries for ILayerTest then
  // succeed through it.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, outer.inner.put_void()), S_OK);
  factory = nullptr;

  ComPtr<ILayerTest> test;
  ASSERT_EQ(outer.QueryInterface(IID_ILayerTest, test.put_void()), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "the inner interface counts on the outer object";
  LONG sum = 0;
  EXPECT_EQ(test->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  ComPtr<IUnknown> identity;
  // Asking an inner interface for IUnknown must give the outer object, the aggregate's single
  // identity.
  ASSERT_EQ(test.As(identity), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
  identity = nullptr;

  // Object safety asks the identity, so it sees what the outer object offers.
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(test.As(safety), S_OK);
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_ILayerTest, &supported, &enabled), S_OK);
  safety = nullptr;
  test = nullptr;
  // The inner object still lives in outer.inner, so the module stays in use until that reference
  // is dropped.
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
  outer.inner = nullptr;
}

// A sink that logs every call with its arguments; `answer` is what its Invoke returns.
struct Call {
  // Which sink was called, used to check firing order.
  int sink;
  DISPID dispid;
  bool nullIid;
  LCID lcid;
  WORD flags;
  // cArgs of the DISPPARAMS, or 99 when none was passed, so a missing block cannot pass for zero
  // arguments.
  UINT args;
  bool noResult, noException, noArgError;
  // The sink's reference count on entry to Invoke.
  ULONG refsDuringCall;
};

// Meant to live on the stack: Release never deletes, and refs starts at 1 for the test's own
// reference, so the count can be checked after Unadvise.
class RecordingSink final : public IDispatch {
 public:
  RecordingSink(int id, std::vector<Call>& log, REFIID events = DIID__ILayerTestEvents)
      : id_(id), log_(log), events_(events) {}
  HRESULT answer = S_OK;
  ULONG refs = 1;
  std::function<void()> during;  // runs inside each Invoke

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // A sink built with another events IID, such as IID_IPersist, lacks the events interface, so
    // Advise must refuse it.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == events_) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID dispid, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    // The call is logged before `during` runs, so a handler that lets objects go still leaves a
    // record of what it saw on entry.
    log_.push_back({id_, dispid, iid == IID_NULL, lcid, flags, params ? params->cArgs : 99u,
                    result == nullptr, exception == nullptr, argError == nullptr, refs});
    if (during) during();
    return answer;
  }

 private:
  int id_;
  std::vector<Call>& log_;
  IID events_;
};

TEST_F(ServerTest, ConnectionPointsFireToSinksInSlotOrder) {
  ComPtr<ILayerTest> test;
  ASSERT_EQ(server.Create(test), S_OK);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(test.As(container), S_OK);

  ComPtr<IConnectionPoint> point;
  // Only the events interface has a connection point.
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, point.put()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(DIID__ILayerTestEvents, point.put()), S_OK);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, DIID__ILayerTestEvents);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
  EXPECT_EQ(back.get(), container.get());
  back = nullptr;

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  IConnectionPoint* listed[2] = {};
  ULONG fetched = 0;
  // Asking for two gives one and S_FALSE, because there is a single connection point.
  EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(listed[0], point.get());
  // Next hands out an AddRef'd pointer, which the caller must release.
  listed[0]->Release();
  points = nullptr;

  LONG result = -1;
  EXPECT_EQ(test->Fire(5, &result), S_OK);
  EXPECT_EQ(result, 0) << "no sink: 0";

  std::vector<Call> log;
  RecordingSink a(1, log), b(2, log), c(3, log), stranger(4, log, IID_IPersist);
  DWORD cookieA = 0, cookieB = 0, cookieC = 0, none = 7;
  // A sink without the events interface is refused, and a null sink gets E_POINTER.
  EXPECT_EQ(point->Advise(&stranger, &none), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(point->Advise(nullptr, &none), E_POINTER);
  ASSERT_EQ(point->Advise(&a, &cookieA), S_OK);
  ASSERT_EQ(point->Advise(&b, &cookieB), S_OK);
  EXPECT_NE(cookieA, cookieB);

  // A failure HRESULT from the second of the two sinks, which are called in advise order.
  b.answer = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x42);
  ASSERT_EQ(test->Fire(5, &result), S_OK);
  EXPECT_EQ(result, b.answer) << "the last call's HRESULT";
  ASSERT_EQ(log.size(), 2u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Call& call = log[i];
    EXPECT_EQ(call.sink, static_cast<int>(i + 1));
    EXPECT_EQ(call.dispid, 5);
    EXPECT_TRUE(call.nullIid);
    EXPECT_EQ(call.lcid, 0x400u);
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    EXPECT_EQ(call.args, 0u);
    // Events go out as DISPATCH_METHOD on IID_NULL, with no arguments and null result, exception
    // and argument-error pointers.
    EXPECT_TRUE(call.noResult && call.noException && call.noArgError);
    EXPECT_EQ(call.refsDuringCall, 3u) << "ours, the point's, and the one held for the call";
  }

  // Now the first sink fails and the last succeeds; the result comes from the last call only.
  a.answer = E_FAIL;
  b.answer = S_OK;
  log.clear();
  ASSERT_EQ(test->Fire(6, &result), S_OK);
  EXPECT_EQ(result, S_OK) << "an earlier failure does not stick";

  // A freed slot is taken by the next sink, which then fires ahead of b.
  EXPECT_EQ(point->Unadvise(cookieA), S_OK);
  // A cookie that was already freed, and 0, which is not a live cookie here, are both unknown.
  EXPECT_EQ(point->Unadvise(cookieA), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(a.refs, 1u) << "unadvise lets the sink go";
  ASSERT_EQ(point->Advise(&c, &cookieC), S_OK);
  // c takes a's freed slot and its cookie, so a cookie names a slot.
  EXPECT_EQ(cookieC, cookieA);
  log.clear();
  ASSERT_EQ(test->Fire(1, &result), S_OK);
  ASSERT_EQ(log.size(), 2u);
  // Firing walks the slots in order, so c in the first slot is called before b.
  EXPECT_EQ(log[0].sink, 3);
  EXPECT_EQ(log[1].sink, 2);

  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
  CONNECTDATA data[3] = {};
  // Only two connections remain of the three requested, hence S_FALSE.
  ASSERT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, cookieC);
  EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(&c));
  EXPECT_EQ(data[1].dwCookie, cookieB);
  // Each CONNECTDATA's pUnk comes AddRef'd and is released here, so both sinks end back at 1.
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
  connections = nullptr;

  EXPECT_EQ(point->Unadvise(cookieB), S_OK);
  EXPECT_EQ(point->Unadvise(cookieC), S_OK);
  log.clear();
  ASSERT_EQ(test->Fire(1, &result), S_OK);
  EXPECT_TRUE(log.empty()) << "unadvised sinks hear nothing";
  // With no sink left, the result is 0 again, not the HRESULT of an earlier firing.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(b.refs, 1u);
  EXPECT_EQ(c.refs, 1u);
}

// A host whose event handler lets go of the control that fired: the object must stay whole
// until its firing is over, and go right after.
TEST_F(ServerTest, AHandlerMayReleaseTheLastReferenceToTheFiringObject) {
  // Runs twice: once with both sinks still advised when the host lets go, and once with both
  // unadvised inside the handler first.
  for (const bool unadviseFirst : {false, true}) {
    SCOPED_TRACE(unadviseFirst ? "unadvised in the handler first" : "still advised");
    ComPtr<ILayerTest> test;
    ASSERT_EQ(server.Create(test), S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(test.As(container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID__ILayerTestEvents, point.put()), S_OK);
    // Dropping the container early leaves point and test as the host's only references.
    container = nullptr;

    std::vector<Call> log;
    RecordingSink first(1, log), second(2, log);
    DWORD cookie = 0, secondCookie = 0;
    ASSERT_EQ(point->Advise(&first, &cookie), S_OK);
    ASSERT_EQ(point->Advise(&second, &secondCookie), S_OK);
    HRESULT inHandler = E_UNEXPECTED;
    // raw keeps the call going after the handler clears test, so the server has to hold itself
    // alive for the length of the firing.
    ILayerTest* raw = test.get();
    first.during = [&] {
      if (unadviseFirst) {
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
        EXPECT_EQ(point->Unadvise(secondCookie), S_OK);
      }
      point = nullptr;
      test = nullptr;  // the host's last reference
      // Sampled while the firing is still running, when the object must still count as alive.
      inHandler = server.CanUnloadNow();
    };
    LONG result = -1;
    ASSERT_EQ(raw->Fire(1, &result), S_OK);
    EXPECT_EQ(inHandler, S_FALSE) << "the firing object outlives the handler";
    // If the handler unadvised both sinks, the second is skipped; otherwise it is still called
    // after the host let go.
    EXPECT_EQ(log.size(), unadviseFirst ? 1u : 2u) << "the loop went on over live slots";
    EXPECT_EQ(server.CanUnloadNow(), S_OK) << "and goes when the firing is over";
    // Both counts back at 1 show the server released every reference it took for the firing.
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 1u);
  }
}

TEST_F(ServerTest, ObjectSafety) {
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(server.Create(safety), S_OK);
  // 99 shows that the call overwrites both outputs.
  DWORD supported = 99, enabled = 99;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  // INTERFACESAFE_FOR_UNTRUSTED_CALLER is the only option offered.
  EXPECT_EQ(supported, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
  EXPECT_EQ(enabled, 0u) << "nothing enabled at first";

  // A mask holding a bit beyond the supported one is refused as a whole, even though it also holds
  // the supported bit.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_DATA, 0), E_FAIL);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 0u) << "a refused mask changes nothing";

  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), S_OK);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 1u);
  EXPECT_EQ(enabled, 1u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_ILayerTest, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 1u) << "one set of options for the whole object";
  // Only bits inside the mask are written: mask 0 leaves the enabled bit as it was, and mask 1
  // with value 0 clears it.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 0, 1), S_OK);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 1u) << "bits outside the mask stay";
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 0), S_OK);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 0u);

  supported = enabled = 99;
  // An interface the object lacks gives E_NOINTERFACE and sets both outputs to 0.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistFile, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistFile, 1, 1), E_NOINTERFACE);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistFile, 3, 3), E_NOINTERFACE)
      << "the missing interface is reported before the mask";
  // A null output pointer is refused with E_POINTER.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
}

TEST_F(ServerTest, ErrorInfoAndClassInfo) {
  ComPtr<ISupportErrorInfo> errorInfo;
  ASSERT_EQ(server.Create(errorInfo), S_OK);
  // Error info is claimed for ILayerTest only, not for IDispatch or IUnknown.
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_ILayerTest), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);

  ComPtr<IProvideClassInfo2> info2;
  ASSERT_EQ(errorInfo.As(info2), S_OK);
  GUID guid{};
  EXPECT_EQ(info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
  EXPECT_EQ(guid, DIID__ILayerTestEvents);
  // An unknown kind fails and still clears the output to GUID_NULL.
  EXPECT_EQ(info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &guid), E_FAIL);
  EXPECT_EQ(guid, GUID_NULL);
  EXPECT_EQ(info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);

  ComPtr<IProvideClassInfo> info;
  ASSERT_EQ(errorInfo.As(info), S_OK);
  ComPtr<ITypeInfo> typeInfo;
  // The class info is the coclass from the type library, identified by CLSID_LayerTest.
  ASSERT_EQ(info->GetClassInfo(typeInfo.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(typeInfo->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_LayerTest);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  // The TYPEATTR belongs to the type info and must be handed back through ReleaseTypeAttr.
  typeInfo->ReleaseTypeAttr(attr);
}

TEST_F(ServerTest, DispatchFromTheTypeLibrary) {
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(server.Create(dispatch), S_OK);
  UINT count = 0;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> typeInfo;
  // There is one type info, so index 1 is out of range.
  EXPECT_EQ(dispatch->GetTypeInfo(1, 0, typeInfo.put()), DISP_E_BADINDEX);

  wchar_t add[] = L"Add", nope[] = L"Nope";
  LPOLESTR names[] = {add};
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  // Add has DISPID 1 in the type library.
  EXPECT_EQ(id, 1);
  names[0] = nope;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // A non-null riid is refused before the name is looked at, giving DISP_E_UNKNOWNINTERFACE rather
  // than DISP_E_UNKNOWNNAME.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);

  // Add("40", 2.0): both converted to long by the type library; arguments arrive reversed.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_R8;
  args[0].dblVal = 2.0;
  Bstr forty(L"40");
  args[1].vt = VT_BSTR;
  args[1].bstrVal = forty.get();
  // rgvarg holds the arguments last to first, so args[1] is a ("40" to 40) and args[0] is b (2.0
  // to 2), and the sum is 42.
  DISPPARAMS params = {args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  // Claiming one argument for the two-argument Add is refused with DISP_E_BADPARAMCOUNT.
  params.cArgs = 1;
  UINT argError = 0;
  EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argError),
            DISP_E_BADPARAMCOUNT);
}

// Calls the type information would read through a null pointer, answered before it sees them
// (each one faulted the process before; found by com_fuzz, dispatch target).
TEST_F(ServerTest, DispatchRefusesWhatWouldReadThroughNothing) {
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(server.Create(dispatch), S_OK);

  // Name lookups without names.
  DISPID id = 0;
  // A count of 0 with no name array is refused outright.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, nullptr, 0, 0, &id), E_INVALIDARG);
  wchar_t add[] = L"Add";
  LPOLESTR names[] = {add, nullptr};
  DISPID ids[2] = {};
  // A null entry inside the array gives E_POINTER, and so does a null array with a non-zero count.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 2, 0, ids), E_POINTER);
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_POINTER);

  // Add(a, b) with counts that promise arrays left out, and arguments that lead to nothing.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;
  args[0].lVal = 1;
  args[1].vt = VT_I4;
  args[1].lVal = 2;
  VARIANT result;
  VariantInit(&result);
  // cArgs is 2, but there is no rgvarg.
  DISPPARAMS noArgs = {nullptr, nullptr, 2, 0};
  EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &noArgs, &result, nullptr, nullptr),
            E_INVALIDARG);
  // One named argument is claimed, but there is no rgdispidNamedArgs.
  DISPPARAMS noNames = {args, nullptr, 2, 1};
  EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &noNames, &result, nullptr, nullptr),
            E_INVALIDARG);
  DISPID named[3] = {0, 1, 2};
  // Three named arguments cannot fit within two arguments.
  DISPPARAMS moreNamesThanArgs = {args, named, 2, 3};
  EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &moreNamesThanArgs, &result, nullptr,
                             nullptr),
            DISP_E_BADPARAMCOUNT);

  SAFEARRAY* noArray = nullptr;
  VARIANT nullLong;
  VariantInit(&nullLong);
  nullLong.vt = VT_BYREF | VT_I4;
  nullLong.plVal = nullptr;
  const struct {
    VARTYPE vt;
    void* pointer;
  } unreadable[] = {{VT_BYREF | VT_I4, nullptr},
                    {VT_BYREF | VT_VARIANT, nullptr},
                    {VT_BYREF | VT_VARIANT, &nullLong},
                    {VT_BYREF | VT_ARRAY | VT_UI1, &noArray},
                    {VT_ARRAY | VT_UI1, nullptr}};
  for (const auto& u : unreadable) {
    args[0].vt = u.vt;
    // byref and parray share the VARIANT union, so this also sets the array pointer in the
    // by-value case.
    args[0].byref = u.pointer;
    DISPPARAMS params = {args, nullptr, 2, 0};
    UINT argError = 99;
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                               &argError),
              DISP_E_TYPEMISMATCH)
        << "type " << u.vt;
    // argError indexes rgvarg, so 0 names args[0], the last argument b, as the one at fault.
    EXPECT_EQ(argError, 0u);
    // The result stays empty when the call fails.
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
}

}  // namespace
