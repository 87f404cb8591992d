// The control object from a C++ client: its properties, the interfaces it answers, object
// safety, drawing without a picture, persistence of LibraryInstance, the module's unload probe,
// and the property page the server registers.
#include <windows.h>
#include <ole2.h>
#include <objsafe.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "control_client.h"
#include "error_object.h"
#include "gdi.h"
#include "library_instance.h"
#include "my_control.h"
#include "object_safety.h"
#include "stand_in_sdk.h"
#include "canvas.h"

namespace fingerprint_test {
namespace {

class ControlObject : public testing::Test {
 protected:
  void SetUp() override {
    stand_in_sdk::Revoke();
    Scanner::Simulated().Reset();
    ASSERT_EQ(CreateControl(control), S_OK);
  }
  void TearDown() override {
    // Tests that destroy and release the control themselves set it to null so this is skipped. A
    // second Destroy would answer E_POINTER and fail the expectation.
    if (control) {
      EXPECT_EQ(control->Destroy(), S_OK);
    }
  }
  // Queries the fixture's control for I. It records a test failure when the answer is not S_OK and
  // then returns the empty pointer.
  template <class I>
  ComPtr<I> As() {
    ComPtr<I> out;
    EXPECT_EQ(control.As(out), S_OK);
    return out;
  }

