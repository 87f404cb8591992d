// Reads a built COM server and writes what its installer, its download package and its
// reference need, so that nothing about its registration is typed a second time:
//
//   harvest registry DLL FOLDER_PROPERTY FILE_ID OUT.wxi
//       The registry values the server's registration writes, as WiX RegistryValue elements:
//       every REGISTRY resource of the DLL (its registry scripts, run through the project's own
//       parser with %MODULE% = the installed file [#FILE_ID] and the variables the DLL's own
//       registrar gives the script, which its export DllGetScriptVariables hands out: the
//       identities of its class table), then the library's key as the platform's type-library
//       registration writes it (its help folder, the module's folder, is [FOLDER_PROPERTY]).
//   harvest interfaces DLL OUT.wxi
//       The other keys type-library registration writes: the Interface keys. They name no file,
//       so that the x86 and the x64 installer can write the same values in the 32-bit registry
//       view (registering a 64-bit type library writes them into both views, so that 32-bit
//       clients marshal the interfaces too).
//
//   Both registry commands run the DLL's own DllRegisterServer with HKEY_CLASSES_ROOT redirected
//   to a scratch key (Capture below) and read what it wrote: the type library's keys are taken
//   from there, not modelled, and every value the scripts' rows give must be there, and nothing
//   else, so a registry script the harvest reads differently from the DLL's registrar stops the
//   build.
//   harvest info DLL OUT.txt
//       version=a.b.c.d (the version block's file version), libid=..., libversion=major.minor
//       and lcid=... (the type library's, the locale in hex), appid=... and one "class={CLSID} ProgID" line per class
//       of the class table (the identities the DLL gives its registry scripts; the ProgID
//       version-independent), one "control=Name {CLSID}" line per control class of the type
//       library, one "type=kind Name" line per type the library holds (kind: enum, record,
//       module, interface, dispatch, coclass, alias or union) and one "interface=Name {IID}"
//       line per interface and dispinterface among them, and one
//       "string.Name=value" line per text of the version block's US English table that says
//       who made the DLL and what it is (CompanyName, LegalCopyright, ProductName, ...).
//   harvest reference DLL OUT.md
//       The type library as Markdown tables: classes, interfaces, members with DISPIDs, kinds,
//       parameter and result types and help strings, as a script sees them through IDispatch,
//       and the values of its enumerations.
//
// Runs under Wine at build time. Exits 0 on success, 1 with a message on stderr otherwise.
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bstr.h"
#include "com_ptr.h"
#include "module.h"
#include "handles.h"
#include "registrar.h"
#include "registry_script.h"
#include "type_attributes.h"

namespace {

using activex::Bstr;
using activex::ComPtr;
using activex::FuncDesc;
using activex::LibAttr;
using activex::RegistryKeyNode;
using activex::RegistryRemoval;
using activex::RegistryValue;
using activex::TypeAttr;
using activex::VarDesc;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    char text[160];
    std::snprintf(text, sizeof text, "%s failed: 0x%08lX", what, static_cast<unsigned long>(hr));
    throw Failure(text);
  }
}

using activex::GuidText;

// Writes `text` as UTF-8 into the file `path`, made anew. Each output is put together first and
// written once, so a run that fails part-way leaves no half-written file.
void WriteText(const wchar_t* path, const std::wstring& text) {
  const std::string bytes = Narrow(text);
  const winbase::File file(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw Failure("cannot write " + Narrow(path));
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    throw Failure("write failed");
  }
}

// --- type library access ---------------------------------------------------------------------

ComPtr<ITypeLib> LoadLibraryOf(const wchar_t* dll) {
  ComPtr<ITypeLib> lib;
  Check(LoadTypeLibEx(dll, REGKIND_NONE, lib.put()), "LoadTypeLibEx");
  return lib;
}

struct Doc {
  std::wstring name, help;
};

Doc LibDoc(ITypeLib* lib, INT index) {
  Bstr name, help;
  Check(lib->GetDocumentation(index, name.put(), help.put(), nullptr, nullptr), "GetDocumentation");
  return {name ? name.get() : L"", help ? help.get() : L""};
}

