// The site lock's machine policy (AllowedSites) written for a test and removed afterwards, in
// both registry views. The policy is machine-wide in the tree's Wine prefix: every test that
// writes it holds the CTest resource lock SitePolicy, and removes it before it lets go.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handles.h"
#include "settings.h"

namespace test_support {

class SitePolicy {
 public:
  // A policy listing `origins` (REG_MULTI_SZ) in the views given.
  explicit SitePolicy(const std::vector<std::wstring>& origins,
                      std::vector<REGSAM> views = {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    std::wstring data;
    for (const std::wstring& origin : origins) data += origin + L'\0';
    data += L'\0';
    Write(REG_MULTI_SZ, data, views);
  }
  // A policy value of another type, holding `text`.
  SitePolicy(DWORD type, const std::wstring& text) { Write(type, text + L'\0', {KEY_WOW64_64KEY}); }
  SitePolicy(const SitePolicy&) = delete;
  SitePolicy& operator=(const SitePolicy&) = delete;
  ~SitePolicy() { Remove(); }

  // No policy in either view (the key's other values are not this policy's: they stay).
  static void Remove() {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      winbase::RegKey key;
      LONG r = key.Open(HKEY_LOCAL_MACHINE, winbase::kPolicyKey, KEY_SET_VALUE | view);
      if (r == ERROR_SUCCESS) r = RegDeleteValueW(key.get(), kValue);
      EXPECT_TRUE(r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) << r;
    }
  }

 private:
  static constexpr const wchar_t* kValue = winbase::settings::kAllowedSites.name;

  static void Write(DWORD type, const std::wstring& data, const std::vector<REGSAM>& views) {
    Remove();
    for (REGSAM view : views) {
      winbase::RegKey key;
      ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, winbase::kPolicyKey, KEY_SET_VALUE | view),
                ERROR_SUCCESS);
      ASSERT_EQ(RegSetValueExW(key.get(), kValue, 0, type,
                               reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size() * sizeof(wchar_t))),
                ERROR_SUCCESS);
    }
  }
};

// OLE for a test program that writes the policy, and no policy left behind when it ends, however
// its tests ended.
class OleWithoutPolicyLeft : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(OleInitialize(nullptr), S_OK); }
  void TearDown() override {
    SitePolicy::Remove();
    OleUninitialize();
  }
};

}  // namespace test_support
