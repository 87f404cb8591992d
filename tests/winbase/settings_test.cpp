// Reading settings: where a value is looked for, which one wins, and what a value of the wrong
// type or size reads as. The test's own settings use value names nothing else reads, so the test
// needs no lock on the controls' real policies.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handles.h"
#include "settings.h"

namespace {

using winbase::Setting;
using winbase::SettingScope;
using winbase::SettingType;
using winbase::SettingValue;
using winbase::ValueSource;
using winbase::ValueState;

// Preference values live under this key in HKEY_CURRENT_USER; Remove deletes the whole tree, so no
// test value outlives a run.
constexpr wchar_t kPreferenceKey[] = L"Software\\Velquist\\SettingsTest";

// Subkey of the policy key that holds the Group Policy editor's list for kList; Write creates it
// and Remove deletes it, both in the 64-bit view only.
#define POLICY_LIST_KEY WINBASE_POLICY_KEY L"\\SettingsTestList"
// kText is read from both scopes, so the cases below can set a policy and a preference of one name
// and see which wins.
constexpr Setting kText{L"SettingsTestText", SettingType::kString, SettingScope::kBoth,
                        kPreferenceKey, L"", L"", L"", L""};
// kList is machine policy only, and its last field names the list subkey that the editor's entries
// go in.
constexpr Setting kList{L"SettingsTestList", SettingType::kMultiString,
                        SettingScope::kMachinePolicy, L"", L"", L"", L"", POLICY_LIST_KEY};
constexpr Setting kNumber{L"SettingsTestNumber", SettingType::kDword, SettingScope::kMachinePolicy,
                          L"", L"", L"0", L"", L""};
// Same value name as kText but preference scope only, so a policy written under that name must be
// invisible to it.
constexpr Setting kUserText{L"SettingsTestText", SettingType::kString,
                            SettingScope::kUserPreference, kPreferenceKey, L"", L"", L"", L""};

enum class Where { kPolicy64, kPolicy32, kPreference, kPolicyList };

// One registry value to write: where it goes, its registry type, and its raw bytes, which may
// disagree with the type on purpose.
struct Written {
  Where where;
  DWORD type;
  std::vector<BYTE> bytes;
};

// Bytes include the terminating null: L"Jack" is 4 + 1 wide characters, so 10 bytes.
std::vector<BYTE> Text(const std::wstring& text) {
  const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
  return {p, p + (text.size() + 1) * sizeof(wchar_t)};
}

// The DWORD's four bytes in memory order, as REG_DWORD stores them.
std::vector<BYTE> Number(DWORD n) {
  const auto* p = reinterpret_cast<const BYTE*>(&n);
  return {p, p + sizeof n};
}

// Deletes every place a setting could be read from; each delete's result is ignored, since a value
// that is already absent is the wanted end state.
void Remove(const Setting& setting) {
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    winbase::RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, winbase::kPolicyKey, KEY_SET_VALUE | view) == ERROR_SUCCESS)
      RegDeleteValueW(key.get(), setting.name);  // absent already is as good
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, kPreferenceKey);  // absent already is as good
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, POLICY_LIST_KEY, KEY_WOW64_64KEY, 0);  // the same
}

// A Group Policy list's entries are values named 1, 2, ...
void Write(const Setting& setting, const Written& w) {
  winbase::RegKey key;
  // Entries are named by the current value count plus one: an empty key gets "1", the next write
  // "2", so cases list entries in order.
  if (w.where == Where::kPolicyList) {
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, POLICY_LIST_KEY, KEY_SET_VALUE | KEY_QUERY_VALUE |
                                                                 KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), std::to_wstring(values + 1).c_str(), 0, w.type,
                             w.bytes.data(), static_cast<DWORD>(w.bytes.size())),
              ERROR_SUCCESS);
    return;
  }
  if (w.where == Where::kPreference) {
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kPreferenceKey, KEY_SET_VALUE), ERROR_SUCCESS);
  } else {
    // kPolicy64 and kPolicy32 reach the same policy key through the two registry views, which hold
    // separate values.
    const REGSAM view = w.where == Where::kPolicy64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, winbase::kPolicyKey, KEY_SET_VALUE | view),
              ERROR_SUCCESS);
  }
  ASSERT_EQ(RegSetValueExW(key.get(), setting.name, 0, w.type, w.bytes.data(),
                           static_cast<DWORD>(w.bytes.size())),
            ERROR_SUCCESS);
}

// Each Read clears all three settings before writing, so every case starts from an empty registry;
// TearDown clears again so a failed assertion leaves nothing behind.
class Settings : public testing::Test {
 protected:
  void TearDown() override {
    for (const Setting* s : {&kText, &kList, &kNumber}) Remove(*s);
  }
  SettingValue Read(const Setting& setting, const std::vector<Written>& values) {
    for (const Setting* s : {&kText, &kList, &kNumber}) Remove(*s);
    // Values are written in the order listed; the cases rely on this only for list entry
    // numbering.
    for (const Written& w : values) Write(setting, w);
    return winbase::ReadSetting(setting);
  }
};

