// The server module: its class table, the DLL entry points the server's exports forward to,
// and its registration (registry scripts, then the embedded type libraries).
//
//   const activex::ModuleDescription kDescription = {&LIBID_ThingLib, L"{...AppID...}", IDR_APPID};
//   class ThingModule : public activex::Module {
//    public:
//     ThingModule()
//         : Module(kDescription, {activex::ClassEntryOf<CThing>(IDR_THING)}) {}
//    protected:
//     void BeforeGetClassObject() override { /* the server's own work */ }
//   } module;
//
//   activex::Module& activex::ServerModule() { return module; }
//
// and links the object library activex_module_exports, whose DllMain, DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer, DllInstall and DllGetScriptVariables
// hand each call to ServerModule() (module_exports.cpp).
//
// Registration runs with the thread locale set to LOCALE_SYSTEM_DEFAULT (restored after):
// the AppID script, each class's script in table order, then the type libraries. Removal runs
// the class scripts, the type libraries, then the AppID script. Every script gets %MODULE% (the
// module's path), %APPID% and %LIBID%, a class's script its own variables too (ClassEntryOf; the
// export DllGetScriptVariables hands them to build tools). The first failure stops
// the sequence and is the result. Per-user registration (Install with "user") redirects
// HKEY_CLASSES_ROOT to HKCU\Software\Classes for the duration and registers the type library
// for the user (RegisterTypeLibForUser when oleaut32 has it). A module that declares its type
// library (ModuleDescription::libid, TYPELIB 1) registers every library it embeds: TYPELIB 1,
// then 2, 3 and on while there are more, each under its own path ("module\N" for N > 1).
// Removing a library that is not registered is no failure.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>
#include <vector>

#include "class_factory.h"
#include "object.h"
#include "registry_script.h"

namespace activex {

namespace detail {
template <class T, class = void>
struct DeclaresMiscStatus : std::false_type {};
template <class T>
struct DeclaresMiscStatus<T, std::void_t<decltype(T::kMiscStatus)>> : std::true_type {};
template <class T, class = void>
struct DeclaresProgId : std::false_type {};
template <class T>
struct DeclaresProgId<T, std::void_t<decltype(T::kProgId)>> : std::true_type {};
template <class T, class = void>
struct DeclaresToolboxBitmap : std::false_type {};
template <class T>
struct DeclaresToolboxBitmap<T, std::void_t<decltype(T::kToolboxBitmap)>> : std::true_type {};
}  // namespace detail

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as the registry writes a GUID.
std::wstring GuidText(const GUID& guid);

// The version a class's versioned ProgID carries: "<kProgId>.1".
inline constexpr wchar_t kProgIdVersion[] = L"1";

struct ClassEntry {
  const CLSID* clsid;
  CreateFunction create;                  // e.g. &activex::CreateInstance<CThing>
  UINT registryScript;                    // REGISTRY resource id; 0: the class registers nothing
  std::vector<ScriptVariable> variables;  // its script's own %NAME% values, e.g. OLEMISC
  const GUID* libid = nullptr;            // its type library when not the module's (%LIBID%)
};

// The table's row for COM class T, built from the class, so that its script holds the shape
// of its keys and none of its identities:
//   %CLSID%        T::GetObjectCLSID()
//   %VIPROGID%     T::kProgId, the version-independent ProgID; %PROGID% is "<kProgId>.1"
//   %DESCRIPTION%  T::kDescription, the ProgIDs' and the class key's text
//   %OLEMISC%      T::kMiscStatus (a control), in decimal
//   %TOOLBOXBITMAP% T::kToolboxBitmap, the BITMAP resource a container shows in its toolbox
// each when the class declares it; the module adds %LIBID% (`libid`, else its own library),
// %APPID% and %MODULE%.
template <class T>
ClassEntry ClassEntryOf(UINT registryScript, const GUID* libid = nullptr) {
  ClassEntry entry{&T::GetObjectCLSID(), &CreateInstance<T>, registryScript, {}, libid};
  entry.variables.push_back({L"CLSID", GuidText(T::GetObjectCLSID())});
  if constexpr (detail::DeclaresProgId<T>::value) {
    entry.variables.push_back({L"VIPROGID", T::kProgId});
    entry.variables.push_back({L"PROGID", std::wstring(T::kProgId) + L"." + kProgIdVersion});
    entry.variables.push_back({L"DESCRIPTION", T::kDescription});
  }
  if constexpr (detail::DeclaresMiscStatus<T>::value)
    entry.variables.push_back({L"OLEMISC", std::to_wstring(T::kMiscStatus)});
  if constexpr (detail::DeclaresToolboxBitmap<T>::value)
    entry.variables.push_back({L"TOOLBOXBITMAP", std::to_wstring(T::kToolboxBitmap)});
  return entry;
}

struct ModuleDescription {
  const GUID* libid;     // the module's type library (TYPELIB 1); null: registers no library
  const wchar_t* appId;  // "{...}", the %APPID% of every script
  UINT appIdScript;      // REGISTRY resource id of the AppID script; 0: none
};

class Module {
 public:
  Module(ModuleDescription description, std::vector<ClassEntry> classes);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  virtual ~Module() = default;

