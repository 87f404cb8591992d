// FingerSdkSim.dll: the simulated fingerprint SDK as an in-process server. Two classes: the
// SDK itself (its class identity, so that a client creating the SDK gets this one) and the
// control channel (ScannerObject). Two type libraries: the SDK's (TYPELIB 1, the module's own)
// and the control channel's (TYPELIB 2); the layer registers both.
#include <windows.h>

#include "fingersdk.h"
#include "fingersdksim.h"
#include "fingersdksim_resource.h"
#include "module.h"
#include "object.h"
#include "scanner_object.h"
#include "sdk_object.h"

namespace {

const activex::ModuleDescription kDescription = {&LIBID_FingerSdkLib, nullptr, 0};

activex::Module module(kDescription,
                       {activex::ClassEntryOf<fingersim::FingerSdkObject>(IDR_SDK),
                        activex::ClassEntryOf<fingersim::ScannerObject>(IDR_SCANNER, &LIBID_FingerSdkSimLib)});

}  // namespace

// The exports are the layer's (activex_module_exports), each handed to this module.
activex::Module& activex::ServerModule() { return module; }
