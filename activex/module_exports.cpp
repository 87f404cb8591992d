// The exports of a server built on the layer, each handed to the server's module
// (ServerModule, which the server defines). Servers link them in as the object library
// activex_module_exports; a server whose exports do more than its module writes its own.
#include <windows.h>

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

// For tools that read the registration without writing it (the packaging's harvest, the
// registration tests): see ScriptVariablesText.
extern "C" UINT WINAPI DllGetScriptVariables(UINT script, wchar_t* text, UINT size) {
  return activex::ScriptVariablesText(activex::ServerModule(), script, text, size);
}
