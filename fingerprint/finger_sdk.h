// The outside fingerprint SDK control as this server uses it: its class, its dual interface
// (declared in fingersdk.idl, slot for slot) and its event interface. The control is
// created by class identifier at run time; nothing of the SDK is linked.
#pragma once

#include <windows.h>

#include "fingersdk.h"

namespace fingerprint {

// Its identities come from the declaration: CLSID_FingerSdk (the class), IID_IFingerSdk (the
// dual interface, called through the method table) and DIID__IFingerSdkEvents (the dispatch
// interface its events come through).

// The events the control listens to, by DISPID.
enum SdkEvent : DISPID {
  kSdkDeviceNamed = 1,    // begin capture on that device
  kSdkDeviceEnded = 2,    // end capture on that device
  kSdkFingerTouched = 3,  // not used
  kSdkFingerLifted = 4,   // not used
  kSdkImage = 5,          // an acquired image
};

}  // namespace fingerprint