TEST_F(Settings, TextPolicyWinsOverPreferenceInEitherView) {
  struct Case {
    const char* what;
    std::vector<Written> values;
    ValueState state;
    ValueSource source;
    const wchar_t* text;
  };
  // A null text means the value is REG_EXPAND_SZ and must read as its expansion, checked against
  // the environment below.
  const Case cases[] = {
      {"nothing", {}, ValueState::kAbsent, ValueSource::kNone, L""},
      {"preference", {{Where::kPreference, REG_SZ, Text(L"Jack")}},
       ValueState::kSet, ValueSource::kPreference, L"Jack"},
      {"policy beats preference",
       {{Where::kPreference, REG_SZ, Text(L"Jack")}, {Where::kPolicy64, REG_SZ, Text(L"Line")}},
       ValueState::kSet, ValueSource::kPolicy, L"Line"},
      {"policy of the 32-bit view", {{Where::kPolicy32, REG_SZ, Text(L"Line")}},
       ValueState::kSet, ValueSource::kPolicy, L"Line"},
      {"64-bit view first",
       {{Where::kPolicy32, REG_SZ, Text(L"Old")}, {Where::kPolicy64, REG_SZ, Text(L"New")}},
       ValueState::kSet, ValueSource::kPolicy, L"New"},
      {"expanded", {{Where::kPreference, REG_EXPAND_SZ, Text(L"%SystemRoot%\\x")}},
       ValueState::kSet, ValueSource::kPreference, nullptr},
      {"a policy of the wrong type is not passed over for the preference",
       {{Where::kPreference, REG_SZ, Text(L"Jack")}, {Where::kPolicy64, REG_DWORD, Number(1)}},
       ValueState::kUnreadable, ValueSource::kPolicy, L""},
  };
  // Cases share one fixture instance, so isolation depends on Read clearing before each write.
  for (const Case& c : cases) {
    const SettingValue v = Read(kText, c.values);
    EXPECT_EQ(v.state, c.state) << c.what;
    EXPECT_EQ(v.source, c.source) << c.what;
    if (c.text) {
      EXPECT_EQ(v.text, c.text) << c.what;
    } else {
      // The expected text is built from this process's SystemRoot, e.g. C:\Windows plus \x.
      wchar_t root[MAX_PATH];
      ASSERT_NE(GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH), 0u);
      EXPECT_EQ(v.text, std::wstring(root) + L"\\x") << c.what;
    }
  }
  // A preference-only setting never reads the policy.
  Read(kText, {{Where::kPolicy64, REG_SZ, Text(L"Line")}});
  // The preceding Read left only a 64-bit policy under the shared name; kUserText's scope excludes
  // policy, so it reads unset.
  EXPECT_FALSE(winbase::ReadSetting(kUserText).IsSet());
}

TEST_F(Settings, ListsAndNumbersOfTheirTypeOnly) {
  const std::wstring list(L"a\0\0b\0", 6);  // an empty string inside, no final terminator
  const auto* p = reinterpret_cast<const BYTE*>(list.data());
  // Six wide characters make 12 bytes; the read yields only "a" and "b", so the empty string
  // inside is dropped.
  SettingValue v = Read(kList, {{Where::kPolicy64, REG_MULTI_SZ, {p, p + list.size() * 2}}});
  ASSERT_TRUE(v.IsSet());
  EXPECT_EQ(v.strings, (std::vector<std::wstring>{L"a", L"b"}));
  // A REG_SZ where a multi-string is declared reads as unreadable, not as a one-entry list.
  EXPECT_EQ(Read(kList, {{Where::kPolicy64, REG_SZ, Text(L"a")}}).state, ValueState::kUnreadable);
  // The Group Policy editor's list, which wins over the value.
  v = Read(kList, {{Where::kPolicy64, REG_MULTI_SZ, {p, p + list.size() * 2}},
                   {Where::kPolicyList, REG_SZ, Text(L"https://x.example")},
                   {Where::kPolicyList, REG_SZ, Text(L"https://y.example")}});
  // Both the REG_MULTI_SZ value and the list subkey are present, and the subkey's entries, in name
  // order, are what is read.
  ASSERT_TRUE(v.IsSet());
  EXPECT_EQ(v.strings, (std::vector<std::wstring>{L"https://x.example", L"https://y.example"}));
  // A list entry of the wrong type makes the whole list unreadable.
  EXPECT_EQ(Read(kList, {{Where::kPolicyList, REG_DWORD, Number(1)}}).state,
            ValueState::kUnreadable);

  v = Read(kNumber, {{Where::kPolicy64, REG_DWORD, Number(1)}});
  ASSERT_TRUE(v.IsSet());
  EXPECT_EQ(v.number, 1u);
  // Two bytes of REG_BINARY fail on type and size alike; a DWORD is read only from REG_DWORD.
  EXPECT_EQ(Read(kNumber, {{Where::kPolicy64, REG_BINARY, {1, 0}}}).state,
            ValueState::kUnreadable);
  // Text that spells a number is not converted.
  EXPECT_EQ(Read(kNumber, {{Where::kPolicy64, REG_SZ, Text(L"1")}}).state,
            ValueState::kUnreadable);
}

TEST(SettingDeclarations, NamesAndPlaces) {
  // What other parts (templates, packages, the reference) are made from: checked here once.
  namespace s = winbase::settings;
  EXPECT_STREQ(s::kAllowedSites.name, L"AllowedSites");
  EXPECT_TRUE(s::kAllowedSites.IsPolicy() && !s::kAllowedSites.IsPreference());
  EXPECT_EQ(s::kDisableFailedSwipeFiles.type, SettingType::kDword);
  EXPECT_TRUE(s::kInputDevice.IsPolicy() && s::kInputDevice.IsPreference());
  // SettingLocation joins the hive's full name to the key path and value name for the source asked
  // for.
  EXPECT_EQ(winbase::SettingLocation(s::kInputDevice, ValueSource::kPreference),
            L"HKEY_CURRENT_USER\\Software\\Velquist\\InputDevice");
  EXPECT_EQ(winbase::SettingLocation(s::kAllowedSites, ValueSource::kPolicy),
            L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Fingerprint and Card-Swipe "
            L"Controls\\AllowedSites");
}

}  // namespace
