// What a server's registration left in the registry, for tests: regsvr32 run on a server, and
// keys dumped as sets of lines that compare exactly with what the scripts should have written.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace registry_test {

// Every key as "[path]" and every string value as "path:name=data" ("@" for the default value),
// with paths relative to the dumped key.
using Entries = std::set<std::wstring>;

// The platform key under which this process's architecture registers a type library
// (TypeLib\{libid}\<version>\<lcid>\win32 or ...\win64).
inline constexpr wchar_t kTypeLibPlatform[] =
#ifdef _WIN64
    L"win64";
#else
    L"win32";
#endif

// Where a registration lands: the machine's classes or the user's.
struct Classes {
  HKEY root;
  const wchar_t* name;
};
extern const Classes kMachine;
extern const Classes kUser;

// `key` under HKLM or HKCU: Software\Classes\<key>.
std::wstring Under(const std::wstring& key);

// A Unix path as Wine sees it (drive Z:).
std::wstring WindowsPath(const std::wstring& unixPath);

// Runs "regsvr32 /s <switches> <server>"; its exit code.
DWORD Regsvr32(const std::wstring& server, const std::wstring& switches);

bool Exists(const Classes& where, const std::wstring& key);
Entries Dump(const Classes& where, const std::wstring& key);
std::string Show(const Entries& entries);
std::string Narrow(const std::wstring& text);

// One key the scripts write, with everything under it.
struct ExpectedKey {
  std::wstring key;
  Entries entries;
};

// Checks (with gtest) that every expected key holds exactly its entries, or that none exists.
void ExpectKeys(const Classes& where, const std::vector<ExpectedKey>& keys);
void ExpectNoKeys(const Classes& where, const std::vector<ExpectedKey>& keys);

// A server's registration as its tests expect it.
struct ServerRegistration {
  std::wstring server;            // the DLL, as Windows names it
  std::vector<ExpectedKey> keys;  // what its registry scripts write
  std::wstring libid;             // its type library, as "{...}"
  std::wstring libraryName;       // the library's description, its key's default value
  std::wstring lcid;              // the library's locale key ("0", "409")
  std::wstring iid;               // its dual interface, as "{...}"
  std::wstring libVersion = L"1.0";  // its type library's version key
};

// Checks that the server is registered in `where`: exactly its scripted keys, its type
// library with its name and its locale under this process's platform key, and its interface.
void ExpectRegistered(const Classes& where, const ServerRegistration& server);

// Checks that a server left nothing registered in `where`: none of its scripted keys, no type
// library and no interface.
void ExpectUnregistered(const Classes& where, const ServerRegistration& server);

// One DllInstall command line and whether it must register per user.
struct InstallCase {
  const wchar_t* commandLine;
  bool perUser;
};

// For each case, from no registration: "regsvr32 /n /i:<command line>" registers per user or
// for the machine only, and its removal leaves nothing in either.
void ExpectInstallPerUserOnlyFor(const ServerRegistration& server,
                                 const std::vector<InstallCase>& cases);

// The default value of a key under the machine's or user's classes ("" when absent).
std::wstring DefaultValue(const Classes& where, const std::wstring& key);

}  // namespace registry_test
