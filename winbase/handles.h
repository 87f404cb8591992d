// The Windows handles this product owns, each a kind of UniqueResource (unique_resource.h):
//
//   File          a file opened by CreateFile (INVALID_HANDLE_VALUE owns nothing), CloseHandle
//   FindHandle    a directory search from FindFirstFile (INVALID_HANDLE_VALUE), FindClose
//   ChangeWatch   a watch on a folder from FindFirstChangeNotification (INVALID_HANDLE_VALUE),
//                 FindCloseChangeNotification
//   Module        a DLL loaded by LoadLibrary, FreeLibrary
//   KernelHandle  a process, thread, snapshot or event handle, CloseHandle; either "no handle"
//                 value Windows functions return (null or INVALID_HANDLE_VALUE) is held as none
//   RegKey        a registry key, RegCloseKey, with Create and Open
//   GdiObject<H>  a region, bitmap, pen, brush or font, DeleteObject
//
// No other code closes these handles itself.
#pragma once

#include <windows.h>

#include "unique_resource.h"

namespace winbase {

// A handle whose "none" is INVALID_HANDLE_VALUE, closed by `close`.
template <auto close>
struct InvalidValueHandleTraits {
  using Handle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { close(h); }
};

using File = UniqueResource<InvalidValueHandleTraits<&CloseHandle>>;
using FindHandle = UniqueResource<InvalidValueHandleTraits<&FindClose>>;
using ChangeWatch = UniqueResource<InvalidValueHandleTraits<&FindCloseChangeNotification>>;
using Module = UniqueResource<HandleTraits<HMODULE, &FreeLibrary>>;

template <class H>
using GdiObject = UniqueResource<HandleTraits<H, &DeleteObject>>;

class KernelHandle : public UniqueResource<HandleTraits<HANDLE, &CloseHandle>> {
 public:
  KernelHandle() = default;
  explicit KernelHandle(HANDLE h) : UniqueResource(Held(h)) {}
  void Reset(HANDLE h = nullptr) { UniqueResource::Reset(Held(h)); }

 private:
  static HANDLE Held(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
};

class RegKey : public UniqueResource<HandleTraits<HKEY, &RegCloseKey>> {
 public:
  LONG Create(HKEY parent, const wchar_t* path, REGSAM access = KEY_READ | KEY_WRITE) {
    HKEY k = nullptr;
    LONG r = RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &k, nullptr);
    if (r == ERROR_SUCCESS) Reset(k);
    return r;
  }
  LONG Open(HKEY parent, const wchar_t* path, REGSAM access = KEY_READ) {
    HKEY k = nullptr;
    LONG r = RegOpenKeyExW(parent, path, 0, access, &k);
    if (r == ERROR_SUCCESS) Reset(k);
    return r;
  }
};

}  // namespace winbase