Doc MemberDoc(ITypeInfo* info, MEMBERID id) {
  Bstr name, help;
  Check(info->GetDocumentation(id, name.put(), help.put(), nullptr, nullptr), "GetDocumentation");
  return {name ? name.get() : L"", help ? help.get() : L""};
}

// --- registry values -------------------------------------------------------------------------

// One row of the installer's registry table. Name "*" with no value: the key is created at
// install and removed whole at uninstall.
struct Row {
  std::wstring root, key, name;
  std::wstring type;  // string or integer; empty for a "*" row
  std::wstring value;
};

// Stand for the installed file and its folder until the text is escaped.
const wchar_t kModuleMark = L'\xE000';
const wchar_t kFolderMark = L'\xE001';

struct Installed {
  std::wstring folder, file;  // the folder's property, the file's key
};

// Text for a formatted column: brackets and braces are the installer's syntax, so they are
// written as escapes; the mark of the module becomes the file's installed path.
std::wstring Formatted(const std::wstring& text, const Installed& at) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'[') out += L"[\\[]";
    else if (c == L']') out += L"[\\]]";
    else if (c == kModuleMark) out += L"[#" + at.file + L"]";
    else if (c == kFolderMark) out += L"[" + at.folder + L"]";
    else out += c;
  }
  return out;
}

