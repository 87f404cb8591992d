// The server module: its AppID and its class table (the control, then the property page), which
// the DLL's exports (activex_module_exports) find, create, register and unload the classes through.
#include <windows.h>

#include "module.h"
#include "my_control.h"
#include "my_property_page.h"
#include "QuorvaneBiometric.h"
#include "quorvane_resource.h"

namespace fingerprint {

namespace {

class CQuorvaneBiometricModule : public activex::Module {
 public:
  CQuorvaneBiometricModule()
      : Module({&LIBID_QuorvaneBiometricLib, L"{F518217C-18F6-4541-BB1D-58E0B892E278}",
                IDR_APPID},
               {activex::ClassEntryOf<CMyControl>(IDR_CONTROL),
                activex::ClassEntryOf<CMyPropertyPage>(IDR_PROPERTY_PAGE)}) {}
};

CQuorvaneBiometricModule module;

}  // namespace
}  // namespace fingerprint

activex::Module& activex::ServerModule() { return fingerprint::module; }
