#include "velquist_control.h"

#include "bstr.h"
#include "gdi.h"
#include "recording.h"
#include "to_bstr.h"

namespace swipe {

namespace {

// The result a failed start returns to early-bound callers; scripts see the description.
HRESULT StartFailureResult(const StartReport& report) {
  switch (report.failure) {
    case StartReport::Failure::noInputs:
    case StartReport::Failure::absent:
      return HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST);
    case StartReport::Failure::cannotOpen:
    case StartReport::Failure::cannotStart:
      return HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    case StartReport::Failure::none:
      break;
  }
  return S_OK;
}

}  // namespace

CVelquist::CVelquist() { ControlMade(); }

CVelquist::~CVelquist() { ControlGone(); }

// A message the system delivers while a start or stop talks to the device may call the control
// again on the same thread. Waiting there would wait for the call it interrupted, for ever;
// serving it would start a recording inside another's stop, or read the text before the stop
// has decoded the buffer being filled. It fails at once; the script can call again.
HRESULT CVelquist::CheckNotBusy(const wchar_t* refusal) {
  if (!OperationOnThisThread()) return S_OK;
  return ReportResult(HRESULT_FROM_WIN32(ERROR_BUSY), kProgId, refusal);
}

HRESULT CVelquist::CheckPage() {
  return PageAllowed() ? S_OK : ReportResult(E_ACCESSDENIED, kProgId, activex::kSiteLockRefusal);
}

STDMETHODIMP CVelquist::StartRecording(LONG recTime) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;  // no recording starts
  if (HRESULT hr = CheckNotBusy(L"StartRecording failed: the card-swipe control is busy: this "
                                L"thread is still inside an earlier call that is stopping the "
                                L"recording. Call again once that call has returned.");
      FAILED(hr)) {
    return hr;
  }
  // A recording that cannot start fails the call with the reason; what it records the host
  // learns through GetTrack2.
  const StartReport report = BeginRecording(recTime);
  if (report.failure == StartReport::Failure::none) return ReportResult(S_OK, kProgId, nullptr);
  const std::wstring description = L"StartRecording failed: " + StartFailureText(report);
  return ReportResult(StartFailureResult(report), kProgId, description.c_str());
}

STDMETHODIMP CVelquist::get_InputName(BSTR* pVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  if (!pVal)
    return ReportResult(E_POINTER, kProgId, L"InputName failed: no place was given for the name.");
  *pVal = nullptr;
  const std::wstring name = RecordingInputName();
  activex::Bstr text(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
  if (!text) return ReportResult(E_OUTOFMEMORY, kProgId, L"InputName failed: no memory.");
  *pVal = text.Detach();
  return ReportResult(S_OK, kProgId, nullptr);
}

STDMETHODIMP CVelquist::get_InputState(LONG* pVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  if (!pVal)
    return ReportResult(E_POINTER, kProgId, L"InputState failed: no place was given for it.");
  *pVal = static_cast<LONG>(RecordingInputState());
  return ReportResult(S_OK, kProgId, nullptr);
}

STDMETHODIMP CVelquist::get_GetTrack2(BSTR* pVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  if (HRESULT hr = CheckNotBusy(L"GetTrack2 failed: the card-swipe control is busy: this "
                                L"thread is still inside an earlier call that is stopping the "
                                L"recording. Call again once that call has returned.");
      FAILED(hr)) {
    return hr;
  }
  if (!pVal)
    return ReportResult(E_POINTER, kProgId, L"GetTrack2 failed: no place was given for the text.");
  *pVal = nullptr;
  // Reading the text ends a running recording. The stop comes first: the buffer the device was
  // filling is decoded as it comes back, so a card swiped in it is read too.
  StopRecording();
  activex::Bstr text;
  HRESULT hr = activex::ToBstr(ReadTrack2Text(), text.put());
  if (FAILED(hr)) {
    return ReportResult(hr, kProgId,
                        L"GetTrack2 failed: the Track 2 text could not be converted for the caller.");
  }
  *pVal = text.Detach();
  return ReportResult(S_OK, kProgId, nullptr);
}

HRESULT CVelquist::OnDraw(HDC dc, const RECT& bounds) {
  // Clip to the bounds for the drawing, then put the caller's clip region back.
  activex::Region previous(CreateRectRgn(0, 0, 0, 0));
  const bool hadClip = previous && GetClipRgn(dc, previous.get()) == 1;
  activex::Region clip(CreateRectRgn(bounds.left, bounds.top, bounds.right, bounds.bottom));
  const bool clipped = clip && SelectClipRgn(dc, clip.get()) != ERROR;

  Rectangle(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
  SetTextAlign(dc, TA_CENTER | TA_BASELINE);
  static const wchar_t kCaption[] = L"ATL 8.0 : Velquist";
  TextOutW(dc, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, kCaption,
           static_cast<int>(sizeof(kCaption) / sizeof(kCaption[0]) - 1));

  if (clipped) SelectClipRgn(dc, hadClip ? previous.get() : nullptr);
  return S_OK;
}

}  // namespace swipe