std::wstring Xml(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// wixl writes text and numbers right, but expandable text and bytes as plain text, and an empty
// text would be no value at all: such values are refused rather than installed wrongly.
Row ValueRow(const std::wstring& root, const std::wstring& key, const std::wstring& name,
             const RegistryValue& v) {
  const std::string where = Narrow(key + L" " + (name.empty() ? L"(default)" : name));
  switch (v.type) {
    case RegistryValue::Type::String:
      if (v.text.empty()) throw Failure("an empty text value cannot be installed: " + where);
      return {root, key, name, L"string", v.text};
    case RegistryValue::Type::Dword: return {root, key, name, L"integer", std::to_wstring(v.number)};
    case RegistryValue::Type::ExpandString:
    case RegistryValue::Type::Binary: break;
  }
  throw Failure("an expandable text or byte value cannot be installed: " + where);
}

// A key of a registry script as installer rows. The installer removes at uninstall every value it
// wrote and then every key left empty, which is what the registrar does for a plain key. A
// ForceRemove key, and a key with nothing in it (which would otherwise not be written at all),
// gets a "*" row: created at install, removed whole at uninstall. Not expressible here: the
// registrar's deletion of a ForceRemove key before writing it (an install over stale keys keeps
// them).
void WalkKey(const std::wstring& root, const std::wstring& parent, const RegistryKeyNode& node,
             std::vector<Row>& rows) {
  const std::wstring path = parent.empty() ? node.name : parent + L"\\" + node.name;
  const bool empty = !node.hasDefault && node.values.empty() && node.subkeys.empty();
  if (node.removal == RegistryRemoval::NoRemove) {
    // The installer removes every value it wrote; a kept key's own values would not be kept.
    if (node.hasDefault || !node.values.empty())
      throw Failure("a NoRemove key with values of its own: " + Narrow(path));
  } else if (node.removal == RegistryRemoval::ForceRemove || empty) {
    rows.push_back({root, path, L"*", L"", L""});
  }
  if (node.hasDefault) rows.push_back(ValueRow(root, path, L"", node.defaultValue));
  for (const auto& v : node.values) rows.push_back(ValueRow(root, path, v.name, v.value));
  for (const auto& k : node.subkeys) WalkKey(root, path, k, rows);
}

std::wstring RootName(activex::RegistryRoot root) {
  switch (root) {
    case activex::RegistryRoot::ClassesRoot: return L"HKCR";
    case activex::RegistryRoot::CurrentUser: return L"HKCU";
    case activex::RegistryRoot::LocalMachine: return L"HKLM";
    case activex::RegistryRoot::Users: return L"HKU";
  }
  throw Failure("unknown root");
}

// The variables the DLL's registrar gives script `id` besides %MODULE%.
std::vector<activex::ScriptVariable> ScriptVariables(HMODULE module, UINT id) {
  std::vector<activex::ScriptVariable> vars;
  if (!activex::ReadScriptVariables(module, id, vars))
    throw Failure("the DLL gives no variables for registry script " + std::to_string(id) +
                  " (DllGetScriptVariables)");
  return vars;
}

// The registry scripts, in resource order (the registrar runs the AppID script, then the
// classes in table order; the resource identifiers follow that order).
void ScriptRows(HMODULE module, std::vector<Row>& rows) {
  const std::vector<UINT> ids = activex::RegistryResourceIds(module);
  if (ids.empty()) throw Failure("no REGISTRY resources in the DLL");
  for (UINT id : ids) {
    std::vector<activex::ScriptVariable> vars = ScriptVariables(module, id);
    vars.push_back({L"MODULE", std::wstring(1, kModuleMark)});
    std::wstring text;
    Check(activex::ReadRegistryResource(module, id, text), "reading a REGISTRY resource");
    auto parsed = activex::ParseRegistryScript(text, vars);
    if (!parsed.ok)
      throw Failure("registry script " + std::to_string(id) + ": " + Narrow(parsed.error));
    for (const auto& root : parsed.script.roots)
      for (const auto& key : root.keys) WalkKey(RootName(root.root), L"", key, rows);
  }
}

// --- what registration writes ----------------------------------------------------------------

// A key with its values and subkeys as read from the registry, in the registry's order.
struct CapturedKey {
  std::wstring name;
  std::vector<std::pair<std::wstring, RegistryValue>> values;  // name "" is the default value
  std::vector<CapturedKey> subkeys;
};

CapturedKey ReadKey(HKEY parent, const std::wstring& name) {
  winbase::RegKey key;
  if (key.Open(parent, name.c_str()) != ERROR_SUCCESS) throw Failure("cannot read " + Narrow(name));
  CapturedKey out{name, {}, {}};
  for (DWORD i = 0;; ++i) {
    wchar_t valueName[16384];
    DWORD nameLength = 16384, type = 0, size = 0;
    LONG r = RegEnumValueW(key.get(), i, valueName, &nameLength, nullptr, &type, nullptr, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) throw Failure("cannot read the values of " + Narrow(name));
    std::vector<BYTE> data(size + sizeof(wchar_t));
    nameLength = 16384;
    if (RegEnumValueW(key.get(), i, valueName, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
      throw Failure("cannot read the values of " + Narrow(name));
    RegistryValue v;
    if (type == REG_SZ) {
      v.text.assign(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
      v.text = v.text.substr(0, v.text.find(L'\0'));
    } else if (type == REG_DWORD && size == sizeof(DWORD)) {
      v.type = RegistryValue::Type::Dword;
      std::memcpy(&v.number, data.data(), sizeof(DWORD));
    } else {
      v.type = RegistryValue::Type::Binary;  // refused when it becomes a row
    }
    out.values.push_back({valueName, v});
  }
  for (DWORD i = 0;; ++i) {
    wchar_t subName[256];
    DWORD length = 256;
    LONG r = RegEnumKeyExW(key.get(), i, subName, &length, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) throw Failure("cannot read the subkeys of " + Narrow(name));
    out.subkeys.push_back(ReadKey(key.get(), subName));
  }
  return out;
}

const CapturedKey* Find(const CapturedKey& key, const std::wstring& name) {
  for (const auto& k : key.subkeys)
    if (CompareStringOrdinal(k.name.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return &k;
  return nullptr;
}

// The keys the DLL's DllRegisterServer writes under HKEY_CLASSES_ROOT, with the DLL's path and
// folder in the values replaced by the marks of the installed file and folder. The registration
// runs with HKEY_CLASSES_ROOT pointed at a scratch key of the user's (RegOverridePredefKey, the
// same redirection the servers' per-user registration uses), so the machine's classes are not
// touched. Measured under Wine 8: the registrar's keys and the type library's keys land in the
// scratch key; only the 64-bit RegisterTypeLib's second copy of the Interface keys, which it
// writes into the 32-bit view with KEY_WOW64_32KEY, bypasses the redirection and lands in the
// machine's 32-bit classes: harmless here (the harvest's Wine prefix is its own, made for the
// packaging) and not needed, as that copy holds the same values as the captured one.
CapturedKey Capture(HMODULE module, const std::wstring& dllPath) {
  using Register = HRESULT(WINAPI*)();
  auto registerServer =
      reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
  if (!registerServer) throw Failure("the DLL does not export DllRegisterServer");
  const wchar_t kScratch[] = L"Software\\HarvestCapture";
  RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);  // the result is not looked at: usually no such key
  winbase::RegKey scratch;
  if (scratch.Create(HKEY_CURRENT_USER, kScratch, KEY_ALL_ACCESS) != ERROR_SUCCESS)
    throw Failure("cannot make the scratch key");
  if (RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch.get()) != ERROR_SUCCESS)
    throw Failure("cannot redirect HKEY_CLASSES_ROOT");
  const HRESULT hr = registerServer();
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  Check(hr, "DllRegisterServer");
  CapturedKey root = ReadKey(HKEY_CURRENT_USER, kScratch);
  scratch.Reset();
  RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);  // the result is not looked at: a leftover is harmless

  const std::wstring folder = dllPath.substr(0, dllPath.find_last_of(L'\\'));
  auto mark = [&](CapturedKey& key, auto& self) -> void {
    for (auto& [name, value] : key.values) {
      for (std::size_t at; (at = value.text.find(dllPath)) != std::wstring::npos;)
        value.text.replace(at, dllPath.size(), std::wstring(1, kModuleMark));
      for (std::size_t at; (at = value.text.find(folder)) != std::wstring::npos;)
        value.text.replace(at, folder.size(), std::wstring(1, kFolderMark));
    }
    for (auto& sub : key.subkeys) self(sub, self);
  };
  mark(root, mark);
  return root;
}

// The rows of a captured key and what lies under it, the key written as `path`: its values in
// the registry's order, then its subkeys; a key with nothing in it gets a "*" row, as in WalkKey.
void CapturedRows(const CapturedKey& key, const std::wstring& path, std::vector<Row>& rows) {
  if (key.values.empty() && key.subkeys.empty()) rows.push_back({L"HKCR", path, L"*", L"", L""});
  for (const auto& [name, value] : key.values) rows.push_back(ValueRow(L"HKCR", path, name, value));
  for (const auto& sub : key.subkeys) CapturedRows(sub, path + L"\\" + sub.name, rows);
}

// The library's key, as registration wrote it.
void TypeLibRows(ITypeLib* lib, const CapturedKey& captured, std::vector<Row>& rows) {
  LibAttr attr(lib);
  Check(attr.status(), "GetLibAttr");
  const std::wstring libid = GuidText(attr->guid);
  const CapturedKey* libraries = Find(captured, L"TypeLib");
  const CapturedKey* key = libraries ? Find(*libraries, libid) : nullptr;
  if (!key) throw Failure("registration wrote no key for the type library " + Narrow(libid));
  CapturedRows(*key, L"TypeLib\\" + libid, rows);
}

// Every Interface key registration wrote, in the type library's order of the interfaces.
void InterfaceRows(ITypeLib* lib, const CapturedKey& captured, std::vector<Row>& rows) {
  const CapturedKey* interfaces = Find(captured, L"Interface");
  if (!interfaces) return;
  std::vector<std::pair<UINT, const CapturedKey*>> ordered;
  for (const auto& key : interfaces->subkeys) {
    IID iid{};
    ComPtr<ITypeInfo> info;
    if (FAILED(IIDFromString(key.name.c_str(), &iid)) || FAILED(lib->GetTypeInfoOfGuid(iid, info.put())))
      throw Failure("registration wrote an interface the type library does not hold: " + Narrow(key.name));
    UINT index = 0;
    ComPtr<ITypeLib> owner;
    Check(info->GetContainingTypeLib(owner.put(), &index), "GetContainingTypeLib");
    ordered.push_back({index, &key});
  }
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [index, key] : ordered) CapturedRows(*key, L"Interface\\" + key->name, rows);
}

// Every value the rows name, compared with what registration wrote, and every value registration
// wrote under the HKCR keys the rows leave out of `others` (those are the type library's, taken
// whole from the capture): the harvest's reading of the scripts must be the registrar's.
void CheckAgainstCapture(const std::vector<Row>& rows, const CapturedKey& captured,
                         const std::vector<std::wstring>& others) {
  auto lower = [](std::wstring s) {
    CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
  };
  std::vector<std::wstring> seen;
  for (const Row& r : rows) {
    if (r.root != L"HKCR") throw Failure("only HKCR scripts can be compared with a registration");
    if (r.name == L"*") continue;
    const CapturedKey* key = &captured;
    for (std::size_t at = 0; key;) {
      const std::size_t end = r.key.find(L'\\', at);
      key = Find(*key, r.key.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
      if (end == std::wstring::npos) break;
      at = end + 1;
    }
    const RegistryValue* value = nullptr;
    if (key)
      for (const auto& [name, v] : key->values)
        if (lower(name) == lower(r.name)) value = &v;
    const std::wstring text = !value ? L"" : value->type == RegistryValue::Type::Dword
                                                 ? std::to_wstring(value->number) : value->text;
    if (!value || text != r.value)
      throw Failure("registration did not write " + Narrow(r.key + L" " + r.name + L" = " + r.value));
    seen.push_back(lower(r.key + L"\\" + r.name));
  }
  auto walk = [&](const CapturedKey& key, const std::wstring& path, auto& self) -> void {
    for (const auto& [name, v] : key.values)
      if (std::find(seen.begin(), seen.end(), lower(path + L"\\" + name)) == seen.end())
        throw Failure("registration wrote a value no script row has: " + Narrow(path + L" " + name));
    for (const auto& sub : key.subkeys) self(sub, path.empty() ? sub.name : path + L"\\" + sub.name, self);
  };
  for (const auto& top : captured.subkeys) {
    bool other = false;
    for (const auto& o : others) other = other || lower(top.name) == lower(o);
    if (!other) walk(top, top.name, walk);
  }
}

void WriteRows(const Installed& at, const std::vector<Row>& rows, const wchar_t* outPath,
               const std::wstring& what) {
  std::wstring out;
  out += (L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
  out += (L"<!-- Made by the harvest tool from " + Xml(at.file) + L"'s " + what +
          L"; not edited by hand. -->\n<Include>\n");
  for (const Row& r : rows) {
    out += (L"  <RegistryValue Root=\"" + r.root + L"\" Key=\"" + Xml(Formatted(r.key, at)) + L"\"");
    if (!r.name.empty()) out += (L" Name=\"" + Xml(Formatted(r.name, at)) + L"\"");
    out += (L" Type=\"" + (r.type.empty() ? std::wstring(L"string") : r.type) + L"\" Value=\"" +
            Xml(Formatted(r.value, at)) + L"\"");
    out += (L"/>\n");
  }
  out += (L"</Include>\n");
  WriteText(outPath, out);
}

// The DLL, loaded to run its code (its exports), for as long as the owner lives.
winbase::Module LoadDll(const wchar_t* dll) {
  winbase::Module module(LoadLibraryExW(dll, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!module) throw Failure("cannot load " + Narrow(dll));
  return module;
}

// A loaded module's path as the module itself sees it, the one its registration writes.
std::wstring ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw Failure("GetModuleFileName failed");
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

void WriteRegistry(const wchar_t* dll, const Installed& at, const wchar_t* outPath) {
  const winbase::Module loaded = LoadDll(dll);
  std::vector<Row> rows;
  ScriptRows(loaded.get(), rows);
  const CapturedKey captured = Capture(loaded.get(), ModulePath(loaded.get()));
  CheckAgainstCapture(rows, captured, {L"TypeLib", L"Interface"});
  const ComPtr<ITypeLib> lib = LoadLibraryOf(dll);
  TypeLibRows(lib.get(), captured, rows);
  WriteRows(at, rows, outPath, L"registry scripts and type library");
}

void WriteInterfaces(const wchar_t* dll, const wchar_t* outPath) {
  const winbase::Module loaded = LoadDll(dll);
  const CapturedKey captured = Capture(loaded.get(), ModulePath(loaded.get()));
  std::vector<Row> rows;
  InterfaceRows(LoadLibraryOf(dll).get(), captured, rows);
  if (rows.empty()) throw Failure("registration wrote no Interface keys for " + Narrow(dll));
  const std::wstring path = dll;
  WriteRows({L"", path.substr(path.find_last_of(L"\\/:") + 1)}, rows, outPath, L"type library");
}

// --- version and controls ------------------------------------------------------------------

std::vector<BYTE> VersionBlock(const wchar_t* dll) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(dll, &ignored);
  if (size == 0) throw Failure("no version block in " + Narrow(dll));
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(dll, 0, size, block.data())) throw Failure("GetFileVersionInfo failed");
  return block;
}

std::wstring FileVersion(const wchar_t* dll) {
  std::vector<BYTE> block = VersionBlock(dll);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
    throw Failure("no fixed file information");
  return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
         std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
         std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}

// The texts of the version block's US English, Unicode table (040904B0) an integrator sees in
// the file's properties; a missing one is left out.
std::wstring VersionStrings(const wchar_t* dll) {
  std::vector<BYTE> block = VersionBlock(dll);
  std::wstring lines;
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
                              L"ProductName", L"ProductVersion"}) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value)
      lines += L"string." + std::wstring(name) + L"=" + value + L"\n";
  }
  return lines;
}

