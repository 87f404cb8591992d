#include "settings.h"

#include <algorithm>
#include <cstring>

#include "handles.h"

namespace winbase {

namespace {

DWORD RegistryType(SettingType type) {
  switch (type) {
    case SettingType::kString: return REG_SZ;
    case SettingType::kMultiString: return REG_MULTI_SZ;
    case SettingType::kDword: return REG_DWORD;
  }
  return REG_NONE;
}

// Strings one after the other, each ended by a NUL; empty strings are left out.
std::vector<std::wstring> SplitMultiString(const wchar_t* data, size_t count) {
  std::vector<std::wstring> strings;
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (data[i] != L'\0') continue;
    if (i > start) strings.emplace_back(data + start, i - start);
    start = i + 1;
  }
  return strings;
}

// The value `setting` of the key `path` under `root` in the registry view `view` (0: the
// process's own).
SettingValue ReadValue(HKEY root, const wchar_t* path, REGSAM view, const Setting& setting,
                       ValueSource source) {
  SettingValue value;
  value.source = source;
  RegKey key;
  LONG r = key.Open(root, path, KEY_QUERY_VALUE | view);
  if (r == ERROR_FILE_NOT_FOUND) return value;
  value.state = ValueState::kUnreadable;
  if (r != ERROR_SUCCESS) return value;
  DWORD type = 0;
  DWORD bytes = 0;
  r = RegQueryValueExW(key.get(), setting.name, nullptr, &type, nullptr, &bytes);
  if (r == ERROR_FILE_NOT_FOUND) {
    value.state = ValueState::kAbsent;
    return value;
  }
  const DWORD wanted = RegistryType(setting.type);
  const auto fits = [wanted](DWORD t) {
    return t == wanted || (wanted == REG_SZ && t == REG_EXPAND_SZ);
  };
  if (r != ERROR_SUCCESS || !fits(type)) return value;
  // Two more NULs than the value holds: a string written without its terminators still ends.
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
  // A value that grew since its size was asked is unreadable this time (ERROR_MORE_DATA).
  DWORD read = bytes;
  r = RegQueryValueExW(key.get(), setting.name, nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &read);
  if (r != ERROR_SUCCESS || !fits(type)) return value;
  switch (setting.type) {
    case SettingType::kDword:
      if (read != sizeof(DWORD)) return value;
      std::memcpy(&value.number, data.data(), sizeof(DWORD));
      break;
    case SettingType::kMultiString:
      value.strings = SplitMultiString(data.data(), read / sizeof(wchar_t) + 1);
      break;
    case SettingType::kString:
      value.text = data.data();  // up to the first NUL
      if (type == REG_EXPAND_SZ) {
        const DWORD needed = ExpandEnvironmentStringsW(value.text.c_str(), nullptr, 0);
        if (needed == 0) return value;
        std::wstring expanded(needed, L'\0');
        // An environment that grew between the two calls: unreadable this time.
        const DWORD written = ExpandEnvironmentStringsW(value.text.c_str(), expanded.data(), needed);
        if (written == 0 || written > needed) return value;
        expanded.resize(written - 1);
        value.text = std::move(expanded);
      }
      break;
  }
  value.state = ValueState::kSet;
  return value;
}

// The Group Policy editor's list of a MultiString policy in registry view `view`: every value
// of the key, each a string.
SettingValue ReadPolicyList(REGSAM view, const Setting& setting) {
  SettingValue list;
  list.source = ValueSource::kPolicy;
  RegKey key;
  LONG r = key.Open(HKEY_LOCAL_MACHINE, setting.policyListKey, KEY_QUERY_VALUE | view);
  if (r == ERROR_FILE_NOT_FOUND) return list;
  list.state = ValueState::kUnreadable;
  if (r != ERROR_SUCCESS) return list;
  DWORD count = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                       &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS)
    return list;
  std::vector<wchar_t> name(longestName + 1);
  std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 2);
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
    std::fill(data.begin(), data.end(), L'\0');
    // A list that changes while it is read is unreadable this time.
    if (RegEnumValueW(key.get(), i, name.data(), &nameLength, nullptr, &type,
                      reinterpret_cast<BYTE*>(data.data()), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return list;
    if (data[0] != L'\0') list.strings.emplace_back(data.data());
  }
  list.state = count == 0 ? ValueState::kAbsent : ValueState::kSet;
  return list;
}

}  // namespace

SettingValue ReadPolicy(const Setting& setting) {
  if (!setting.IsPolicy()) return {};
  // KEY_WOW64_64KEY names the only view on 32-bit Windows, where it is ignored.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    if (setting.type == SettingType::kMultiString) {
      SettingValue list = ReadPolicyList(view, setting);
      if (list.state != ValueState::kAbsent) return list;
    }
    SettingValue value =
        ReadValue(HKEY_LOCAL_MACHINE, kPolicyKey, view, setting, ValueSource::kPolicy);
    if (value.state != ValueState::kAbsent) return value;
  }
  return {};
}

SettingValue ReadPreference(const Setting& setting) {
  if (!setting.IsPreference()) return {};
  SettingValue value =
      ReadValue(HKEY_CURRENT_USER, setting.preferenceKey, 0, setting, ValueSource::kPreference);
  if (value.state == ValueState::kAbsent) value.source = ValueSource::kNone;
  return value;
}

SettingValue ReadSetting(const Setting& setting) {
  SettingValue policy = ReadPolicy(setting);
  if (policy.state != ValueState::kAbsent) return policy;
  return ReadPreference(setting);
}

std::wstring SettingLocation(const Setting& setting, ValueSource source) {
  if (source == ValueSource::kPreference)
    return std::wstring(L"HKEY_CURRENT_USER\\") + setting.preferenceKey + L"\\" + setting.name;
  return std::wstring(L"HKEY_LOCAL_MACHINE\\") + kPolicyKey + L"\\" + setting.name;
}

}  // namespace winbase