  ComPtr<IMyControl> control;
};

// What ISupportErrorInfo promises for IMyControl: every failed call leaves an error object
// naming the control and what failed; every successful call clears it, so a host never reads
// one left by an earlier failure.
TEST_F(ControlObject, FailedCallsLeaveAnErrorObjectAndSuccessfulOnesClearIt) {
  ComPtr<ISupportErrorInfo> support = As<ISupportErrorInfo>();
  ASSERT_EQ(support->InterfaceSupportsErrorInfo(IID_IMyControl), S_OK);

  // A Destroy that succeeds leaves no error object. The second Destroy finds the SDK link already
  // gone and fails with E_POINTER.
  ASSERT_EQ(control->Destroy(), S_OK);
  EXPECT_FALSE(test_support::TakeErrorObject().present);
  EXPECT_EQ(control->Destroy(), E_POINTER);
  test_support::ErrorObject error = test_support::TakeErrorObject();
  ASSERT_TRUE(error.present);
  EXPECT_EQ(error.iid, IID_IMyControl);
  EXPECT_EQ(error.source, fingerprint::CMyControl::kProgId);
  EXPECT_EQ(error.description, L"The link to the fingerprint SDK is gone: Destroy was called.");

  // A null out-pointer is a different failure from a destroyed control and gets its own
  // description.
  EXPECT_EQ(control->get_ImageCode(nullptr), E_POINTER);
  EXPECT_EQ(test_support::TakeErrorObject().description,
            L"No place was given for the property's value.");

  // These calls all return S_OK even on a destroyed control. That lets each one be checked for
  // clearing the error object that the failing Destroy before it leaves.
  const struct {
    const char* name;
    HRESULT (*call)(IMyControl*);
  } successes[] = {
      {"Stop while not capturing", [](IMyControl* c) { return c->Stop(); }},
      {"Identify", [](IMyControl* c) { return c->Identify(); }},
      {"Enroll", [](IMyControl* c) { return c->Enroll(); }},
      {"put_IsEnroll", [](IMyControl* c) { return c->put_IsEnroll(1); }},
      {"KillLibrary", [](IMyControl* c) { return c->KillLibrary(); }},
  };
  for (const auto& success : successes) {
    SCOPED_TRACE(success.name);
    // Each round first makes a fresh failure, so a stale error object is certainly there for the
    // success to clear.
    EXPECT_EQ(control->Destroy(), E_POINTER);  // leaves an error object
    EXPECT_EQ(success.call(control.get()), S_OK);
    EXPECT_FALSE(test_support::TakeErrorObject().present) << "the stale one is gone";
  }
  // The control is already destroyed, so TearDown must not call Destroy on it again.
  control = nullptr;
}

// Member-function pointers let one loop run the same checks over both BSTR properties.
TEST_F(ControlObject, TextPropertiesKeepTheirOwnCopies) {
  struct Property {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IMyControl::*get)(BSTR*);
    HRESULT (STDMETHODCALLTYPE IMyControl::*put)(BSTR);
  } properties[] = {{"ImageCode", &IMyControl::get_ImageCode, &IMyControl::put_ImageCode},
                    {"ExtractCode", &IMyControl::get_ExtractCode, &IMyControl::put_ExtractCode}};
  IMyControl* c = control.get();
  for (const Property& p : properties) {
    SCOPED_TRACE(p.name);
    // The non-null starting value shows that the getter writes null for empty text rather than
    // leaving the out-parameter alone.
    BSTR read = reinterpret_cast<BSTR>(1);
    EXPECT_EQ((c->*p.get)(&read), S_OK);
    EXPECT_EQ(read, nullptr) << "a new control has no text";
    EXPECT_EQ((c->*p.get)(nullptr), E_POINTER);

    // Embedded NULs and all: the text comes back equal, and every read is a copy of its own.
    Bstr put = Bstr::Adopt(SysAllocStringLen(L"AB\0CD", 5));
    // The caller's string is freed right after the put. Reads that still return the text show the
    // control holds text of its own.
    ASSERT_EQ((c->*p.put)(put.get()), S_OK);
    put.Reset();
    Bstr first, second;
    ASSERT_EQ((c->*p.get)(first.put()), S_OK);
    EXPECT_EQ(first.str(), std::wstring(L"AB\0CD", 5));
    // The first read is freed before the second is taken, so the second cannot be sharing the
    // first's memory.
    first.Reset();
    ASSERT_EQ((c->*p.get)(second.put()), S_OK);
    EXPECT_EQ(second.str(), std::wstring(L"AB\0CD", 5));

    // Putting null is accepted, and a later read returns null rather than an empty string.
    ASSERT_EQ((c->*p.put)(nullptr), S_OK);
    EXPECT_EQ((c->*p.get)(second.put()), S_OK);
    EXPECT_FALSE(second) << "null puts null back";
  }
}

TEST_F(ControlObject, NumbersAndKillLibrary) {
  LONG value = -1;
  EXPECT_EQ(control->get_IsEnroll(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(control->get_IsEnroll(nullptr), E_POINTER);
  // Any LONG is stored as given, including negative values and values other than 0 and 1.
  for (LONG v : {7L, -2L, 1L}) {
    EXPECT_EQ(control->put_IsEnroll(v), S_OK);
    EXPECT_EQ(control->get_IsEnroll(&value), S_OK);
    EXPECT_EQ(value, v);
  }

  EXPECT_EQ(control->KillLibrary(), S_OK);
  EXPECT_EQ(control->get_IsEnroll(&value), S_OK);
  // The last put stored 1, so reading 1 shows KillLibrary left IsEnroll alone.
  EXPECT_EQ(value, 1) << "KillLibrary changes nothing";

  // The server module's own instance handle, the same on every read: its low 32 bits, the
  // whole handle in a 32-bit process, the load address modulo 4 GiB in a 64-bit one (the 64-bit
  // server is based above 4 GiB, so there the number differs from the handle).
  const auto address = reinterpret_cast<std::uintptr_t>(Server::Get().module());
  // Worked example: a 64-bit handle of 0x1E2610000 keeps its low bits 0xE2610000, which read as a
  // LONG give -0x1D9F0000.
  const LONG module = static_cast<LONG>(static_cast<std::uint32_t>(address & 0xFFFFFFFFu));
  // A zero here could not be told apart from an unset property.
  ASSERT_NE(module, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(control->get_LibraryInstance(&value), S_OK);
    EXPECT_EQ(value, module);
  }
  EXPECT_EQ(control->get_LibraryInstance(nullptr), E_POINTER);
}

// The number for handles on both sides of 2 GiB and, in a 64-bit process, beyond 4 GiB.
TEST(LibraryInstanceNumber, KeepsTheLow32BitsOfTheHandle) {
  struct Case {
    std::uint64_t handle;
    LONG number;
  };
  const Case cases[] = {
      {0x10000000u, 0x10000000},
      {0x7FFF0000u, 0x7FFF0000},
      {0x80000000u, LONG(-0x7FFFFFFF - 1)},  // a 32-bit module above 2 GiB reads negative
      {0xFFFE0000u, -0x20000},
      {0x1E2610000u, LONG(-0x1D9F0000)},      // 64-bit: the address modulo 4 GiB
      {0x7FF612340000u, 0x12340000},
      {0x200000000u, 0},                       // a multiple of 4 GiB reads 0
  };
  for (const Case& c : cases) {
    // In a 32-bit build UINTPTR_MAX is 0xFFFFFFFF, so the cases beyond 4 GiB cannot be formed as
    // handles and are skipped.
    if (c.handle > UINTPTR_MAX) continue;  // beyond a 32-bit process's addresses
    const auto handle = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(c.handle));
    EXPECT_EQ(fingerprint::LibraryInstanceNumber(handle), c.number) << std::hex << c.handle;
    // Sign-extended back, the number is the handle exactly when the handle lies below 2 GiB
    // (or in the top 2 GiB of a 32-bit process, where the extension wraps back).
    const bool roundTrips = LongToHandle(c.number) == handle;
    EXPECT_EQ(roundTrips, c.handle < 0x80000000u || sizeof(void*) == 4) << std::hex << c.handle;
  }
}

TEST_F(ControlObject, AnswersItsInterfaces) {
  const IID answered[] = {IID_IMyControl,
                          IID_IDispatch,
                          IID_IViewObjectEx,
                          IID_IViewObject2,
                          IID_IViewObject,
                          IID_IOleInPlaceObjectWindowless,
                          IID_IOleInPlaceObject,
                          IID_IOleWindow,
                          IID_IOleInPlaceActiveObject,
                          IID_IOleControl,
                          IID_IOleObject,
                          IID_IPersistStreamInit,
                          IID_IPersist,
                          IID_ISupportErrorInfo,
                          IID_IConnectionPointContainer,
                          IID_ISpecifyPropertyPages,
                          IID_IQuickActivate,
                          IID_IPersistStorage,
                          IID_IObjectSafety,
                          IID_IDataObject,
                          IID_IProvideClassInfo,
                          IID_IProvideClassInfo2};
  // The identity pointer taken through IID_IUnknown is the reference every other interface must
  // lead back to.
  ComPtr<IUnknown> identity;
  ASSERT_EQ(control->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(control.get())) << "IMyControl comes first";
  for (const IID& iid : answered) {
    // StringFromGUID2 writes the braced form: 38 characters plus the terminator. The trace copies
    // the 38 characters, narrowing each one, which works because GUID text is ASCII.
    wchar_t name[40];
    StringFromGUID2(iid, name, 40);
    SCOPED_TRACE(std::string(name, name + 38));
    ComPtr<IUnknown> itf;
    EXPECT_EQ(control->QueryInterface(iid, itf.put_void()), S_OK);
    ComPtr<IUnknown> back;
    // COM identity: querying any interface for IUnknown must return the same pointer as the
    // control's own.
    ASSERT_EQ(itf->QueryInterface(IID_IUnknown, back.put_void()), S_OK);
    EXPECT_EQ(back.get(), identity.get());
  }
  // These interfaces are refused. The out-pointer must come back null, not left pointing anywhere.
  for (const IID& iid : {IID_IPersistPropertyBag, IID_IRunnableObject, IID_IPropertyPage,
                         IID_IOleCache, IID_IPerPropertyBrowsing}) {
    ComPtr<IUnknown> itf;
    EXPECT_EQ(control->QueryInterface(iid, itf.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(itf);
  }

  auto errors = As<ISupportErrorInfo>();
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IMyControl), S_OK);
  // Only IMyControl reports error objects. IDispatch answers S_FALSE.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

  GUID source{};
  EXPECT_EQ(As<IProvideClassInfo2>()->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, DIID__IMyControlEvents);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(As<IProvideClassInfo>()->GetClassInfo(info.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_MyControl);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  // The caller owns the TYPEATTR and hands it back through ReleaseTypeAttr.
  info->ReleaseTypeAttr(attr);

  // One connection point, for the control's events; no property pages; the misc-status bits.
  auto points = As<IConnectionPointContainer>();
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(points->FindConnectionPoint(DIID__IMyControlEvents, point.put()), S_OK);
  // Only the event interface is offered, so property-change notification sinks find no connection
  // point.
  EXPECT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, point.put()),
            CONNECT_E_NOCONNECTION);
  CAUUID pages{};
  EXPECT_EQ(As<ISpecifyPropertyPages>()->GetPages(&pages), S_OK);
  EXPECT_EQ(pages.cElems, 0u);
  // Zero pages may come with a null pElems, and CoTaskMemFree accepts null.
  CoTaskMemFree(pages.pElems);
  DWORD misc = 0;
  EXPECT_EQ(As<IOleObject>()->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
  // The whole OLEMISC bit set is compared as one fixed number.
  EXPECT_EQ(misc, 131473u);
}

TEST_F(ControlObject, ObjectSafetyOnlyForScripting) {
  auto safety = As<IObjectSafety>();
  const DWORD kScripting = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  const DWORD kBoth = kScripting | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  // Both outputs start at 9 so the test can see that the call overwrites them.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, kScripting);
  EXPECT_EQ(enabled, 0u);

  // Asking for untrusted-data safety as well is refused with E_FAIL. Only scripting safety is
  // offered.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, kBoth, kBoth), E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, kScripting, kScripting),
            E_NOINTERFACE);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, kScripting, kScripting), S_OK);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, kScripting);
  EXPECT_EQ(enabled, kScripting);

  // For an interface it does not know, the control answers E_NOINTERFACE and still writes 0 to
  // both outputs.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled),
            E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
}