void WriteInfo(const wchar_t* dll, const wchar_t* outPath) {
  ComPtr<ITypeLib> lib = LoadLibraryOf(dll);
  std::wstring out;
  out += (L"version=" + FileVersion(dll) + L"\n");
  out += (VersionStrings(dll));
  {
    LibAttr attr(lib.get());
    Check(attr.status(), "GetLibAttr");
    out += (L"libid=" + GuidText(attr->guid) + L"\n");
    out += (L"libversion=" + std::to_wstring(attr->wMajorVerNum) + L"." +
            std::to_wstring(attr->wMinorVerNum) + L"\n");
    wchar_t lcid[16];
    std::swprintf(lcid, 16, L"%lx", static_cast<unsigned long>(attr->lcid));
    out += (L"lcid=" + std::wstring(lcid) + L"\n");
  }
  {
    // What the class table gives the registry scripts: the AppID, each class and its ProgID.
    const winbase::Module loaded = LoadDll(dll);
    std::wstring appId, classes;
    for (UINT id : activex::RegistryResourceIds(loaded.get())) {
      std::wstring clsid, progId;
      for (const auto& v : ScriptVariables(loaded.get(), id)) {
        if (v.name == L"APPID") appId = v.value;
        if (v.name == L"CLSID") clsid = v.value;
        if (v.name == L"VIPROGID") progId = v.value;
      }
      if (!clsid.empty()) classes += L"class=" + clsid + L" " + progId + L"\n";
    }
    if (!appId.empty()) out += (L"appid=" + appId + L"\n");
    out += (classes);
  }
  for (UINT i = 0, n = lib->GetTypeInfoCount(); i < n; ++i) {
    ComPtr<ITypeInfo> info;
    Check(lib->GetTypeInfo(i, info.put()), "GetTypeInfo");
    TypeAttr type(info.get());
    Check(type.status(), "GetTypeAttr");
    const std::wstring name = LibDoc(lib.get(), static_cast<INT>(i)).name;
    static const wchar_t* const kKinds[] = {L"enum",     L"record",   L"module", L"interface",
                                            L"dispatch", L"coclass",  L"alias",  L"union"};
    const unsigned kind = static_cast<unsigned>(type->typekind);
    out += (L"type=" + std::wstring(kind < 8 ? kKinds[kind] : L"other") + L" " + name + L"\n");
    if (type->typekind == TKIND_COCLASS && (type->wTypeFlags & TYPEFLAG_FCONTROL))
      out += (L"control=" + name + L" " + GuidText(type->guid) + L"\n");
    if (type->typekind == TKIND_DISPATCH || type->typekind == TKIND_INTERFACE)
      out += (L"interface=" + name + L" " + GuidText(type->guid) + L"\n");
  }
  WriteText(outPath, out);
}

