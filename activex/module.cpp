#include "module.h"

#include <oleauto.h>
#include <pthread.h>

#include <algorithm>
#include <utility>

#include "bstr.h"
#include "com_ptr.h"
#include "handles.h"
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

// The threads library linked into the DLL (winpthreads) gives every thread that calls into it
// without having been started by it (a host's thread taking a lock, joining a worker) a record
// holding a duplicate of the thread's handle and an event. It closes them when that thread ends
// while the DLL is loaded, never when the DLL is unloaded: each load and unload left one thread
// handle and one event handle behind. The thread that unloads the DLL is the one that used it
// (COM's unload probe runs on the apartment's thread; a host's FreeLibrary on its own): its two
// handles are closed here, and the record is left with the library's memory. A thread that has
// no record yet gets one from pthread_self, closed at once. Records of other threads that are
// still running are out of reach (the library keeps no list it lets out).
// Closes a handle of the threads library's record: adopted by an owner that closes it at once.
void CloseLibraryHandle(void* handle) { winbase::KernelHandle(static_cast<HANDLE>(handle)).Reset(); }

void CloseThreadRecordHandles() {
  const pthread_t self = pthread_self();
  CloseLibraryHandle(pthread_gethandle(self));
  CloseLibraryHandle(pthread_getevent());
}

// The unload may also run on another thread than the one that used the DLL: a thread of the
// server's own that holds the DLL while it finishes its work (the card-swipe server's console
// writer) ends with the last FreeLibrary. The thread that last heard from the unload probe that
// the DLL may go (COM probes on the apartment's thread, the one that used the DLL) is noted with
// its record's handles; as the DLL goes on another thread, they are closed too, unless that
// thread has ended meanwhile (its end, reported to the DLL, let the library close them itself).
struct Prober {
  DWORD id = 0;
  pthread_t thread{};
  HANDLE event = nullptr;
};
Prober prober;
SRWLOCK proberLock = SRWLOCK_INIT;

void NoteProber() {
  const Prober noted{GetCurrentThreadId(), pthread_self(), static_cast<HANDLE>(pthread_getevent())};
  AcquireSRWLockExclusive(&proberLock);
  prober = noted;
  ReleaseSRWLockExclusive(&proberLock);
}

void ForgetProberIfEnding() {
  AcquireSRWLockExclusive(&proberLock);
  if (prober.id == GetCurrentThreadId()) prober = Prober{};
  ReleaseSRWLockExclusive(&proberLock);
}

void CloseProberRecordHandles() {
  AcquireSRWLockExclusive(&proberLock);
  if (prober.id != 0 && prober.id != GetCurrentThreadId()) {
    CloseLibraryHandle(pthread_gethandle(prober.thread));
    CloseLibraryHandle(prober.event);
  }
  prober = Prober{};
  ReleaseSRWLockExclusive(&proberLock);
}

// The same library keeps each thread's record in a thread-local slot (TlsAlloc) that it takes
// the first time a thread calls into it and never frees: each load and unload used up one of the
// process's 1088 slots, and once none is left the library aborts the process. The slot is taken
// here, as the DLL is loaded, so that it is known: TlsAlloc gives the lowest free slot, so the
// library's is the one just seen free, if the record found in it is the library's (the thread's
// cleanup list, which the library hands out, lies within it). Freed as the DLL is unloaded.
DWORD threadRecordSlot = TLS_OUT_OF_INDEXES;

void NoteThreadRecordSlot() {
  const DWORD lowest = TlsAlloc();
  if (lowest == TLS_OUT_OF_INDEXES) return;
  TlsFree(lowest);
  pthread_self();  // the library takes its slot now, unless it has one already
  const char* record = static_cast<const char*>(TlsGetValue(lowest));
  const char* cleanup = reinterpret_cast<const char*>(pthread_getclean());
  if (record && cleanup >= record && cleanup < record + 4096) threadRecordSlot = lowest;
}

