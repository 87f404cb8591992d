/*
 * Applies parsed registry scripts to the registry: install writes each key tree under its root,
 * and removal walks the same trees, deleting only what the script owns. RunRegistryResource reads
 * a REGISTRY resource as text with ReadRegistryResource, RunRegistryScript parses that text with
 * the variables, and ApplyRegistryScript walks roots and keys in order, stopping at the first
 * failure. Each public entry turns an allocation failure into E_OUTOFMEMORY. ClassesRootRedirect
 * points HKEY_CLASSES_ROOT at HKCU\Software\Classes until it is destroyed, for per-user
 * registration.
 */
#include "registrar.h"

#include <new>
#include <string>

namespace activex {
namespace {

// ERROR_SUCCESS becomes S_OK; any other code is wrapped as a Win32 HRESULT.
HRESULT FromWin32(LONG r) { return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(r); }

// A key or value that is already missing; removal counts it as done.
bool Gone(LONG r) { return r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND; }

// An unlisted enum value yields a null handle.
HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::Users: return HKEY_USERS;
  }
  return nullptr;
}

// String data is written with its terminator, so "abc" gives (3 + 1) * 2 = 8 bytes.
LONG SetValue(HKEY key, const wchar_t* name, const RegistryValue& v) {
  switch (v.type) {
    case RegistryValue::Type::String:
    case RegistryValue::Type::ExpandString:
      return RegSetValueExW(key, name, 0,
                            v.type == RegistryValue::Type::String ? REG_SZ : REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(v.text.c_str()),
                            static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t)));
    case RegistryValue::Type::Dword: {
      const DWORD n = v.number;
      return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
    }
    case RegistryValue::Type::Binary:
      return RegSetValueExW(key, name, 0, REG_BINARY, v.bytes.data(),
                            static_cast<DWORD>(v.bytes.size()));
  }
  return ERROR_INVALID_PARAMETER;
}

// RegDeleteTree with a subkey name removes the key itself too.
LONG DeleteTree(HKEY parent, const std::wstring& name) {
  const LONG r = RegDeleteTreeW(parent, name.c_str());
  return Gone(r) ? ERROR_SUCCESS : r;
}

// Install order: a ForceRemove key is first deleted with its whole subtree, then created or
// opened, its default and named values set, then its subkeys written depth-first. The first
// failure ends the walk and leaves what was already written.
HRESULT WriteKey(HKEY parent, const RegistryKeyNode& node) {
  if (node.removal == RegistryRemoval::ForceRemove) {
    if (HRESULT hr = FromWin32(DeleteTree(parent, node.name)); FAILED(hr)) return hr;
  }
  winbase::RegKey key;
  if (HRESULT hr = FromWin32(key.Create(parent, node.name.c_str())); FAILED(hr)) return hr;
  if (node.hasDefault) {
    if (HRESULT hr = FromWin32(SetValue(key.get(), nullptr, node.defaultValue)); FAILED(hr))
      return hr;
  }
  for (const RegistryNamedValue& v : node.values) {
    if (HRESULT hr = FromWin32(SetValue(key.get(), v.name.c_str(), v.value)); FAILED(hr))
      return hr;
  }
  for (const RegistryKeyNode& sub : node.subkeys) {
    if (HRESULT hr = WriteKey(key.get(), sub); FAILED(hr)) return hr;
  }
  return S_OK;
}

LONG DeleteValue(HKEY key, const wchar_t* name) {
  const LONG r = RegDeleteValueW(key, name);
  return Gone(r) ? ERROR_SUCCESS : r;
}

// Removal mirrors the script: ForceRemove deletes the whole subtree; otherwise subkeys go first,
// then the listed values. A NoRemove key keeps its default value and itself. A key already missing
// counts as removed.
HRESULT RemoveKey(HKEY parent, const RegistryKeyNode& node) {
  if (node.removal == RegistryRemoval::ForceRemove) return FromWin32(DeleteTree(parent, node.name));

  winbase::RegKey key;
  if (const LONG r = key.Open(parent, node.name.c_str(), KEY_READ | KEY_WRITE); r != ERROR_SUCCESS)
    return Gone(r) ? S_OK : FromWin32(r);
  for (const RegistryKeyNode& sub : node.subkeys) {
    if (HRESULT hr = RemoveKey(key.get(), sub); FAILED(hr)) return hr;
  }
  for (const RegistryNamedValue& v : node.values) {
    if (HRESULT hr = FromWin32(DeleteValue(key.get(), v.name.c_str())); FAILED(hr)) return hr;
  }
  if (node.removal == RegistryRemoval::NoRemove) return S_OK;
  if (node.hasDefault) {
    if (HRESULT hr = FromWin32(DeleteValue(key.get(), nullptr)); FAILED(hr)) return hr;
  }
  // The key itself is deleted only when nothing is left in it, so a key that still holds entries
  // the script did not list survives.
  DWORD subkeys = 0, values = 0;
  if (HRESULT hr = FromWin32(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys,
                                              nullptr, nullptr, &values, nullptr, nullptr,
                                              nullptr, nullptr));
      FAILED(hr))
    return hr;
  // The handle is closed before RegDeleteKeyW deletes the key by name from its parent.
  key.Reset();
  if (subkeys != 0 || values != 0) return S_OK;  // still used by someone else
  const LONG r = RegDeleteKeyW(parent, node.name.c_str());
  return Gone(r) ? S_OK : FromWin32(r);
}