// --- reference -------------------------------------------------------------------------------

std::wstring TypeName(ITypeInfo* info, const TYPEDESC& t) {
  switch (t.vt) {
    case VT_PTR: return TypeName(info, *t.lptdesc) + L"*";
    case VT_SAFEARRAY: return L"SAFEARRAY(" + TypeName(info, *t.lptdesc) + L")";
    case VT_USERDEFINED: {
      ComPtr<ITypeInfo> ref;
      Check(info->GetRefTypeInfo(t.hreftype, ref.put()), "GetRefTypeInfo");
      return MemberDoc(ref.get(), MEMBERID_NIL).name;
    }
    case VT_VOID: return L"void";
    case VT_HRESULT: return L"HRESULT";
    case VT_I1: return L"char";
    case VT_UI1: return L"unsigned char";
    case VT_I2: return L"short";
    case VT_UI2: return L"unsigned short";
    case VT_I4: return L"long";
    case VT_UI4: return L"unsigned long";
    case VT_INT: return L"int";
    case VT_UINT: return L"unsigned int";
    case VT_R4: return L"float";
    case VT_R8: return L"double";
    case VT_BOOL: return L"VARIANT_BOOL";
    case VT_BSTR: return L"BSTR";
    case VT_VARIANT: return L"VARIANT";
    case VT_DISPATCH: return L"IDispatch*";
    case VT_UNKNOWN: return L"IUnknown*";
    case VT_DATE: return L"DATE";
    case VT_CY: return L"CURRENCY";
    default: return L"VT " + std::to_wstring(t.vt);
  }
}

