// The exports of a server built on the layer, each handed to the server's module
// (ServerModule, which the server defines). Servers link them in as the object library
// activex_module_exports; a server whose exports do more than its module writes its own.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  return activex::ServerModule().DllMain(instance, reason, reserved);
}
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return activex::ServerModule().GetClassObject(clsid, iid, out);
}
STDAPI DllCanUnloadNow() { return activex::ServerModule().CanUnloadNow(); }
STDAPI DllRegisterServer() { return activex::ServerModule().RegisterServer(); }
STDAPI DllUnregisterServer() { return activex::ServerModule().UnregisterServer(); }
// "user" (any case, and nothing more) registers for the current user instead of the machine.
STDAPI DllInstall(BOOL install, LPCWSTR cmdLine) {
  return activex::ServerModule().Install(install, cmdLine);
}

// For tools that read the registration without writing it (the packaging's harvest): the
// variables registry script `script` gets besides %MODULE%, as "NAME=value" lines each ended by
// a line feed. Copies at most `size` characters, the terminator included, into `text` (which may
// be null when `size` is 0) and returns the length the whole text needs with its terminator;
// 0 when the module has no script with that resource id.
extern "C" UINT WINAPI DllGetScriptVariables(UINT script, wchar_t* text, UINT size) {
  std::vector<activex::ScriptVariable> vars;
  if (!activex::ServerModule().ScriptVariables(script, vars)) return 0;
  std::wstring lines;
  for (const auto& v : vars) lines += v.name + L"=" + v.value + L"\n";
  const UINT needed = static_cast<UINT>(lines.size() + 1);
  if (text && size > 0) {
    const std::size_t n = std::min<std::size_t>(lines.size(), size - 1);
    lines.copy(text, n);
    text[n] = L'\0';
  }
  return needed;
}
