// The card-swipe control as a container and a client see it: its interfaces, status values,
// drawing, and the module's unload probe.
#include <windows.h>
#include <ocidl.h>
#include <objsafe.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "com_ptr.h"
#include "canvas.h"
#include "error_object.h"
#include "gdi.h"
#include "loaded_server.h"
#include "Velquist.h"
#include "velquist_control.h"

namespace {

using activex::ComPtr;

const registry_test::LoadedServer& Server() {
  static const registry_test::LoadedServer server(VELQUIST_PATH);
  return server;
}

class VelquistControl : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_TRUE(Server().loaded());
    ASSERT_EQ(Server().Create(CLSID_Velquist, control), S_OK);
  }
  void TearDown() override {
    control = nullptr;
    CoUninitialize();
  }
  ComPtr<IVelquist> control;
};

TEST_F(VelquistControl, AnswersItsInterfacesAndNoOthers) {
  const IID answered[] = {IID_IVelquist, IID_IVelquist2, IID_IDispatch, IID_IViewObjectEx, IID_IViewObject2,
                          IID_IViewObject, IID_IOleInPlaceObjectWindowless,
                          IID_IOleInPlaceObject, IID_IOleWindow, IID_IOleInPlaceActiveObject,
                          IID_IOleControl, IID_IOleObject, IID_IPersistStreamInit, IID_IPersist,
                          IID_ISupportErrorInfo, IID_ISpecifyPropertyPages, IID_IQuickActivate,
                          IID_IPersistStorage, IID_IDataObject, IID_IProvideClassInfo,
                          IID_IProvideClassInfo2};
  for (const IID& iid : answered) {
    ComPtr<IUnknown> p;
    wchar_t name[40];
    StringFromGUID2(iid, name, 40);
    EXPECT_EQ(control.As(iid, p.put_void()), S_OK) << std::string(name, name + 38);
  }
  const IID refused[] = {IID_IConnectionPointContainer, IID_IObjectSafety, IID_IPropertyBag};
  for (const IID& iid : refused) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(control.As(iid, p.put_void()), E_NOINTERFACE);
  }

  ComPtr<ISupportErrorInfo> errorInfo;
  ASSERT_EQ(control.As(errorInfo), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IVelquist), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IVelquist2), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

  ComPtr<IOleObject> ole;
  ASSERT_EQ(control.As(ole), S_OK);
  DWORD misc = 0;
  EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
  EXPECT_EQ(misc, 132497u);
  ComPtr<IViewObjectEx> view;
  ASSERT_EQ(control.As(view), S_OK);
  DWORD status = 1;
  EXPECT_EQ(view->GetViewStatus(&status), S_OK);
  EXPECT_EQ(status, 0u);
  SIZEL extent{};
  EXPECT_EQ(ole->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 5080);
  EXPECT_EQ(extent.cy, 5080);
}

using test_support::Canvas;

// What ISupportErrorInfo promises for IVelquist: a failed call leaves an error object naming
// the control and what failed; a successful one clears whatever an earlier failure left.
TEST_F(VelquistControl, FailedCallsLeaveAnErrorObjectAndSuccessfulOnesClearIt) {
  EXPECT_EQ(control->get_GetTrack2(nullptr), E_POINTER);
  test_support::ErrorObject error = test_support::TakeErrorObject();
  ASSERT_TRUE(error.present);
  EXPECT_EQ(error.iid, IID_IVelquist);
  EXPECT_EQ(error.source, swipe::CVelquist::kProgId);
  EXPECT_EQ(error.description, L"GetTrack2 failed: no place was given for the text.");

  EXPECT_EQ(control->get_GetTrack2(nullptr), E_POINTER);
  BSTR text = nullptr;
  EXPECT_EQ(control->get_GetTrack2(&text), S_OK);
  SysFreeString(text);
  EXPECT_FALSE(test_support::TakeErrorObject().present) << "the stale one is gone";
}

