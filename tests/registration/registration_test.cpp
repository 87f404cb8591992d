// The servers' registration by regsvr32, machine-wide and per user, and its removal, for every
// server of the table. What each must write is derived from the built DLL, not listed here: its
// registry scripts with the variables its class table gives them (its DllGetScriptVariables),
// and its type libraries. The registrar is the thing under test: the keys in the registry must be
// exactly the scripts' keys; and the ProgIDs, class keys, libraries and toolbox bitmaps must
// agree with what the type libraries and the DLL's resources hold. Each run (one per server, with
// that server's lock) ends with the server registered machine-wide again, the state the script
// tests rely on.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bstr.h"
#include "com_ptr.h"
#include "handles.h"
#include "module.h"
#include "registrar.h"
#include "registry_script.h"
#include "registry_snapshot.h"
#include "type_attributes.h"

namespace {

using activex::ComPtr;
using activex::GuidText;
using activex::RegistryKeyNode;
using activex::RegistryRemoval;
using namespace registry_test;

struct Server {
  const char* name;
  const wchar_t* unixPath;
  bool perUser;  // its DllInstall takes "user"
};

const Server kServers[] = {
    {"Velquist", VELQUIST_PATH, true},
    {"QuorvaneBiometric", QUORVANE_PATH, true},
    {"FingerSdkSim", FINGERSDKSIM_PATH, false},
};

// One class of the table, as its script's variables name it.
struct ClassInfo {
  std::map<std::wstring, std::wstring> vars;
  const std::wstring& operator[](const wchar_t* name) const { return vars.at(name); }
};

// What the DLL says it registers.
struct Registration {
  ServerRegistration server;               // the scripts' keys and the first type library
  std::vector<std::wstring> keptKeys;      // NoRemove keys: never removed
  std::vector<ClassInfo> classes;          // every script with a %CLSID%
  std::vector<ComPtr<ITypeLib>> libraries;  // every TYPELIB resource, in resource order
};

// A key of a script and everything under it, as registry_snapshot's Dump shows it.
void ScriptEntries(const RegistryKeyNode& node, const std::wstring& path, Entries& out) {
  out.insert(L"[" + path + L"]");
  if (node.hasDefault) out.insert(path + L":@=" + node.defaultValue.text);
  for (const auto& v : node.values) out.insert(path + L":" + v.name + L"=" + v.value.text);
  for (const auto& k : node.subkeys) ScriptEntries(k, path.empty() ? k.name : path + L"\\" + k.name, out);
}

void ExpectedKeys(const RegistryKeyNode& node, const std::wstring& path, Registration& out) {
  if (node.removal == RegistryRemoval::NoRemove) {
    out.keptKeys.push_back(path);
    for (const auto& k : node.subkeys) ExpectedKeys(k, path + L"\\" + k.name, out);
    return;
  }
  Entries entries;
  ScriptEntries(node, L"", entries);
  out.server.keys.push_back({path, entries});
}

// Reads the DLL (loaded into this process for its exports and resources).
void Read(const Server& s, HMODULE module, Registration& out) {
  const std::wstring path = WindowsPath(s.unixPath);
  const std::vector<UINT> scripts = activex::RegistryResourceIds(module);
  ASSERT_FALSE(scripts.empty());
  for (UINT id : scripts) {
    SCOPED_TRACE("registry script " + std::to_string(id));
    std::vector<activex::ScriptVariable> list;
    ASSERT_TRUE(activex::ReadScriptVariables(module, id, list)) << "DllGetScriptVariables knows every script";
    std::map<std::wstring, std::wstring> vars;
    for (const auto& v : list) vars[v.name] = v.value;
    list.push_back({L"MODULE", path});
    std::wstring text;
    ASSERT_EQ(activex::ReadRegistryResource(module, id, text), S_OK);
    const activex::ParseResult parsed = activex::ParseRegistryScript(text, list);
    ASSERT_TRUE(parsed.ok) << Narrow(parsed.error);
    for (const auto& root : parsed.script.roots)
      for (const auto& key : root.keys) ExpectedKeys(key, key.name, out);
    if (vars.count(L"CLSID")) out.classes.push_back({vars});
  }
  // Its type libraries: TYPELIB 1, 2, ... as far as they go.
  for (UINT id = 1;; ++id) {
    ComPtr<ITypeLib> lib;
    const std::wstring at = id == 1 ? path : path + L"\\" + std::to_wstring(id);
    if (FAILED(LoadTypeLibEx(at.c_str(), REGKIND_NONE, lib.put()))) break;
    out.libraries.push_back(std::move(lib));
  }
  ASSERT_FALSE(out.libraries.empty());

  // The first library: its name, locale and the first class's default interface.
  ITypeLib* first = out.libraries.front().get();
  activex::LibAttr attr(first);
  ASSERT_EQ(attr.status(), S_OK);
  wchar_t lcid[16];
  swprintf(lcid, 16, L"%lx", static_cast<unsigned long>(attr->lcid));
  activex::Bstr name, help;
  ASSERT_EQ(first->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr), S_OK);
  std::wstring iid;
  for (UINT i = 0; i < first->GetTypeInfoCount() && iid.empty(); ++i) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(first->GetTypeInfo(i, info.put()), S_OK);
    activex::TypeAttr type(info.get());
    if (type->typekind != TKIND_COCLASS) continue;
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> impl;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(ref, impl.put()), S_OK);
    activex::TypeAttr implType(impl.get());
    iid = GuidText(implType->guid);
  }
  out.server.server = path;
  out.server.libid = GuidText(attr->guid);
  out.server.libVersion =
      std::to_wstring(attr->wMajorVerNum) + L"." + std::to_wstring(attr->wMinorVerNum);
  out.server.libraryName = help ? help.get() : name.get();
  out.server.lcid = lcid;
  out.server.iid = iid;
}