using test_support::Canvas;

TEST_F(ControlObject, WithoutAPictureDrawsTheOutlinedRectangle) {
  Canvas canvas(40, 30);
  activex::GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
  activex::GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(0, 0, 255)));
  // The selections are declared after the pen and brush, so they are undone first on scope exit.
  // The GDI objects are then no longer selected into the DC when they are deleted.
  activex::SelectedObject usePen(canvas.dc(), pen.get());
  activex::SelectedObject useBrush(canvas.dc(), brush.get());
  // GDI's Rectangle leaves out the right and bottom edges. Pixel (35,25) is therefore the last
  // outlined one, and column 36 stays white.
  const RECTL bounds{4, 4, 36, 26};
  ASSERT_EQ(As<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.dc(),
                                    &bounds, nullptr, nullptr, 0),
            S_OK);
  // Canvas pixels compare as 0xRRGGBB, so red is 0xFF0000 even though RGB(255,0,0) as a COLORREF
  // is 0x0000FF.
  const uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
  EXPECT_EQ(canvas.Pixel(4, 4), kRed);
  EXPECT_EQ(canvas.Pixel(35, 25), kRed);
  EXPECT_EQ(canvas.Pixel(20, 4), kRed);
  EXPECT_EQ(canvas.Pixel(20, 15), kBlue);
  EXPECT_EQ(canvas.Pixel(3, 15), kWhite);
  EXPECT_EQ(canvas.Pixel(36, 15), kWhite);
}

