/*
 * Turns keys under Software\Classes in HKLM or HKCU into sets of text lines and checks them with
 * gtest against what a server's registration should leave. Dump opens a key and Collect walks it
 * recursively into a sorted set, so whole trees compare regardless of enumeration order. Regsvr32
 * runs regsvr32.exe through StartProcess and waits; the Expect functions combine such runs with
 * Dump and Exists.
 */
#include "registry_snapshot.h"

#include <gtest/gtest.h>

#include "process.h"
#include "handles.h"

namespace registry_test {

using winbase::RegKey;

const Classes kMachine = {HKEY_LOCAL_MACHINE, L"machine"};
const Classes kUser = {HKEY_CURRENT_USER, L"user"};

std::wstring Under(const std::wstring& key) { return L"Software\\Classes\\" + key; }

namespace {

// Paths are relative to the first key passed in, whose own path is empty: its line is "[]" and its
// values read ":name=data", while its subkey Sub\Inner gives "[Sub\Inner]" and
// "Sub\Inner:name=data".
void Collect(HKEY key, const std::wstring& path, Entries& out) {
  out.insert(L"[" + path + L"]");
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256, type = 0;
    BYTE data[2048];
    DWORD size = sizeof data;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
      break;
    const std::wstring text =
        type == REG_SZ ? std::wstring(reinterpret_cast<wchar_t*>(data)) : L"(not text)";
    // A value name of length 0 is the key's default value, written as "@".
    out.insert(path + L":" + (nameLength ? name : L"@") + L"=" + text);
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    RegKey sub;
    if (sub.Open(key, name) == ERROR_SUCCESS)
      Collect(sub.get(), path.empty() ? name : path + L"\\" + name, out);
  }
}

}  // namespace

std::wstring WindowsPath(const std::wstring& unixPath) {
  std::wstring path = L"Z:" + unixPath;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

DWORD Regsvr32(const std::wstring& server, const std::wstring& switches) {
  test_support::ChildProcess child;
  if (DWORD error = test_support::StartProcess(
          L"regsvr32.exe /s " + switches + L" \"" + server + L"\"", false, child))
    return error;
  WaitForSingleObject(child.process.get(), INFINITE);
  // A start failure returns StartProcess's error and otherwise the child's exit code, so callers
  // treat any nonzero as failure; starting at 1 makes a failed GetExitCodeProcess read as failure
  // too.
  DWORD code = 1;
  GetExitCodeProcess(child.process.get(), &code);
  return code;
}

bool Exists(const Classes& where, const std::wstring& key) {
  RegKey k;
  return k.Open(where.root, Under(key).c_str()) == ERROR_SUCCESS;
}

Entries Dump(const Classes& where, const std::wstring& key) {
  Entries out;
  RegKey k;
  if (k.Open(where.root, Under(key).c_str()) == ERROR_SUCCESS) Collect(k.get(), L"", out);
  return out;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Show(const Entries& entries) {
  std::string s;
  for (const std::wstring& e : entries) s += Narrow(e) + "\n";
  return s;
}

void ExpectKeys(const Classes& where, const std::vector<ExpectedKey>& keys) {
  // The key is dumped again for the message only when the check fails, since gtest streams the
  // message just then.
  for (const ExpectedKey& e : keys)
    EXPECT_EQ(Dump(where, e.key), e.entries)
        << where.name << " " << Narrow(e.key) << ":\n" << Show(Dump(where, e.key));
}

void ExpectNoKeys(const Classes& where, const std::vector<ExpectedKey>& keys) {
  for (const ExpectedKey& e : keys)
    EXPECT_FALSE(Exists(where, e.key)) << where.name << " " << Narrow(e.key);
}

void ExpectRegistered(const Classes& where, const ServerRegistration& server) {
  ExpectKeys(where, server.keys);
  const Entries library = Dump(where, L"TypeLib\\" + server.libid + L"\\" + server.libVersion);
  // The library's version key dumps with an empty path, so its description is the line
  // ":@=<name>", and lcid "409" in a 32-bit build shows as "[409\win32]".
  EXPECT_EQ(library.count(L":@=" + server.libraryName), 1u) << where.name << "\n" << Show(library);
  EXPECT_EQ(library.count(L"[" + server.lcid + L"\\" + kTypeLibPlatform + L"]"), 1u)
      << where.name << "\n" << Show(library);
  EXPECT_TRUE(Exists(where, L"Interface\\" + server.iid)) << where.name;
}

void ExpectUnregistered(const Classes& where, const ServerRegistration& server) {
  ExpectNoKeys(where, server.keys);
  EXPECT_FALSE(Exists(where, L"TypeLib\\" + server.libid)) << where.name;
  EXPECT_FALSE(Exists(where, L"Interface\\" + server.iid)) << where.name;
}

void ExpectInstallPerUserOnlyFor(const ServerRegistration& server,
                                 const std::vector<InstallCase>& cases) {
  for (const InstallCase& c : cases) {
    SCOPED_TRACE("/i:" + Narrow(c.commandLine));
    // Each case starts with a plain /u so no machine registration remains from earlier; a failing
    // regsvr32 ends the test through ASSERT.
    ASSERT_EQ(Regsvr32(server.server, L"/u"), 0u);
    ExpectUnregistered(kMachine, server);

    // /n keeps regsvr32 from calling DllRegisterServer, so only DllInstall runs with the command
    // line.
    const std::wstring install = std::wstring(L"/n /i:") + c.commandLine;
    ASSERT_EQ(Regsvr32(server.server, install), 0u);
    ExpectRegistered(c.perUser ? kUser : kMachine, server);
    ExpectUnregistered(c.perUser ? kMachine : kUser, server);

    ASSERT_EQ(Regsvr32(server.server, L"/u " + install), 0u);
    ExpectUnregistered(kUser, server);
    ExpectUnregistered(kMachine, server);
  }
}

std::wstring DefaultValue(const Classes& where, const std::wstring& key) {
  RegKey k;
  if (k.Open(where.root, Under(key).c_str()) != ERROR_SUCCESS) return L"";
  wchar_t data[512] = {};
  // One zeroed character stays free at the end, so the string is terminated even when the stored
  // value lacks a null; a value over 511 characters fails the query and gives "".
  DWORD size = sizeof data - sizeof(wchar_t);
  if (RegQueryValueExW(k.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) !=
      ERROR_SUCCESS)
    return L"";
  return data;
}

}  // namespace registry_test
