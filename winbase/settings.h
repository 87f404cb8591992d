// The controls' settings: the declarations of settings.def as constants, and the one way code
// reads them.
//
//   const winbase::SettingValue v = winbase::ReadSetting(winbase::settings::kInputDevice);
//   if (v.state == winbase::ValueState::kSet) Use(v.text);
//
// A machine policy is a value under HKEY_LOCAL_MACHINE\<kPolicyKey>, read from the 64-bit
// registry view and, when that holds none, from the 32-bit view, so 32-bit and 64-bit processes
// read the same policy. A list (MultiString) policy is the multi-string value, or the list the
// Group Policy editor writes (policyListKey, one string value each); when both are there the
// Group Policy list is the policy. A Group Policy list key without values is no policy. A user preference is a value under HKEY_CURRENT_USER\<preferenceKey>.
// For a setting of both scopes a policy that is there wins, even one that cannot be read.
// A value of another type than declared is there but cannot be read (kUnreadable): its reader
// decides what that means (the site lock allows no page). Nothing is cached: every call reads.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace winbase {

// The controls' policy key under HKEY_LOCAL_MACHINE.
#define WINBASE_POLICY_KEY L"SOFTWARE\\Policies\\Fingerprint and Card-Swipe Controls"
inline constexpr wchar_t kPolicyKey[] = WINBASE_POLICY_KEY;

enum class SettingType { kString, kMultiString, kDword };
enum class SettingScope { kMachinePolicy, kUserPreference, kBoth };

struct Setting {
  const wchar_t* name;           // the value's name
  SettingType type;
  SettingScope scope;
  const wchar_t* preferenceKey;  // under HKEY_CURRENT_USER; empty for a policy only
  const wchar_t* label;          // the policy's name in the Group Policy editor
  const wchar_t* defaultText;    // what applies without the value, as text; empty: not set
  const wchar_t* description;
  // A MultiString policy may also be a Group Policy list: this subkey of the policy key, one
  // REG_SZ value per string (the values' names do not matter).
  const wchar_t* policyListKey;

  bool IsPolicy() const { return scope != SettingScope::kUserPreference; }
  bool IsPreference() const { return scope != SettingScope::kMachinePolicy; }
};

namespace settings {
#define WINBASE_WIDE_(text) L##text
#define WINBASE_SETTING(Name, Type, Scope, PreferenceKey, Label, Default, Description)      \
  inline constexpr Setting k##Name{WINBASE_WIDE_(#Name), SettingType::k##Type,              \
                                   SettingScope::k##Scope, PreferenceKey, Label, Default,   \
                                   Description, WINBASE_POLICY_KEY L"\\" WINBASE_WIDE_(#Name)};
#include "settings.def"
#undef WINBASE_SETTING
}  // namespace settings

enum class ValueState { kAbsent, kSet, kUnreadable };
enum class ValueSource { kNone, kPolicy, kPreference };

struct SettingValue {
  ValueState state = ValueState::kAbsent;
  ValueSource source = ValueSource::kNone;
  std::wstring text;                  // String: the text (REG_EXPAND_SZ expanded)
  std::vector<std::wstring> strings;  // MultiString: the strings, empty ones left out
  DWORD number = 0;                   // Dword

  bool IsSet() const { return state == ValueState::kSet; }
};

// The machine policy's value (for a setting that is a policy; absent for one that is not).
SettingValue ReadPolicy(const Setting& setting);
// The user's preference (for a setting that is a preference; absent for one that is not).
SettingValue ReadPreference(const Setting& setting);
// The value that applies: the policy when one is there, else the preference.
SettingValue ReadSetting(const Setting& setting);

// Where a value lives, for messages: "HKEY_LOCAL_MACHINE\...\Name".
std::wstring SettingLocation(const Setting& setting, ValueSource source);

}  // namespace winbase
