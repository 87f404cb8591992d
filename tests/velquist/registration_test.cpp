// Velquist.dll's registration by regsvr32, machine-wide and per user, checked key by key, and
// its removal. Every test ends with the server registered machine-wide again.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_snapshot.h"

namespace {

using namespace registry_test;

// These ids recur across Expected(): the CLSID is the key name and the value under each ProgID,
// and the AppID, LIBID and IID are the values the scripts write.
const std::wstring kClsid = L"{473223D6-48D9-4A6C-B418-A149F96D9908}";
const std::wstring kLibid = L"{E1439EF6-4AB4-4058-A639-84A8AFCCF448}";
const std::wstring kIid = L"{02F148E6-A6E2-416E-945E-D774722237A9}";
const std::wstring kAppId = L"{0993BE9F-E4D7-4B38-8378-4CA2DDAFABD4}";

std::wstring Server() { return WindowsPath(VELQUIST_PATH); }

// What the registry scripts and the type library's registration write.
ServerRegistration Expected() {
  const std::wstring path = Server();
  // Each entry names a key under the registry root with its expected lines: "[sub]" for a subkey
  // ("[]" for the key itself), then "sub:name=value" for each value, with "@" as the default
  // value.
  std::vector<ExpectedKey> keys = {
      {L"AppID\\" + kAppId, {L"[]", L":@=Velquist"}},
      {L"AppID\\Velquist.DLL", {L"[]", L":AppID=" + kAppId}},
      {L"Velquist.Velquist.1", {L"[]", L":@=Velquist Class", L"[CLSID]", L"CLSID:@=" + kClsid}},
      {L"Velquist.Velquist",
       {L"[]", L":@=Velquist Class", L"[CLSID]", L"CLSID:@=" + kClsid, L"[CurVer]",
        L"CurVer:@=Velquist.Velquist.1"}},
      {L"CLSID\\" + kClsid,
       {L"[]", L":@=Velquist Class", L":AppID=" + kAppId, L"[ProgID]",
        L"ProgID:@=Velquist.Velquist.1", L"[VersionIndependentProgID]",
        L"VersionIndependentProgID:@=Velquist.Velquist", L"[Programmable]", L"[InprocServer32]",
        L"InprocServer32:@=" + path, L"InprocServer32:ThreadingModel=Apartment", L"[Control]",
        L"[ToolboxBitmap32]", L"ToolboxBitmap32:@=" + path + L", 102", L"[MiscStatus]",
        L"MiscStatus:@=0", L"[MiscStatus\\1]", L"MiscStatus\\1:@=132497", L"[TypeLib]",
        L"TypeLib:@=" + kLibid, L"[Version]", L"Version:@=1.0"}},
  };
  return {path, keys, kLibid, L"Velquist 1.0 Type Library", L"0", kIid};
}

class VelquistRegistration : public testing::Test {
 protected:
  // Registering machine-wide again after every test means a test that unregisters or installs per
  // user still leaves the next test a registered server.
  void TearDown() override { ASSERT_EQ(Regsvr32(Server(), L""), 0u); }
};

TEST_F(VelquistRegistration, MachineWideAndRemoval) {
  ASSERT_EQ(Regsvr32(Server(), L""), 0u);
  ExpectRegistered(kMachine, Expected());
  EXPECT_EQ(DefaultValue(kMachine, L"Velquist.Velquist\\CurVer"), L"Velquist.Velquist.1");

  // "/u" removes the registration; the shared AppID and CLSID roots must survive it, since other
  // servers' keys live beneath them.
  ASSERT_EQ(Regsvr32(Server(), L"/u"), 0u);
  ExpectUnregistered(kMachine, Expected());
  EXPECT_TRUE(Exists(kMachine, L"AppID")) << "never removed";
  EXPECT_TRUE(Exists(kMachine, L"CLSID")) << "never removed";
}

TEST_F(VelquistRegistration, PerUserOnlyForTheWholeWordUser) {
  // Each pair is a regsvr32 argument and whether it must install per user only: the word "user"
  // matches in any case, but "users" and "use" do not.
  ExpectInstallPerUserOnlyFor(
      Expected(), {{L"user", true}, {L"UsEr", true}, {L"users", false}, {L"use", false}});
}

}  // namespace
