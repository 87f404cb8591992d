#include "module.h"

#include <oleauto.h>

#include <utility>

#include "bstr.h"
#include "com_ptr.h"
#include "module_lock.h"
#include "registrar.h"
#include "type_attributes.h"
#include "type_library.h"

// The C++ runtime linked into the DLL reserves an emergency pool for exceptions when the DLL is
// loaded (about 18 KB in the 32-bit build, 73 KB in the 64-bit one) and would keep it when the
// DLL is unloaded; this gives it back (it only frees memory).
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace activex {
namespace {

using RegisterForUser = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnregisterForUser = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

template <class F>
F OleAutFunction(const char* name) {
  HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
  return oleaut ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(oleaut, name)))
                : nullptr;
}

}  // namespace

bool IsPerUserCommandLine(const wchar_t* cmdLine) {
  if (!cmdLine) return false;
  const wchar_t kUser[] = L"user";
  for (int i = 0; i < 5; ++i) {  // the terminator counts: "users" is not "user"
    wchar_t c = cmdLine[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != kUser[i]) return false;
  }
  return true;
}

Module::Module(ModuleDescription description, std::vector<ClassEntry> classes)
    : description_(description), classes_(std::move(classes)) {
  factories_.reserve(classes_.size());
  for (const ClassEntry& entry : classes_) factories_.emplace_back(entry.create);
}

BOOL Module::DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  SetModuleInstance(instance);
  if (reason == DLL_PROCESS_DETACH) {
    const bool processEnding = reserved != nullptr;
    if (!processEnding) OnUnload();
    ReleaseModuleTypeLib(processEnding);
    if (!processEnding) __gnu_cxx::__freeres();
  }
  return TRUE;
}

HRESULT Module::GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  BeforeGetClassObject();
  if (!out) return E_POINTER;
  *out = nullptr;
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    if (InlineIsEqualGUID(clsid, *classes_[i].clsid)) return factories_[i].QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT Module::CanUnloadNow() {
  return ModuleLockCount() == 0 && !KeepsLoaded() ? S_OK : S_FALSE;
}

HRESULT Module::RegisterServer() { return UpdateRegistry(true, false); }
HRESULT Module::UnregisterServer() { return UpdateRegistry(false, false); }

HRESULT Module::Install(BOOL install, const wchar_t* cmdLine) {
  const bool perUser = IsPerUserCommandLine(cmdLine);
  if (!install) return UpdateRegistry(false, perUser);
  const HRESULT hr = UpdateRegistry(true, perUser);
  // Takes back what was written; the registration's failure stays the result.
  if (FAILED(hr)) UpdateRegistry(false, perUser);
  return hr;
}

HRESULT Module::UpdateRegistry(bool install, bool perUser) {
  ThreadLocaleScope locale(LOCALE_SYSTEM_DEFAULT);
  ClassesRootRedirect redirect;
  if (perUser) {
    if (HRESULT hr = redirect.Begin(); FAILED(hr)) return hr;
  }
  if (install) {
    if (HRESULT hr = RunScript(description_.appIdScript, {}, true); FAILED(hr)) return hr;
  }
  for (const ClassEntry& entry : classes_) {
    if (HRESULT hr = RunScript(entry.registryScript, entry.variables, install); FAILED(hr)) return hr;
  }
  if (HRESULT hr = UpdateTypeLibs(install, perUser); FAILED(hr)) return hr;
  if (!install) return RunScript(description_.appIdScript, {}, false);
  return S_OK;
}

HRESULT Module::RunScript(UINT id, const std::vector<ScriptVariable>& extra, bool install) {
  if (id == 0) return S_OK;
  std::vector<ScriptVariable> vars = {{L"MODULE", ModulePath()},
                                      {L"APPID", description_.appId ? description_.appId : L""}};
  vars.insert(vars.end(), extra.begin(), extra.end());
  return RunRegistryResource(ModuleInstance(), id, vars, install);
}

HRESULT Module::UpdateTypeLibs(bool install, bool perUser) {
  if (!description_.libid) return S_OK;
  // TYPELIB 1 always (its absence is a failure), then each further one while there are more.
  for (UINT index = 1;
       index == 1 || FindResourceW(ModuleInstance(), MAKEINTRESOURCEW(index), L"TYPELIB"); ++index) {
    if (HRESULT hr = UpdateTypeLib(index, install, perUser); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT Module::UpdateTypeLib(UINT index, bool install, bool perUser) {
  std::wstring path = EmbeddedTypeLibPath(index);
  if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
  ComPtr<ITypeLib> library;
  if (HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()); FAILED(hr)) return hr;
  const LibAttr attr(library.get());
  if (FAILED(attr.status())) return attr.status();
  // The module's own library must be the one the module declares.
  if (index == 1 && !InlineIsEqualGUID(attr->guid, *description_.libid)) return E_UNEXPECTED;

  if (install) {
    // The help folder is the module's own, and only when the library names a help file.
    Bstr helpFile;
    // The result is not looked at: a library without documentation simply has no help file.
    library->GetDocumentation(-1, nullptr, nullptr, nullptr, helpFile.put());
    const bool hasHelp = static_cast<bool>(helpFile);
    const std::wstring modulePath = ModulePath();
    std::wstring folder = modulePath.substr(0, modulePath.find_last_of(L'\\') + 1);
    OLECHAR* helpDir = hasHelp ? folder.data() : nullptr;
    if (perUser) {
      if (auto forUser = OleAutFunction<RegisterForUser>("RegisterTypeLibForUser"))
        return forUser(library.get(), path.data(), helpDir);
    }
    return RegisterTypeLib(library.get(), path.data(), helpDir);
  }

  HRESULT hr = E_FAIL;
  auto forUser = perUser ? OleAutFunction<UnregisterForUser>("UnRegisterTypeLibForUser") : nullptr;
  if (forUser)
    hr = forUser(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
  else
    hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                           attr->syskind);
  if (FAILED(hr)) {
    // A library that is not registered has nothing to remove, as with a script's missing keys;
    // this lets a failed registration be taken back past the type library step.
    Bstr registered;
    if (FAILED(QueryPathOfRegTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum,
                                     attr->lcid, registered.put())))
      return S_OK;
  }
  return hr;
}

}  // namespace activex