std::wstring KindName(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_FUNC: return L"method";
    case INVOKE_PROPERTYGET: return L"property get";
    case INVOKE_PROPERTYPUT: return L"property put";
    case INVOKE_PROPERTYPUTREF: return L"property put by reference";
  }
  return L"?";
}

std::wstring Cell(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) out += (c == L'|') ? std::wstring(L"\\|") : std::wstring(1, c);
  return out.empty() ? L"-" : out;
}

// The members as IDispatch serves them: a dual interface through its dispatch view, where the
// retval parameter is the result. The IUnknown and IDispatch members are left out.
void WriteMembers(ITypeInfo* info, std::wstring& out) {
  TypeAttr type(info);
  Check(type.status(), "GetTypeAttr");
  out += (L"| DISPID | Member | Kind | Parameters | Result | Help string |\n");
  out += (L"|---|---|---|---|---|---|\n");
  for (UINT f = 0; f < type->cFuncs; ++f) {
    FuncDesc func(info, f);
    Check(func.status(), "GetFuncDesc");
    if (func->wFuncFlags & FUNCFLAG_FRESTRICTED) continue;
    std::vector<Bstr> names(static_cast<std::size_t>(func->cParams) + 1);
    std::vector<BSTR> raw(names.size(), nullptr);
    UINT got = 0;
    Check(info->GetNames(func->memid, raw.data(), static_cast<UINT>(raw.size()), &got), "GetNames");
    for (UINT k = 0; k < got; ++k) *names[k].put() = raw[k];  // the Bstrs own them from here
    std::wstring params;
    for (SHORT p = 0; p < func->cParams; ++p) {
      const ELEMDESC& e = func->lprgelemdescParam[p];
      std::wstring dir;
      const USHORT flags = e.paramdesc.wParamFlags;
      if (flags & PARAMFLAG_FIN) dir += L"in";
      if (flags & PARAMFLAG_FOUT) dir += dir.empty() ? L"out" : L", out";
      if (flags & PARAMFLAG_FRETVAL) dir += L", retval";
      if (!params.empty()) params += L"; ";
      const std::wstring pname =
          static_cast<UINT>(p) + 1 < got ? std::wstring(names[p + 1].get()) : L"value";
      params += (dir.empty() ? L"" : L"[" + dir + L"] ") + TypeName(info, e.tdesc) + L" " + pname;
    }
    const Doc doc = MemberDoc(info, func->memid);
    out += (L"| " + std::to_wstring(func->memid) + L" | " + Cell(names[0].get() ? names[0].get() : L"") +
            L" | " + KindName(func->invkind) + L" | " + Cell(params) + L" | " +
            Cell(TypeName(info, func->elemdescFunc.tdesc)) + L" | " + Cell(doc.help) + L" |\n");
  }
}

