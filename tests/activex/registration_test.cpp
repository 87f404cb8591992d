// Registration of the test server by regsvr32 (machine-wide and per user through DllInstall)
// and directly through its exports, checked key by key in the registry. Every test starts and
// ends with the server registered machine-wide, the state the other tests rely on.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "handles.h"
#include "layer_test_ids.h"
#include "registry_snapshot.h"

namespace {

using winbase::RegKey;
using namespace registry_test;

// The class, type library and interface identifiers that Expected builds every key from, so they
// must agree with what the server's registration writes.
const std::wstring kClsid = L"{9C18450A-14B3-4019-A2A2-B6006E7C5B6C}";
const std::wstring kLibid = L"{8E66BC17-FD70-4304-8DD7-4015504458DF}";
const std::wstring kIid = L"{06F2D530-F4B9-4B64-BB74-E7599D00A462}";
const std::wstring kAppId = layer_test::kAppId;

// The server DLL path in Windows form; the same string is the data expected under InprocServer32
// and ToolboxBitmap32, so registration must write exactly this form.
std::wstring ServerPath() { return registry_test::WindowsPath(LAYER_TEST_SERVER_PATH); }

// Runs regsvr32 on the server with the given switches: an empty string registers machine-wide and
// "/u" unregisters. Every test here requires the returned value to be 0.
DWORD Regsvr32(const std::wstring& switches) {
  return registry_test::Regsvr32(ServerPath(), switches);
}

// What the scripts and the type library's registration write.
ServerRegistration Expected() {
  const std::wstring path = ServerPath();
  // Entries in Dump's form: "[sub]" names a key relative to the listed one ("[]" being the key
  // itself), and "sub:name=data" is a value, with @ for the default value.
  std::vector<ExpectedKey> keys = {
      {L"AppID\\" + kAppId, {L"[]", L":@=LayerTest"}},
      {L"AppID\\LayerTest.DLL", {L"[]", L":AppID=" + kAppId}},
      {L"Layer.LayerTest.1",
       {L"[]", L":@=LayerTest Class", L"[CLSID]", L"CLSID:@=" + kClsid, L"[Insertable]"}},
      {L"Layer.LayerTest",
       {L"[]", L":@=LayerTest Class", L"[CLSID]", L"CLSID:@=" + kClsid, L"[CurVer]",
        L"CurVer:@=Layer.LayerTest.1"}},
      {L"CLSID\\" + kClsid,
       {L"[]", L":@=LayerTest Class", L":AppID=" + kAppId, L"[Control]", L"[InprocServer32]",
        L"InprocServer32:@=" + path, L"InprocServer32:ThreadingModel=Apartment", L"[MiscStatus]",
        L"MiscStatus:@=0", L"[MiscStatus\\1]", L"MiscStatus\\1:@=131473", L"[ProgID]",
        L"ProgID:@=Layer.LayerTest.1", L"[Programmable]", L"[ToolboxBitmap32]",
        L"ToolboxBitmap32:@=" + path + L", 102", L"[TypeLib]", L"TypeLib:@=" + kLibid,
        L"[Version]", L"Version:@=1.0", L"[VersionIndependentProgID]",
        L"VersionIndependentProgID:@=Layer.LayerTest"}},
  };
  // Besides the keys, the type library's registration is described by its LIBID, its help string
  // and the interface IID, and ExpectRegistered and ExpectUnregistered check all of them.
  return {path, keys, kLibid, L"LayerTest 1.0 Type Library", L"0", kIid};
}

class RegistrationTest : public testing::Test {
 protected:
  // Registers again after every test, whatever state the test left behind. This also puts back the
  // keys that the force-remove test deletes by hand.
  void TearDown() override {
    ASSERT_EQ(Regsvr32(L""), 0u) << "back to the machine-wide registration";
  }
};

TEST_F(RegistrationTest, MachineRegistrationWritesExactlyTheScripts) {
  // Registering over an existing machine-wide registration must still give the exact key set, and
  // nothing under the per-user classes.
  ASSERT_EQ(Regsvr32(L""), 0u);
  ExpectRegistered(kMachine, Expected());
  ExpectUnregistered(kUser, Expected());

  // The version-independent ProgID leads to the class through CurVer too.
  RegKey curVer;
  // Read through HKEY_CLASSES_ROOT, the merged view in which CLSIDFromProgID below resolves the
  // ProgID.
  ASSERT_EQ(curVer.Open(HKEY_CLASSES_ROOT, L"Layer.LayerTest\\CurVer"), ERROR_SUCCESS);
  wchar_t progId[64] = {};
  // RegQueryValueExW takes the buffer size in bytes, not characters: 64 wide characters are 128
  // bytes.
  DWORD size = sizeof progId;
  ASSERT_EQ(RegQueryValueExW(curVer.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(progId), &size),
            ERROR_SUCCESS);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
  wchar_t text[40] = {};
  // 40 characters hold the 38-character braced GUID plus its terminator.
  StringFromGUID2(clsid, text, 40);
  EXPECT_EQ(text, kClsid);
}

TEST_F(RegistrationTest, ForceRemoveReplacesAndUnregistrationRemovesWhatWasWritten) {
  // Leftovers inside force-removed keys, and a key of someone else's inside a normal one.
  const std::wstring classKey = Under(L"CLSID\\" + kClsid);
  RegKey k;
  // Stray is not in the script, so only a ForceRemove of the class key can take it away when
  // registering.
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, (classKey + L"\\Stray").c_str()), ERROR_SUCCESS);
  // Inner sits under Programmable, which is itself force-removed, so it has to vanish as well.
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, (classKey + L"\\Programmable\\Inner").c_str()), ERROR_SUCCESS);
  // Reopens the class key itself to add a value that the script never writes.
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, classKey.c_str()), ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(k.get(), L"StrayValue", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
            ERROR_SUCCESS);
  // Foreign lies under a key the script writes without ForceRemove, so registration must keep it.
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, Under(L"Layer.LayerTest\\Foreign").c_str()), ERROR_SUCCESS);
  k.Reset();

  ASSERT_EQ(Regsvr32(L""), 0u);
  const auto expected = Expected().keys;
  // expected[4] is the CLSID entry, the fifth in Expected's list; reordering that list breaks this
  // index.
  EXPECT_EQ(Dump(kMachine, L"CLSID\\" + kClsid), expected[4].entries) << "the class key is written anew";
  EXPECT_TRUE(Exists(kMachine, L"Layer.LayerTest\\Foreign")) << "a normal key is only added to";

  // Unregistering removes what the script wrote. Layer.LayerTest survives only because Foreign
  // still lives in it.
  ASSERT_EQ(Regsvr32(L"/u"), 0u);
  EXPECT_EQ(Dump(kMachine, L"Layer.LayerTest"), (Entries{L"[]", L"[Foreign]"}))
      << "a key still in use keeps what is not ours";
  // The test deletes that leftover itself, so ExpectUnregistered can then demand no trace at all.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, Under(L"Layer.LayerTest").c_str()), ERROR_SUCCESS);
  ExpectUnregistered(kMachine, Expected());
  EXPECT_TRUE(Exists(kMachine, L"AppID")) << "never removed";
  EXPECT_TRUE(Exists(kMachine, L"CLSID")) << "never removed";
}

