// The server module: its AppID and its class table (the control, then the property page), which
// the DLL's exports (activex_module_exports) find, create, register and unload the classes through.
#include <windows.h>

#include "module.h"
#include "my_control.h"
#include "my_property_page.h"
#include "QuorvaneBiometric.h"

namespace fingerprint {

namespace {

constexpr UINT kAppIdScript = 101;
constexpr UINT kControlScript = 103;
constexpr UINT kPropertyPageScript = 108;

class CQuorvaneBiometricModule : public activex::Module {
 public:
  CQuorvaneBiometricModule()
      : Module({&LIBID_QuorvaneBiometricLib, L"{F518217C-18F6-4541-BB1D-58E0B892E278}",
                kAppIdScript},
               {activex::ClassEntryOf<CMyControl>(kControlScript),
                activex::ClassEntryOf<CMyPropertyPage>(kPropertyPageScript)}) {}
};

CQuorvaneBiometricModule module;

}  // namespace
}  // namespace fingerprint

activex::Module& activex::ServerModule() { return fingerprint::module; }