void WriteReference(const wchar_t* dll, const wchar_t* outPath) {
  ComPtr<ITypeLib> lib = LoadLibraryOf(dll);
  std::wstring out;
  {
    LibAttr attr(lib.get());
    Check(attr.status(), "GetLibAttr");
    const Doc doc = LibDoc(lib.get(), -1);
    out += (L"<!-- Made by the harvest tool from the type library; not edited by hand. -->\n");
    out += (L"## Type library " + doc.name + L"\n\n");
    out += (L"- identifier " + GuidText(attr->guid) + L", version " + std::to_wstring(attr->wMajorVerNum) +
            L"." + std::to_wstring(attr->wMinorVerNum) + L", help string \"" + doc.help + L"\"\n");
  }
  for (UINT i = 0, n = lib->GetTypeInfoCount(); i < n; ++i) {
    ComPtr<ITypeInfo> info;
    Check(lib->GetTypeInfo(i, info.put()), "GetTypeInfo");
    TypeAttr type(info.get());
    Check(type.status(), "GetTypeAttr");
    const Doc doc = LibDoc(lib.get(), static_cast<INT>(i));
    if (type->typekind == TKIND_COCLASS) {
      out += (L"\n### Class " + doc.name + L"\n\n- class identifier " + GuidText(type->guid) +
              L", help string \"" + doc.help + L"\"" +
              ((type->wTypeFlags & TYPEFLAG_FCONTROL) ? L", a control" : L"") + L"\n");
      for (UINT k = 0; k < type->cImplTypes; ++k) {
        HREFTYPE ref = 0;
        INT flags = 0;
        Check(info->GetRefTypeOfImplType(k, &ref), "GetRefTypeOfImplType");
        Check(info->GetImplTypeFlags(k, &flags), "GetImplTypeFlags");
        ComPtr<ITypeInfo> impl;
        Check(info->GetRefTypeInfo(ref, impl.put()), "GetRefTypeInfo");
        std::wstring role = (flags & IMPLTYPEFLAG_FSOURCE) ? L"events" : L"interface";
        if (flags & IMPLTYPEFLAG_FDEFAULT) role = L"default " + role;
        out += (L"- " + role + L": " + MemberDoc(impl.get(), MEMBERID_NIL).name + L"\n");
      }
    } else if (type->typekind == TKIND_ENUM) {
      out += (L"\n### Enumeration " + doc.name + L"\n\n- help string \"" + doc.help + L"\"\n\n");
      out += (L"| Value | Name | Help string |\n|---|---|---|\n");
      for (UINT v = 0; v < type->cVars; ++v) {
        VarDesc var(info.get(), v);
        Check(var.status(), "GetVarDesc");
        VARIANT value;
        VariantInit(&value);
        Check(VariantChangeType(&value, var->lpvarValue, 0, VT_I4), "VariantChangeType");
        const Doc item = MemberDoc(info.get(), var->memid);
        out += (L"| " + std::to_wstring(value.lVal) + L" | " + Cell(item.name) + L" | " +
                Cell(item.help) + L" |\n");
      }
    } else if (type->typekind == TKIND_DISPATCH) {
      const bool dual = type->wTypeFlags & TYPEFLAG_FDUAL;
      out += (L"\n### " + std::wstring(dual ? L"Dual interface " : L"Event interface (dispinterface) ") +
              doc.name + L"\n\n- interface identifier " + GuidText(type->guid) + L", help string \"" +
              doc.help + L"\"\n\n");
      WriteMembers(info.get(), out);
    }
  }
  WriteText(outPath, out);
}

int Usage() {
  std::fputs("usage: harvest registry DLL FOLDER_PROPERTY FILE_ID OUT.wxi\n"
             "       harvest interfaces DLL OUT.wxi\n"
             "       harvest info DLL OUT.txt\n"
             "       harvest reference DLL OUT.md\n",
             stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return Usage();
  const std::wstring mode = argv[1];
  // Reading type libraries and registering the server need COM; nothing is created in the
  // apartment.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fputs("harvest: CoInitializeEx failed\n", stderr);
    return 1;
  }
  int status = 0;
  try {
    if (mode == L"registry" && argc == 6) {
      WriteRegistry(argv[2], {argv[3], argv[4]}, argv[5]);
    } else if (mode == L"interfaces") {
      WriteInterfaces(argv[2], argv[3]);
    } else if (mode == L"info") {
      WriteInfo(argv[2], argv[3]);
    } else if (mode == L"reference") {
      WriteReference(argv[2], argv[3]);
    } else {
      status = Usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "harvest: %s\n", e.what());
    status = 1;
  }
  CoUninitialize();
  return status;
}
