// Registration of the fingerprint server by regsvr32, for the machine and per user, checked key
// by key in the registry. Every test ends with the server registered for the machine, the state
// the script tests rely on.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "handle.h"
#include "reg_key.h"
#include "registry_snapshot.h"

namespace {

using activex::RegKey;
using namespace registry_test;

// The IDs the registration must write, as braced uppercase strings, the form StringFromGUID2
// gives; Expected builds key names and values from them.
const std::wstring kControl = L"{A1477B70-183A-49C4-B86C-488063DC2940}";
const std::wstring kPage = L"{E5309487-A969-4251-9827-C6D0DCDAE626}";
const std::wstring kLibrary = L"{CCEF7C17-EF6A-44EF-9F87-2BB828603EAD}";
const std::wstring kInterface = L"{F5AB301B-7101-40C3-9C19-CB5E6448CC35}";
const std::wstring kAppId = L"{F518217C-18F6-4541-BB1D-58E0B892E278}";

// The server DLL's path, which the InprocServer32 and ToolboxBitmap32 values are expected to hold.
std::wstring ServerPath() { return WindowsPath(QUORVANE_SERVER_PATH); }

// An empty switch string registers for the machine and "/u" unregisters; the tests expect 0 from
// each run.
DWORD Regsvr32(const std::wstring& switches) { return registry_test::Regsvr32(ServerPath(), switches); }

// What the three registry scripts and the type library's registration write.
ServerRegistration Expected() {
  // The path is read once, so every entry that embeds it, including ToolboxBitmap32's "path, 102",
  // compares against the same string.
  const std::wstring path = ServerPath();
  std::vector<ExpectedKey> keys = {
      {L"AppID\\" + kAppId, {L"[]", L":@=QuorvaneBiometric"}},
      {L"AppID\\QuorvaneBiometric.DLL", {L"[]", L":AppID=" + kAppId}},
      {L"QuorvaneBiometric.MyControl.1",
       {L"[]", L":@=MyControl Class", L"[CLSID]", L"CLSID:@=" + kControl, L"[Insertable]"}},
      {L"QuorvaneBiometric.MyControl",
       {L"[]", L":@=MyControl Class", L"[CLSID]", L"CLSID:@=" + kControl, L"[CurVer]",
        L"CurVer:@=QuorvaneBiometric.MyControl.1"}},
      {L"CLSID\\" + kControl,
       {L"[]", L":@=MyControl Class", L":AppID=" + kAppId, L"[Control]", L"[Insertable]",
        L"[InprocServer32]", L"InprocServer32:@=" + path,
        L"InprocServer32:ThreadingModel=Apartment", L"[MiscStatus]", L"MiscStatus:@=0",
        L"[MiscStatus\\1]", L"MiscStatus\\1:@=131473", L"[ProgID]",
        L"ProgID:@=QuorvaneBiometric.MyControl.1", L"[Programmable]", L"[ToolboxBitmap32]",
        L"ToolboxBitmap32:@=" + path + L", 102", L"[TypeLib]", L"TypeLib:@=" + kLibrary,
        L"[Version]", L"Version:@=1.0", L"[VersionIndependentProgID]",
        L"VersionIndependentProgID:@=QuorvaneBiometric.MyControl"}},
      {L"QuorvaneBiometricLib.MyPropertyPage.1",
       {L"[]", L":@=MyPropertyPage Class", L"[CLSID]", L"CLSID:@=" + kPage}},
      {L"QuorvaneBiometricLib.MyPropertyPage",
       {L"[]", L":@=MyPropertyPage Class", L"[CLSID]", L"CLSID:@=" + kPage, L"[CurVer]",
        L"CurVer:@=QuorvaneBiometricLib.MyPropertyPage.1"}},
      {L"CLSID\\" + kPage,
       {L"[]", L":@=MyPropertyPage Class", L":AppID=" + kAppId, L"[InprocServer32]",
        L"InprocServer32:@=" + path, L"InprocServer32:ThreadingModel=Apartment", L"[ProgID]",
        L"ProgID:@=QuorvaneBiometricLib.MyPropertyPage.1", L"[TypeLib]",
        L"TypeLib:@=" + kLibrary, L"[VersionIndependentProgID]",
        L"VersionIndependentProgID:@=QuorvaneBiometricLib.MyPropertyPage"}},
  };
  // Besides the keys, the registration carries the type library's ID and name, the locale text
  // "409" and the interface ID.
  return {path, keys, kLibrary, L"QuorvaneBiometric 1.0 Type Library", L"409", kInterface};
}

class Registration : public testing::Test {
 protected:
  // TearDown also runs after an ASSERT has ended the test body early, so even a failed test
  // re-registers.
  void TearDown() override { ASSERT_EQ(Regsvr32(L""), 0u) << "back to the machine"; }
};

TEST_F(Registration, ForTheMachineAndBack) {
  // Unregistering first means the registration that follows must write every key rather than find
  // it already there.
  ASSERT_EQ(Regsvr32(L"/u"), 0u);
  ExpectUnregistered(kMachine, Expected());
  ASSERT_EQ(Regsvr32(L""), 0u);
  ExpectRegistered(kMachine, Expected());
  // Registering for the machine must leave no key in the per-user hive.
  ExpectUnregistered(kUser, Expected());

  // The version-independent ProgID leads to the class through CurVer.
  CLSID clsid{};
  // The lookup resolves the version-independent ProgID through its CurVer; the 38-character braced
  // text plus its terminator fits the 40-character buffer.
  ASSERT_EQ(CLSIDFromProgID(L"QuorvaneBiometric.MyControl", &clsid), S_OK);
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  EXPECT_EQ(text, kControl);
  wchar_t* current = nullptr;
  // The reverse lookup must yield the versioned ProgID; the string is COM-allocated, hence
  // CoTaskMemFree.
  ASSERT_EQ(ProgIDFromCLSID(clsid, &current), S_OK);
  EXPECT_EQ(std::wstring(current), L"QuorvaneBiometric.MyControl.1");
  CoTaskMemFree(current);

  ASSERT_EQ(Regsvr32(L"/u"), 0u);
  ExpectUnregistered(kMachine, Expected());
  // Unregistering removes the server's own keys but must leave the shared parent keys.
  EXPECT_TRUE(Exists(kMachine, L"AppID")) << "never removed";
  EXPECT_TRUE(Exists(kMachine, L"CLSID")) << "never removed";
}

TEST_F(Registration, PerUserOnlyForTheWordUser) {
  // Each pair is a switch word and whether it must register per user: case is ignored but the
  // whole word must match, so "users" must not.
  ExpectInstallPerUserOnlyFor(Expected(), {{L"user", true}, {L"USER", true}, {L"users", false}});
}

}  // namespace