  // Stores the instance handle on every call, before anything else.
  BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved);
  // The cached class factory of a class in the table; CLASS_E_CLASSNOTAVAILABLE otherwise.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
  // S_OK when no object, no server lock and no class-factory reference is alive and the server
  // has no work of its own under way (KeepsLoaded); S_FALSE otherwise. Never waits: COM may ask
  // under the loader lock (a thread's apartment torn down at its exit).
  HRESULT CanUnloadNow();
  HRESULT RegisterServer();
  HRESULT UnregisterServer();
  // cmdLine "user" (any case, the whole text) registers per user for this call. install:
  // registers, and on failure unregisters what was written and keeps the failure; else
  // unregisters.
  HRESULT Install(BOOL install, const wchar_t* cmdLine);

  // The variables registry script `script` gets besides %MODULE%: %APPID%, %LIBID% and, for a
  // class's script, the class's own (ClassEntryOf). False when no script of the module has that
  // resource id.
  bool ScriptVariables(UINT script, std::vector<ScriptVariable>& out) const;

 protected:
  // The server's own work at the start of GetClassObject.
  virtual void BeforeGetClassObject() {}
  // Whether work of the server's own (a thread running its code, say) still needs the DLL
  // beyond its objects. Must answer at once and never wait, stop or join anything.
  virtual bool KeepsLoaded() { return false; }
  // The DLL is being unloaded (FreeLibrary), under the loader lock: frees what the server made,
  // never waits. Not called when the process ends, whose threads are already gone.
  virtual void OnUnload() {}
  // The process is ending (its other threads are already gone), under the loader lock: last
  // words that must not be lost (queued output, say). Must never wait.
  virtual void OnProcessEnd() {}

 private:
  // perUser: HKEY_CLASSES_ROOT redirected to the user's classes, the type library the user's.
  HRESULT UpdateRegistry(bool install, bool perUser);
  HRESULT RunScript(UINT id, bool install);
  // Each embedded type library, TYPELIB 1 and on (type_library.h), when the module declares one.
  HRESULT UpdateTypeLibs(bool install, bool perUser);
  HRESULT UpdateTypeLib(UINT index, bool install, bool perUser);

  ModuleDescription description_;
  std::vector<ClassEntry> classes_;
  std::vector<ClassFactory> factories_;  // one per class, same order
};

// What a server's export DllGetScriptVariables answers, for tools that read the registration
// without writing it (the packaging's harvest, the registration tests): the variables registry
// script `script` gets besides %MODULE% (Module::ScriptVariables), as "NAME=value" lines each
// ended by a line feed. Copies at most `size` characters, the terminator included, into `text`
// (which may be null when `size` is 0) and returns the length the whole text needs with its
// terminator; 0 when the module has no script with that resource id.
UINT ScriptVariablesText(const Module& module, UINT script, wchar_t* text, UINT size);

// The other side: asks the loaded server `dll` (its export DllGetScriptVariables) for the
// variables of its script `script`. False when the DLL has no such export or no such script.
bool ReadScriptVariables(HMODULE dll, UINT script, std::vector<ScriptVariable>& out);

// The server's one module, defined by the server; the exports of module_exports.cpp call it.
Module& ServerModule();

// Whether a DllInstall command line asks for per-user registration: "user" in any case, and
// nothing else ("users" and "use" do not).
bool IsPerUserCommandLine(const wchar_t* cmdLine);

}  // namespace activex