TEST_F(VelquistControl, DrawsAFramedCentredCaptionAndPutsTheClipBack) {
  Canvas canvas(240, 80);
  // A clip region of the caller's, which the drawing must leave as it found it.
  activex::Region callerClip(CreateRectRgn(0, 0, 200, 70));
  ASSERT_NE(SelectClipRgn(canvas.dc(), callerClip.get()), ERROR);

  ComPtr<IViewObject> view;
  ASSERT_EQ(control.As(view), S_OK);
  const RECTL bounds{10, 10, 190, 60};
  ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.dc(), &bounds,
                       nullptr, nullptr, 0),
            S_OK);

  // The frame: the default black pen on the bounds, the default white brush inside.
  EXPECT_EQ(canvas.Pixel(10, 30), 0u);
  EXPECT_EQ(canvas.Pixel(100, 10), 0u);
  EXPECT_EQ(canvas.Pixel(9, 30), 0x00FFFFFFu) << "nothing outside the bounds";
  // The caption: ink above the baseline at the centre (y = 35), none far left inside.
  int ink = 0;
  for (int x = 40; x < 160; ++x)
    for (int y = 22; y < 36; ++y) ink += canvas.Pixel(x, y) == 0;
  EXPECT_GT(ink, 40) << "caption text drawn around the centre";
  for (int y = 12; y < 58; ++y) EXPECT_EQ(canvas.Pixel(13, y), 0x00FFFFFFu);

  activex::Region after(CreateRectRgn(0, 0, 0, 0));
  ASSERT_EQ(GetClipRgn(canvas.dc(), after.get()), 1);
  EXPECT_TRUE(EqualRgn(after.get(), callerClip.get())) << "the caller's clip region is back";
  EXPECT_EQ(GetTextAlign(canvas.dc()) & (TA_CENTER | TA_BASELINE), 0u)
      << "the drawing leaves the caller's DC state alone";
}

// IVelquist2 extends IVelquist: an early-bound client of either reaches the same table, the old
// members in their old places, and sees the input's name and state through a recording.
TEST_F(VelquistControl, SecondInterfaceExtendsTheFirstAndShowsTheInput) {
  ComPtr<IVelquist2> second;
  ASSERT_EQ(control.As(second), S_OK);
  EXPECT_EQ(static_cast<IVelquist*>(second.get()), control.get()) << "one table for both";
  EXPECT_EQ(second->get_InputName(nullptr), E_POINTER);
  EXPECT_EQ(test_support::TakeErrorObject().iid, IID_IVelquist);

  ASSERT_EQ(second->StartRecording(1), S_OK);
  BSTR name = nullptr;
  LONG state = -1;
  EXPECT_EQ(second->get_InputName(&name), S_OK);
  EXPECT_EQ(second->get_InputState(&state), S_OK);
  ASSERT_NE(name, nullptr);
  EXPECT_GT(SysStringLen(name), 0u) << "the default input's name";
  EXPECT_TRUE(state == visHearing || state == visSilent) << state;
  BSTR text = nullptr;
  EXPECT_EQ(control->get_GetTrack2(&text), S_OK);  // through the old interface
  SysFreeString(text);
  EXPECT_EQ(second->get_InputState(&state), S_OK);
  EXPECT_EQ(state, visIdle);
  BSTR after = nullptr;
  EXPECT_EQ(second->get_InputName(&after), S_OK);
  EXPECT_EQ(std::wstring(after), std::wstring(name)) << "the last input recorded stays named";
  SysFreeString(after);
  SysFreeString(name);
}

// The unload probe never waits and never ends a recording: a live control keeps the module, and
// so does a recording's worker when no control is left, until a stop ends the recording.
TEST_F(VelquistControl, UnloadProbeCountsLiveControlsAndTheRecordingAndStopsNothing) {
  // The recording of the tree's sound server runs until a stop ends it.
  ASSERT_EQ(control->StartRecording(1), S_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Server().CanUnloadNow(), S_FALSE) << "a live control keeps the module";
  control = nullptr;
  EXPECT_EQ(Server().CanUnloadNow(), S_FALSE) << "so does the recording's worker";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50))
      << "the probe stops nothing and waits for nothing";

  // GetTrack2 on any control ends the recording (two pauses of 100 ms); then the module can go.
  ASSERT_EQ(Server().Create(CLSID_Velquist, control), S_OK);
  BSTR text = nullptr;
  const auto stop = std::chrono::steady_clock::now();
  EXPECT_EQ(control->get_GetTrack2(&text), S_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - stop, std::chrono::milliseconds(190));
  SysFreeString(text);
  control = nullptr;
  EXPECT_EQ(Server().CanUnloadNow(), S_OK);
}

// GetTrack2 given an argument by a script fails with DISP_E_BADPARAMCOUNT before its accessor
// runs: the accessor ends the recording, which a refused call must leave alone. Found by
// com_fuzz (dispatch): the type library's Invoke ran the accessor, then failed.
TEST_F(VelquistControl, GetTrack2GivenAnArgumentFailsAndLeavesTheRecording) {
  ASSERT_EQ(control->StartRecording(1), S_OK);
  Sleep(300);
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(control.As(dispatch), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 1;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr,
                             nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(result.vt, VT_EMPTY);

  // The recording is still there: its worker keeps the module without a control, and the next
  // GetTrack2 stops it (two pauses of 100 ms).
  control = nullptr;
  EXPECT_EQ(Server().CanUnloadNow(), S_FALSE);
  ASSERT_EQ(Server().Create(CLSID_Velquist, control), S_OK);
  BSTR text = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(control->get_GetTrack2(&text), S_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  SysFreeString(text);
}

}  // namespace
