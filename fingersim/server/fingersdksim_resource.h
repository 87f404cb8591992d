// Resource numbers of FingerSdkSim.dll, for its resource script and its sources.
#pragma once

#define IDR_SDK 101              // REGISTRY: the SDK class's script
#define IDR_SCANNER 102          // REGISTRY: the control channel's script
#define IDT_CHANNEL 2            // TYPELIB: the control channel's library (1 is the SDK's)