// Measures the length with a first call, then converts. Empty or unconvertible input gives an
// empty string rather than an error.
std::wstring Widen(const char* bytes, int size, UINT codePage) {
  if (size <= 0) return {};
  const int n = MultiByteToWideChar(codePage, 0, bytes, size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes, size, text.data(), n);
  return text;
}

}  // namespace

// The keys of each root are applied in script order. The first failed key ends the run, so an
// install or removal may stop part-way.
HRESULT ApplyRegistryScript(const RegistryScript& script, bool install) {
  try {
    for (const RegistryRootNode& root : script.roots) {
      for (const RegistryKeyNode& key : root.keys) {
        const HRESULT hr = install ? WriteKey(RootKey(root.root), key) : RemoveKey(RootKey(root.root), key);
        if (FAILED(hr)) return hr;
      }
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// A script that does not parse writes nothing: the parser's message goes to the debugger output
// and the result is E_INVALIDARG.
HRESULT RunRegistryScript(std::wstring_view text, const std::vector<ScriptVariable>& vars,
                          bool install) {
  try {
    const ParseResult parsed = ParseRegistryScript(text, vars);
    if (!parsed.ok) {
      OutputDebugStringW((L"registry script: " + parsed.error + L"\n").c_str());
      return E_INVALIDARG;
    }
    return ApplyRegistryScript(parsed.script, install);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RunRegistryResource(HMODULE module, UINT id, const std::vector<ScriptVariable>& vars,
                            bool install) {
  try {
    std::wstring text;
    if (HRESULT hr = ReadRegistryResource(module, id, text); FAILED(hr)) return hr;
    return RunRegistryScript(text, vars, install);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The encoding comes from a byte-order mark: FF FE means UTF-16LE, EF BB BF means UTF-8, and no
// mark means the ANSI code page.
HRESULT ReadRegistryResource(HMODULE module, UINT id, std::wstring& text) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
  if (!found) return HRESULT_FROM_WIN32(GetLastError());
  HGLOBAL loaded = LoadResource(module, found);  // resource memory: nothing to free
  const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (!data) return HRESULT_FROM_WIN32(GetLastError());
  const DWORD size = SizeofResource(module, found);

  try {
    text.clear();
    if (size >= 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
        static_cast<unsigned char>(data[1]) == 0xFE) {
      // An odd byte count drops the last byte: a 9-byte resource gives (9 - 2) / 2 = 3 characters.
      text.assign(reinterpret_cast<const wchar_t*>(data + 2), (size - 2) / sizeof(wchar_t));
    } else if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
               static_cast<unsigned char>(data[1]) == 0xBB &&
               static_cast<unsigned char>(data[2]) == 0xBF) {
      text = Widen(data + 3, static_cast<int>(size - 3), CP_UTF8);
    } else {
      text = Widen(data, static_cast<int>(size), CP_ACP);
    }
    // A resource may carry padding after the text.
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {
// Keeps numeric ids only, skipping string-named resources, and returns TRUE so that enumeration
// goes on.
BOOL CALLBACK CollectId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  if (IS_INTRESOURCE(name))
    reinterpret_cast<std::vector<UINT>*>(found)->push_back(
        static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
  return TRUE;
}
}  // namespace

std::vector<UINT> RegistryResourceIds(HMODULE module) {
  std::vector<UINT> ids;
  // No REGISTRY resources at all is an empty list; the result is not looked at otherwise.
  EnumResourceNamesW(module, L"REGISTRY", CollectId, reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

// A second Begin while one is active does nothing. Creates HKCU\Software\Classes if needed and
// overrides HKEY_CLASSES_ROOT for the process. If the override fails, active_ stays false, so the
// destructor leaves the mapping alone.
HRESULT ClassesRootRedirect::Begin() {
  if (active_) return S_OK;
  if (HRESULT hr = FromWin32(userClasses_.Create(HKEY_CURRENT_USER, L"Software\\Classes",
                                                 KEY_ALL_ACCESS));
      FAILED(hr))
    return hr;
  if (HRESULT hr = FromWin32(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses_.get()));
      FAILED(hr))
    return hr;
  active_ = true;
  return S_OK;
}

// Undoes only an override that Begin completed; passing null restores the default mapping.
ClassesRootRedirect::~ClassesRootRedirect() {
  // Back to the machine's classes; nothing useful can be done if this fails.
  if (active_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
}

}  // namespace activex
