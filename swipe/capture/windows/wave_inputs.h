// The sound inputs of the Windows multimedia API and the choice among them that the InputDevice
// setting makes: read at the start of every recording, by the control and by swipecheck alike.
//
// The setting is InputDevice (winbase/settings.def), as a machine policy under
// HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls and as the user's
// preference under HKEY_CURRENT_USER\Software\Velquist; the policy wins. It names an input by
// the whole name waveInGetDevCaps gives or a part of it, in any case. A setting that names no
// present input chooses nothing: it never falls back to another input.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace swipe {

struct WaveInputs {
  std::vector<std::wstring> names;  // by device number
  int preferred = -1;  // the device the system records from by default; -1 when it won't say
};

// Every input the system lists now, with its default.
WaveInputs ListWaveInputs();

// The number of the input whose name is `wanted` (ignoring case), or else of the first whose name
// holds it; -1 when none does or `wanted` is empty.
int FindWaveInput(const std::vector<std::wstring>& names, const std::wstring& wanted);

struct InputSetting {
  // Where the name comes from: nowhere (no setting), the user's preference, the machine policy,
  // or a person who asked for it (swipecheck --input).
  enum class Origin { none, preference, policy, asked };
  std::wstring value;  // empty: not set
  Origin origin = Origin::none;
};

// "the machine policy", "the user's preference", ... for messages.
std::wstring OriginText(InputSetting::Origin origin);

// The InputDevice setting as it is now.
InputSetting ReadInputSetting();

struct InputChoice {
  enum class Kind {
    defaultInput,  // no setting: the system's default input (device WAVE_MAPPER)
    named,         // the input the setting names
    noInputs,      // the system lists no input at all
    absent,        // the setting names no present input
  };
  Kind kind = Kind::noInputs;
  UINT device = WAVE_MAPPER;  // what to open
  std::wstring name;          // the input's name (for the default: the default device's, if known)
  InputSetting setting;
};

// The input a recording started now would use.
InputChoice ChooseWaveInput();

// UTF-8 for the console lines.
std::string Utf8(const std::wstring& text);

}  // namespace swipe
