// This module's file path and the type libraries embedded in it (resources TYPELIB 1, 2, ...),
// each loaded once per module and shared by every object that serves IDispatch or class
// information. Most servers embed one; a server may carry further libraries numbered on from 2.
//
//   activex::ComPtr<ITypeInfo> info;
//   HRESULT hr = activex::ModuleTypeInfo(__uuidof(IThing), info.put());
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <mutex>
#include <string>
#include <vector>

namespace activex {

// Full path of the module whose instance handle ModuleInstance() holds (empty on failure).
std::wstring ModulePath();

// The path that names the embedded type library TYPELIB <index> (1, 2, ...) to LoadTypeLibEx and
// the registration: the module's path for 1, "path\N" for N (empty on failure).
std::wstring EmbeddedTypeLibPath(UINT index);

// A new reference to the module's type library (TYPELIB 1).
HRESULT ModuleTypeLib(ITypeLib** out);

// A new reference to the embedded type library TYPELIB <index> (1, 2, ...).
HRESULT ModuleTypeLib(UINT index, ITypeLib** out);

// Type information of an interface or class described in one of the module's type libraries,
// looked up in TYPELIB 1, then 2 and on while there are more. TYPE_E_ELEMENTNOTFOUND when no
// library describes it.
HRESULT ModuleTypeInfo(REFGUID guid, ITypeInfo** out);

// How many arguments each member of one interface takes, by DISPID and kind of call, read
// from the interface's type information at the first check and kept from then on. One serves
// every object of a class (DispatchImpl keeps one per interface); checks may come from several
// threads.
class ArgumentCounts {
 public:
  // DISP_E_BADPARAMCOUNT when every member `id` has for the kind of call in `flags` takes fewer
  // arguments than `given`, S_OK otherwise (also when there is no such member: the caller's
  // ITypeInfo::Invoke answers that). ITypeInfo::Invoke runs a property's get accessor given
  // extra arguments and only then fails, taking them for an index into the value the accessor
  // returned; a dispatch whose members return no collections refuses such a call before
  // anything runs. `info` is the interface's type information, the same at every call.
  HRESULT Check(ITypeInfo* info, DISPID id, WORD flags, UINT given);

 private:
  struct Member {
    DISPID id;
    INVOKEKIND kind;
    UINT takes;  // kAny: any number
  };
  static constexpr UINT kAny = ~0u;

  std::mutex lock_;
  bool read_ = false;
  std::vector<Member> members_;
};

// Lets the cached libraries go (DllMain, process detach). At process exit they are left
// alone: oleaut32 may already be gone, and the process ends anyway.
void ReleaseModuleTypeLib(bool processExit);

}  // namespace activex