// Saves into a new HGLOBAL stream that frees its memory when released. It passes TRUE to clear the
// dirty flag, then rewinds so a later Load reads from the start.
ComPtr<IStream> Saved(IPersistStreamInit* persist) {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Reads the whole stream, sized from Stat. It rewinds before and after, so the same stream can
// still be given to Load.
std::string Bytes(IStream* stream) {
  STATSTG stat{};
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return bytes;
}

// The last property saved: LibraryInstance as a tagged 32-bit number.
LONG SavedLibraryInstance(const std::string& bytes) {
  // The tail is a two-byte VARTYPE tag followed by a four-byte value. For a 30-byte stream the tag
  // is bytes 24-25 and the value bytes 26-29.
  EXPECT_GE(bytes.size(), 6u);
  VARTYPE tag = 0;
  LONG value = 0;
  memcpy(&tag, bytes.data() + bytes.size() - 6, 2);
  memcpy(&value, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(tag, VT_I4);
  return value;
}

TEST_F(ControlObject, PersistsLibraryInstanceOnceRead) {
  auto persist = As<IPersistStreamInit>();
  // Before any get_LibraryInstance the saved number is 0.
  EXPECT_EQ(SavedLibraryInstance(Bytes(Saved(persist.get()).get())), 0) << "not read yet";

  Bstr image(L"image"), code(L"code");
  ASSERT_EQ(control->put_ImageCode(image.get()), S_OK);
  ASSERT_EQ(control->put_ExtractCode(code.get()), S_OK);
  LONG instance = 0;
  ASSERT_EQ(control->get_LibraryInstance(&instance), S_OK);
  ComPtr<IStream> saved = Saved(persist.get());
  const std::string bytes = Bytes(saved.get());
  EXPECT_EQ(SavedLibraryInstance(bytes), instance);

  // A second control loads all of it and saves the same bytes.
  ComPtr<IMyControl> other;
  ASSERT_EQ(CreateControl(other), S_OK);
  ComPtr<IPersistStreamInit> otherPersist;
  ASSERT_EQ(other.As(otherPersist), S_OK);
  // Bytes rewound the stream after reading it, so Load starts at its first byte.
  ASSERT_EQ(otherPersist->Load(saved.get()), S_OK);
  Bstr read;
  EXPECT_EQ(other->get_ImageCode(read.put()), S_OK);
  EXPECT_EQ(read.str(), L"image");
  EXPECT_EQ(other->get_ExtractCode(read.put()), S_OK);
  EXPECT_EQ(read.str(), L"code");
  // Byte-for-byte equality shows that LibraryInstance was loaded too, not only the two texts.
  EXPECT_EQ(Bytes(Saved(otherPersist.get()).get()), bytes);
  EXPECT_EQ(other->Destroy(), S_OK);
}

// A script that gives a property get an argument (control.LibraryInstance(0)) gets
// DISP_E_BADPARAMCOUNT, and the accessor never ran: reading LibraryInstance records it for
// saving, so a refused call must not. Found by com_fuzz (dispatch, seed 1).
TEST_F(ControlObject, APropertyGetGivenArgumentsFailsBeforeItsAccessorRuns) {
  auto persist = As<IPersistStreamInit>();
  auto dispatch = As<IDispatch>();
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 0;
  // One positional argument and no named ones: the shape of control.LibraryInstance(0).
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  // Both the bare property-get flag and the method-or-property-get combination that script engines
  // pass must be refused.
  for (WORD flags : {WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
    // DISPID 21 is the member that reads LibraryInstance, as the result of the argument-free
    // Invoke below shows.
    EXPECT_EQ(dispatch->Invoke(21, IID_NULL, 0, flags, &params, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    // A refused call leaves the result VARIANT empty.
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  EXPECT_EQ(SavedLibraryInstance(Bytes(Saved(persist.get()).get())), 0);

  // Without the argument the same call reads it.
  params.cArgs = 0;
  ASSERT_EQ(dispatch->Invoke(21, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr,
                             nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_NE(result.lVal, 0);
  EXPECT_EQ(SavedLibraryInstance(Bytes(Saved(persist.get()).get())), result.lVal);
}

// S_FALSE while the fixture's control lives. Once it is destroyed and released, no object of the
// server is left to keep it loaded.
TEST_F(ControlObject, ServerStaysLoadedWhileAControlLives) {
  EXPECT_EQ(Server::Get().CanUnloadNow(), S_FALSE);
  EXPECT_EQ(control->Destroy(), S_OK);
  control = nullptr;
  EXPECT_EQ(Server::Get().CanUnloadNow(), S_OK);
}

TEST(PropertyPage, ItsDialogStringsAndApply) {
  ComPtr<IClassFactory> factory;
  // The page comes from the server's own class object, with no control or host involved.
  ASSERT_EQ(Server::Get().ClassObject(CLSID_MyPropertyPage, factory.put()), S_OK);
  ComPtr<IPropertyPage> page;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, page.put_void()), S_OK);

  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::wstring(info.pszTitle), L"Title");
  EXPECT_EQ(std::wstring(info.pszHelpFile), L"Help File Name");
  EXPECT_EQ(std::wstring(info.pszDocString), L"Your Help String");
  EXPECT_EQ(info.dwHelpContext, 0u);
  // The caller owns the three strings and frees them with CoTaskMemFree.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
  CoTaskMemFree(info.pszDocString);
  // 271 x 105 dialog units: wider than high by the same measure as the template.
  ASSERT_GT(info.size.cy, 0);
  // Requires cx/cy > 200/105. That is looser than the template's 271/105 because dialog units turn
  // into pixels at different horizontal and vertical scales.
  EXPECT_GT(info.size.cx * 105, info.size.cy * 200);

  // A plain STATIC window stands in for the frame; it is never shown.
  HWND parent = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  const RECT where{0, 0, info.size.cx, info.size.cy};
  ASSERT_EQ(page->Activate(parent, &where, TRUE), S_OK);
  // The page's dialog is the frame's first child, and the dialog's first child is the template's
  // static text.
  HWND dialog = GetWindow(parent, GW_CHILD);
  ASSERT_NE(dialog, nullptr);
  wchar_t text[64] = {};
  GetWindowTextW(GetWindow(dialog, GW_CHILD), text, 64);
  EXPECT_EQ(std::wstring(text), L"Insert your controls here.");
  EXPECT_EQ(page->Show(SW_SHOW), S_OK);
  // A page with no edits is clean, and Apply on it succeeds and keeps it clean.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Deactivate(), S_OK);
  EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr) << "the dialog goes with Deactivate";
  DestroyWindow(parent);
}

}  // namespace
}  // namespace fingerprint_test
