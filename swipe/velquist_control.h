// The card-swipe control: a dual interface with StartRecording and GetTrack2 over the process's
// one recording (IVelquist), and the recorded input's name and state (IVelquist2, which extends
// it), shown as a framed caption at design time. It keeps no state of its own.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "control.h"
#include "data_object.h"
#include "dispatch.h"
#include "object.h"
#include "ole_control.h"
#include "ole_in_place_active_object.h"
#include "ole_in_place_object.h"
#include "ole_object.h"
#include "persist_storage.h"
#include "persist_stream_init.h"
#include "property_map.h"
#include "property_pages.h"
#include "provide_class_info.h"
#include "quick_activate.h"
#include "support_error_info.h"
#include "view_object.h"

#include "Velquist.h"
#include "velquist_resource.h"

namespace swipe {

class CVelquist : public activex::ObjectRoot<CVelquist>,
                  public activex::DispatchImpl<IVelquist2>,
                  public activex::PersistStreamInitImpl<CVelquist>,
                  public activex::OleControlImpl<CVelquist>,
                  public activex::OleObjectImpl<CVelquist>,
                  public activex::OleInPlaceActiveObjectImpl<CVelquist>,
                  public activex::ViewObjectExImpl<CVelquist>,
                  public activex::OleInPlaceObjectWindowlessImpl<CVelquist>,
                  public activex::SupportErrorInfoImpl<IVelquist, IVelquist2>,
                  public activex::PersistStorageImpl<CVelquist>,
                  public activex::SpecifyPropertyPagesImpl<CVelquist>,
                  public activex::QuickActivateImpl<CVelquist>,
                  public activex::DataObjectImpl<CVelquist>,
                  public activex::ProvideClassInfo2Impl<&CLSID_Velquist>,
                  public activex::Control<CVelquist> {
 public:
  // Shown at design time only.
  static constexpr DWORD kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME |
                                       OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                                       OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
  static constexpr DWORD kViewStatus = 0;
  // Its version-independent ProgID (registered with "<kProgId>.1", see activex::ClassEntryOf),
  // also the source of the error objects its failed calls leave for script hosts.
  static constexpr wchar_t kProgId[] = L"Velquist.Velquist";
  static constexpr wchar_t kDescription[] = L"Velquist Class";
  static constexpr UINT kToolboxBitmap = IDB_TOOLBOX;

  static const CLSID& GetObjectCLSID() { return CLSID_Velquist; }

  // Counted, so that the last control to go can empty the result text (recording.h).
  CVelquist();
  ~CVelquist();

  static const activex::InterfaceEntry* InterfaceMap() {
    // IVelquist is the start of IVelquist2's table: both are reached through the same pointer.
    return activex::ControlInterfaceMap<CVelquist, IVelquist2, IVelquist>();
  }

  static const activex::PropertyEntry<CVelquist>* PropertyMap() {
    static const activex::PropertyEntry<CVelquist> map[] = {
        activex::ExtentWidthProperty<CVelquist>(),
        activex::ExtentHeightProperty<CVelquist>(),
        {}};
    return map;
  }

  // IVelquist
  STDMETHODIMP StartRecording(LONG recTime) override;
  STDMETHODIMP get_GetTrack2(BSTR* pVal) override;
  // IVelquist2
  STDMETHODIMP get_InputName(BSTR* pVal) override;
  STDMETHODIMP get_InputState(LONG* pVal) override;

  // The frame and caption shown in the control's area.
  HRESULT OnDraw(HDC dc, const RECT& bounds);

 private:
  // S_OK when the site lock lets the page drive the control (Control::PageAllowed); otherwise
  // E_ACCESSDENIED with the error object that names the policy. Every host call starts here.
  HRESULT CheckPage();
  // S_OK unless the call came from inside a start or stop under way on this thread; then
  // HRESULT_FROM_WIN32(ERROR_BUSY) with the error object's description `refusal`.
  HRESULT CheckNotBusy(const wchar_t* refusal);
};

}  // namespace swipe