TEST_F(RegistrationTest, DllInstallRegistersPerUserOnlyForTheWordUser) {
  // Per-user installation follows the command-line word "user" in any case; "users" is a different
  // word and is not accepted as it.
  ExpectInstallPerUserOnlyFor(Expected(), {{L"user", true}, {L"USER", true}, {L"users", false}});
}

// The exports called directly, as an installer would.
class DirectRegistrationTest : public RegistrationTest {
 protected:
  void SetUp() override {
    // Loads the DLL into this process so that its exports can be called without regsvr32.
    module_.Reset(LoadLibraryW(ServerPath().c_str()));
    ASSERT_TRUE(module_);
    install_ = reinterpret_cast<HRESULT(WINAPI*)(BOOL, LPCWSTR)>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllInstall")));
    register_ = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllRegisterServer")));
    // Both exports must be found before any case calls through them.
    ASSERT_TRUE(install_ && register_);
  }
  void TearDown() override {
    // Unloads the DLL before the base TearDown registers machine-wide again through regsvr32.
    module_.Reset();
    RegistrationTest::TearDown();
  }
  winbase::Module module_;
  HRESULT(WINAPI* install_)(BOOL, LPCWSTR) = nullptr;
  HRESULT(WINAPI* register_)() = nullptr;
};

TEST_F(DirectRegistrationTest, CommandLinesAndTheThreadLocale) {
  struct Case {
    const wchar_t* commandLine;
    bool perUser;
  };
  const Case cases[] = {{L"uSeR", true}, {L"use", false}, {L"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine ? std::string(c.commandLine, c.commandLine + wcslen(c.commandLine)) : "null");
    // Uninstalling with a null command line first means each case starts without the machine-wide
    // registration.
    ASSERT_EQ(install_(FALSE, nullptr), S_OK);
    ASSERT_EQ(install_(TRUE, c.commandLine), S_OK);
    // Exactly one of the two hives gets the class key: per-user for "user" in any case, and
    // machine-wide for anything else, including "use", empty and null.
    EXPECT_EQ(Exists(kUser, L"CLSID\\" + kClsid), c.perUser);
    EXPECT_EQ(Exists(kMachine, L"CLSID\\" + kClsid), !c.perUser);
    // Uninstalling with the same command line empties whichever hive it installed to. The
    // machine-wide registration comes back in TearDown.
    ASSERT_EQ(install_(FALSE, c.commandLine), S_OK);
    ExpectUnregistered(kUser, Expected());
  }

  const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
  // A thread locale other than the default, which DllRegisterServer has to hand back unchanged.
  ASSERT_TRUE(SetThreadLocale(german));
  EXPECT_EQ(register_(), S_OK);
  EXPECT_EQ(GetThreadLocale(), german) << "restored after registration";
}

}  // namespace