void FreeThreadRecordSlot() {
  if (threadRecordSlot == TLS_OUT_OF_INDEXES) return;
  TlsFree(threadRecordSlot);
  threadRecordSlot = TLS_OUT_OF_INDEXES;
}

using RegisterForUser = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnregisterForUser = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

template <class F>
F OleAutFunction(const char* name) {
  HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
  return oleaut ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(oleaut, name)))
                : nullptr;
}

}  // namespace

std::wstring GuidText(const GUID& guid) {
  wchar_t text[39];
  StringFromGUID2(guid, text, 39);  // 39 characters always fit a GUID
  return text;
}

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
  if (reason == DLL_PROCESS_ATTACH) NoteThreadRecordSlot();
  if (reason == DLL_THREAD_DETACH) ForgetProberIfEnding();
  if (reason == DLL_PROCESS_DETACH) {
    const bool processEnding = reserved != nullptr;
    if (processEnding) {
      OnProcessEnd();
    } else {
      OnUnload();
      CloseProberRecordHandles();
      CloseThreadRecordHandles();
      FreeThreadRecordSlot();
    }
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
  if (ModuleLockCount() != 0 || KeepsLoaded()) return S_FALSE;
  NoteProber();
  return S_OK;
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
    if (HRESULT hr = RunScript(description_.appIdScript, true); FAILED(hr)) return hr;
  }
  for (const ClassEntry& entry : classes_) {
    if (HRESULT hr = RunScript(entry.registryScript, install); FAILED(hr)) return hr;
  }
  if (HRESULT hr = UpdateTypeLibs(install, perUser); FAILED(hr)) return hr;
  if (!install) return RunScript(description_.appIdScript, false);
  return S_OK;
}

bool Module::ScriptVariables(UINT script, std::vector<ScriptVariable>& out) const {
  if (script == 0) return false;
  const ClassEntry* owner = nullptr;
  for (const ClassEntry& entry : classes_) {
    if (entry.registryScript == script) owner = &entry;
  }
  if (!owner && script != description_.appIdScript) return false;
  out = {{L"APPID", description_.appId ? description_.appId : L""}};
  const GUID* libid = owner && owner->libid ? owner->libid : description_.libid;
  if (libid) out.push_back({L"LIBID", GuidText(*libid)});
  if (owner) out.insert(out.end(), owner->variables.begin(), owner->variables.end());
  return true;
}

UINT ScriptVariablesText(const Module& module, UINT script, wchar_t* text, UINT size) {
  std::vector<ScriptVariable> vars;
  if (!module.ScriptVariables(script, vars)) return 0;
  std::wstring lines;
  for (const ScriptVariable& v : vars) lines += v.name + L"=" + v.value + L"\n";
  const UINT needed = static_cast<UINT>(lines.size() + 1);
  if (text && size > 0) {
    const std::size_t n = std::min<std::size_t>(lines.size(), size - 1);
    lines.copy(text, n);
    text[n] = L'\0';
  }
  return needed;
}

bool ReadScriptVariables(HMODULE dll, UINT script, std::vector<ScriptVariable>& out) {
  using Get = UINT(WINAPI*)(UINT, wchar_t*, UINT);
  auto get = reinterpret_cast<Get>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllGetScriptVariables")));
  const UINT size = get ? get(script, nullptr, 0) : 0;
  if (size == 0) return false;
  std::wstring text(size, L'\0');
  if (get(script, text.data(), size) != size) return false;
  text.resize(size - 1);
  out.clear();
  for (std::size_t at = 0, end; (end = text.find(L'\n', at)) != std::wstring::npos; at = end + 1) {
    const std::size_t eq = text.find(L'=', at);
    if (eq == std::wstring::npos || eq > end) return false;
    out.push_back({text.substr(at, eq - at), text.substr(eq + 1, end - eq - 1)});
  }
  return true;
}

HRESULT Module::RunScript(UINT id, bool install) {
  std::vector<ScriptVariable> vars;
  if (!ScriptVariables(id, vars)) return S_OK;
  vars.insert(vars.begin(), {L"MODULE", ModulePath()});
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