class Registering : public testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    module_.Reset(LoadLibraryW(WindowsPath(GetParam().unixPath).c_str()));
    ASSERT_TRUE(module_);
    Read(GetParam(), module_.get(), expected_);
  }
  void TearDown() override {
    EXPECT_EQ(Regsvr32(expected_.server.server, L""), 0u) << "back to the machine";
    expected_.libraries.clear();
    module_.Reset();
    CoUninitialize();
  }

  // The libraries beyond the first, which ServerRegistration does not check.
  void ExpectOtherLibraries(const Classes& where, bool registered) {
    for (std::size_t i = 1; i < expected_.libraries.size(); ++i) {
      activex::LibAttr attr(expected_.libraries[i].get());
      EXPECT_EQ(Exists(where, L"TypeLib\\" + GuidText(attr->guid)), registered) << where.name;
    }
  }

  winbase::Module module_;
  Registration expected_;
};

TEST_P(Registering, ForTheMachineAndBack) {
  const ServerRegistration& server = expected_.server;
  ASSERT_EQ(Regsvr32(server.server, L"/u"), 0u);
  ExpectUnregistered(kMachine, server);
  ExpectOtherLibraries(kMachine, false);

  ASSERT_EQ(Regsvr32(server.server, L""), 0u);
  ExpectRegistered(kMachine, server);
  ExpectOtherLibraries(kMachine, true);
  ExpectUnregistered(kUser, server);

  // Each class as the type libraries and the DLL's resources describe it.
  for (const ClassInfo& c : expected_.classes) {
    SCOPED_TRACE(Narrow(c[L"CLSID"]));
    const std::wstring key = L"CLSID\\" + c[L"CLSID"];
    // The version-independent ProgID leads to the class, through CurVer to the versioned one.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(c[L"VIPROGID"].c_str(), &clsid), S_OK);
    EXPECT_EQ(GuidText(clsid), c[L"CLSID"]);
    wchar_t* current = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(clsid, &current), S_OK);
    EXPECT_EQ(std::wstring(current), c[L"PROGID"]);
    CoTaskMemFree(current);
    EXPECT_EQ(DefaultValue(kMachine, c[L"VIPROGID"] + L"\\CurVer"), c[L"PROGID"]);
    EXPECT_EQ(DefaultValue(kMachine, key + L"\\InprocServer32"), server.server);

    // Its library is the one of the DLL's that holds the class.
    ComPtr<ITypeInfo> info;
    ITypeLib* holder = nullptr;
    for (const auto& lib : expected_.libraries)
      if (!holder && SUCCEEDED(lib->GetTypeInfoOfGuid(clsid, info.put()))) holder = lib.get();
    ASSERT_NE(holder, nullptr) << "the class is in one of the DLL's type libraries";
    activex::LibAttr attr(holder);
    EXPECT_EQ(DefaultValue(kMachine, key + L"\\TypeLib"), GuidText(attr->guid));

    // A control says so, and its toolbox bitmap is one of the DLL's bitmaps.
    activex::TypeAttr type(info.get());
    const bool control = type->wTypeFlags & TYPEFLAG_FCONTROL;
    EXPECT_EQ(Exists(kMachine, key + L"\\Control"), control);
    if (control) {
      const std::wstring bitmap = DefaultValue(kMachine, key + L"\\ToolboxBitmap32");
      const std::wstring prefix = server.server + L", ";
      ASSERT_EQ(bitmap.substr(0, prefix.size()), prefix);
      const int id = std::stoi(bitmap.substr(prefix.size()));
      EXPECT_NE(FindResourceW(module_.get(), MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2) /* RT_BITMAP */), nullptr);
    }
  }

  ASSERT_EQ(Regsvr32(server.server, L"/u"), 0u);
  ExpectUnregistered(kMachine, server);
  ExpectOtherLibraries(kMachine, false);
  for (const std::wstring& kept : expected_.keptKeys) EXPECT_TRUE(Exists(kMachine, kept)) << "never removed";
}

TEST_P(Registering, PerUserOnlyForTheWholeWordUser) {
  if (!GetParam().perUser) GTEST_SKIP() << "registers for the machine only";
  ExpectInstallPerUserOnlyFor(expected_.server, {{L"user", true}, {L"USER", true}, {L"UsEr", true},
                                                 {L"users", false}, {L"use", false}});
}

INSTANTIATE_TEST_SUITE_P(Servers, Registering, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<Server>& info) { return std::string(info.param.name); });

}  // namespace
