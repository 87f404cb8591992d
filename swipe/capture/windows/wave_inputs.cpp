/*
 * Lists the wave inputs, reads the InputDevice setting and combines the two into the input a
 * recording would use. ChooseWaveInput calls ReadInputSetting and ListWaveInputs, then
 * FindWaveInput matches the setting against the names. With no setting the choice is WAVE_MAPPER,
 * labelled with the system's preferred device. A setting that matches nothing gives an absent
 * choice that carries the setting's text as its name. Utf8 converts names for the console lines.
 */
#include "wave_inputs.h"

#include <mmsystem.h>
#include <mmddk.h>

#include <cwctype>

#include "settings.h"

namespace swipe {

namespace {

// Lowers one wide character at a time with towlower, under the current C locale; the string is
// taken by value, so the caller's copy is untouched.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

WaveInputs ListWaveInputs() {
  WaveInputs inputs;
  const UINT count = waveInGetNumDevs();
  for (UINT id = 0; id < count; ++id) {
    WAVEINCAPSW caps{};
    // An input whose capabilities cannot be read keeps its slot with an empty name, so a list
    // index is always that input's device number.
    const bool known = waveInGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR;
    inputs.names.push_back(known ? std::wstring(caps.szPname) : std::wstring());
  }
  DWORD preferred = 0, flags = 0;
  // Asks the wave mapper for its preferred input; on success preferred holds a device number and
  // flags its status bits.
  const MMRESULT asked =
      waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<UINT_PTR>(WAVE_MAPPER)),
                    DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<DWORD_PTR>(&preferred),
                    reinterpret_cast<DWORD_PTR>(&flags));
  // A preferred number past the listed count is ignored, so preferred is either -1 or a valid
  // index into names.
  if (asked == MMSYSERR_NOERROR && preferred < count) inputs.preferred = static_cast<int>(preferred);
  return inputs;
}

int FindWaveInput(const std::vector<std::wstring>& names, const std::wstring& wanted) {
  // The substring pass would find an empty needle in every name, so an empty request is refused
  // first.
  if (wanted.empty()) return -1;
  const std::wstring needle = Lower(wanted);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Exact matches are searched across all names before any partial match. Example: for names
    // {"USB Mic Pro", "USB Mic"} and wanted "usb mic", the result is 1, not 0.
    if (Lower(names[i]) == needle) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Lower(names[i]).find(needle) != std::wstring::npos) return static_cast<int>(i);
  }
  return -1;
}

InputSetting ReadInputSetting() {
  const winbase::SettingValue read = winbase::ReadSetting(winbase::settings::kInputDevice);
  InputSetting setting;
  if (read.state == winbase::ValueState::kAbsent) return setting;
  // Any source other than the policy counts as the user's preference.
  setting.origin = read.source == winbase::ValueSource::kPolicy ? InputSetting::Origin::policy
                                                                : InputSetting::Origin::preference;
  // A value that is there but cannot be read names no input: nothing is recorded rather than
  // another input (its location stands for the name in what is said).
  setting.value = read.IsSet()
                      ? read.text
                      : L"(unreadable " + winbase::SettingLocation(winbase::settings::kInputDevice,
                                                                   read.source) + L")";
  if (setting.value.empty()) setting.origin = InputSetting::Origin::none;  // empty: not set
  return setting;
}

std::wstring OriginText(InputSetting::Origin origin) {
  switch (origin) {
    case InputSetting::Origin::policy: return L"the machine policy";
    case InputSetting::Origin::preference: return L"the user's preference";
    case InputSetting::Origin::asked: return L"the command line";
    case InputSetting::Origin::none: break;
  }
  return L"no setting";
}

InputChoice ChooseWaveInput() {
  InputChoice choice;
  choice.setting = ReadInputSetting();
  const WaveInputs inputs = ListWaveInputs();
  if (inputs.names.empty()) {
    choice.kind = InputChoice::Kind::noInputs;
    // The name is the setting's text, possibly empty, so callers can still say what was asked for.
    choice.name = choice.setting.value;
    return choice;
  }
  if (choice.setting.value.empty()) {
    choice.kind = InputChoice::Kind::defaultInput;
    choice.device = WAVE_MAPPER;
    // If the mapper would not say which device it prefers, the first input's name is shown;
    // WAVE_MAPPER is still what gets opened, so this name only labels messages.
    choice.name = inputs.names[inputs.preferred >= 0 ? inputs.preferred : 0];
    return choice;
  }
  const int found = FindWaveInput(inputs.names, choice.setting.value);
  if (found < 0) {
    // A setting that matches nothing gives no device to open; it never falls back to the default.
    choice.kind = InputChoice::Kind::absent;
    choice.name = choice.setting.value;
    return choice;
  }
  choice.kind = InputChoice::Kind::named;
  choice.device = static_cast<UINT>(found);
  choice.name = inputs.names[static_cast<std::size_t>(found)];
  return choice;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call only measures the UTF-8 length; zero or less means the conversion failed, and
  // an empty string is returned.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  // Writes into a buffer sized exactly; because an explicit length is passed, no terminator is
  // produced or counted.
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

}  // namespace swipe
