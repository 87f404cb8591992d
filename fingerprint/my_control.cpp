// MyControl's tables (interfaces, saved properties, SDK events), its properties and its drawing.
#include "my_control.h"

#include <cstdint>

#include "library_instance.h"
#include "module_lock.h"
#include "stream_value.h"

namespace fingerprint {

// Interfaces the control answers beyond those ControlInterfaceMap supplies for itself: its dual
// interface, the event connection points and IObjectSafety.
const activex::InterfaceEntry* CMyControl::InterfaceMap() {
  return activex::ControlInterfaceMap<CMyControl, IMyControl, IConnectionPointContainer,
                                      IObjectSafety>();
}

// Saved properties: the extent, the two Base64 texts through their accessors, and LibraryInstance
// through its own stream pair; the empty entry ends the table.
const activex::PropertyEntry<CMyControl>* CMyControl::PropertyMap() {
  static const activex::PropertyEntry<CMyControl> map[] = {
      activex::ExtentWidthProperty<CMyControl>(),
      activex::ExtentHeightProperty<CMyControl>(),
      activex::TextProperty<CMyControl>(L"ExtractCode", &CMyControl::get_ExtractCode,
                                        &CMyControl::put_ExtractCode),
      activex::TextProperty<CMyControl>(L"ImageCode", &CMyControl::get_ImageCode,
                                        &CMyControl::put_ImageCode),
      activex::CustomProperty<CMyControl>(L"LibraryInstance", &CMyControl::SaveLibraryInstance,
                                          &CMyControl::LoadLibraryInstance),
      {}};
  return map;
}

// Touch and lift are bound to a handler that does nothing. The image event's fourth argument
// arrives as a VARIANT by reference, which AcquireImage copies into m_rawImage and then clears.
const activex::SinkEntry<CMyControl> CMyControl::kSdkSinkMap[] = {
    activex::SinkHandler<&CMyControl::OnSdkEvent1, VT_BSTR>(kSdkDeviceNamed),
    activex::SinkHandler<&CMyControl::OnSdkEvent2, VT_BSTR>(kSdkDeviceEnded),
    activex::SinkHandler<&CMyControl::IgnoreSdkEvent, VT_BSTR>(kSdkFingerTouched),
    activex::SinkHandler<&CMyControl::IgnoreSdkEvent, VT_BSTR>(kSdkFingerLifted),
    activex::SinkHandler<&CMyControl::OnImageEvent, VT_BSTR, VT_I4, VT_I4, VT_BYREF | VT_VARIANT,
                         VT_I4>(kSdkImage),
    {}};

HRESULT CMyControl::CheckPage() {
  return PageAllowed() ? S_OK : ReportResult(E_ACCESSDENIED, kProgId, activex::kSiteLockRefusal);
}

HRESULT CMyControl::Reported(HRESULT hr, const wchar_t* what) {
  // Only E_POINTER with no SDK link gets the Destroy message. For example, Start after Destroy
  // while not capturing: BeginCapture finds m_sdk null and returns E_POINTER, and the host reads
  // this text instead of the Start one.
  if (hr == E_POINTER && !m_sdk)
    what = L"The link to the fingerprint SDK is gone: Destroy was called.";
  return ReportResult(hr, kProgId, what);
}

HRESULT CMyControl::ReportedProperty(HRESULT hr) {
  // Every result other than E_POINTER is given the memory text; whether it is reported is left to
  // ReportResult.
  return ReportResult(hr, kProgId,
                      hr == E_POINTER ? L"No place was given for the property's value."
                                      : L"There is not enough memory for the property's text.");
}

STDMETHODIMP CMyControl::get_ImageCode(BSTR* pVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  return ReportedProperty(m_imageCode.CopyTo(pVal));
}
STDMETHODIMP CMyControl::put_ImageCode(BSTR newVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  return ReportedProperty(m_imageCode.CopyFrom(newVal));
}
STDMETHODIMP CMyControl::get_ExtractCode(BSTR* pVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  return ReportedProperty(m_extractCode.CopyTo(pVal));
}
STDMETHODIMP CMyControl::put_ExtractCode(BSTR newVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  return ReportedProperty(m_extractCode.CopyFrom(newVal));
}

STDMETHODIMP CMyControl::get_IsEnroll(LONG* pVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  if (!pVal) return ReportedProperty(E_POINTER);
  *pVal = m_isEnroll;
  return ReportedProperty(S_OK);
}

STDMETHODIMP CMyControl::put_IsEnroll(LONG newVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  // Any value is kept as given, with no range check.
  m_isEnroll = newVal;
  return ReportedProperty(S_OK);
}

STDMETHODIMP CMyControl::KillLibrary() {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  // Past the page check nothing happens: the SDK link and all state stay as they are.
  return Reported(S_OK, nullptr);
}

STDMETHODIMP CMyControl::get_LibraryInstance(LONG* pVal) {
  if (HRESULT hr = CheckPage(); FAILED(hr)) return hr;
  if (!pVal) return ReportedProperty(E_POINTER);
  // On 64-bit Windows: the low 32 bits of the handle (library_instance.h).
  m_libraryInstance = LibraryInstanceNumber(activex::ModuleInstance());
  *pVal = m_libraryInstance;
  return ReportedProperty(S_OK);
}

HRESULT CMyControl::SaveLibraryInstance(IStream* stream) {
  return activex::WriteInt32Value(stream, m_libraryInstance);
}

HRESULT CMyControl::LoadLibraryInstance(IStream* stream) {
  // A load replaces the number only until the next read of LibraryInstance computes it again.
  return activex::ReadInt32Value(stream, &m_libraryInstance);
}

HRESULT CMyControl::OnDraw(HDC dc, const RECT& bounds) {
  if (m_picture) {
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    HRESULT hr = m_picture->get_Width(&width);
    if (SUCCEEDED(hr)) hr = m_picture->get_Height(&height);
    if (FAILED(hr)) return hr;
    // The whole picture, read from its last row up: a bottom-up bitmap comes out upright. It is
    // stretched over the area without keeping its aspect ratio.
    hr = m_picture->Render(dc, 0, 0, bounds.right, bounds.bottom, 0, height, width, -height,
                           &bounds);
    // Any success code from Render becomes S_OK.
    return FAILED(hr) ? hr : S_OK;
  }
  // Outlined with the DC's pen, filled with its brush.
  if (!Rectangle(dc, bounds.left, bounds.top, bounds.right, bounds.bottom)) return E_FAIL;
  return S_OK;
}

bool CMyControl::HoldsRawImage() const {
  // An array stored with a zero or negative dimension counts as no image, so later template and
  // enrollment calls treat it as none.
  return !m_rawImage.empty() && m_imageDim1 > 0 && m_imageDim2 > 0;
}

}  // namespace fingerprint
