// MyPropertyPage: a property page registered with the server and offered by no control. Its
// dialog (IDD_PROPERTY_PAGE) holds one line of text; it has no fields and changes no object.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "object.h"
#include "property_page.h"
#include "QuorvaneBiometric.h"
#include "quorvane_resource.h"

namespace fingerprint {

class CMyPropertyPage : public activex::ObjectRoot<CMyPropertyPage>,
                        public activex::PropertyPageImpl<CMyPropertyPage> {
 public:
  static constexpr wchar_t kProgId[] = L"QuorvaneBiometricLib.MyPropertyPage";
  static constexpr wchar_t kDescription[] = L"MyPropertyPage Class";
  static constexpr UINT kDialog = IDD_PROPERTY_PAGE;
  static constexpr UINT kTitle = IDS_PAGE_TITLE;
  static constexpr UINT kHelpFile = IDS_PAGE_HELP_FILE;
  static constexpr UINT kDocString = IDS_PAGE_DOC_STRING;
  static constexpr DWORD kHelpContext = 0;

  static const CLSID& GetObjectCLSID() { return CLSID_MyPropertyPage; }

  static const activex::InterfaceEntry* InterfaceMap() {
    static const activex::InterfaceEntry map[] = {
        activex::Entry<CMyPropertyPage, IPropertyPage>(), {}};
    return map;
  }
};

}  // namespace fingerprint
