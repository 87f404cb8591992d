// Resource numbers of Velquist.dll, for its resource script and its sources.
#pragma once

#define IDS_VELQUIST 100     // the project's name (string table)
#define IDR_APPID 101        // REGISTRY: the AppID script
#define IDB_TOOLBOX 102      // BITMAP: the control's toolbox picture
#define IDR_CONTROL 103      // REGISTRY: the control's script
