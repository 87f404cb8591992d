// Owning registry key: closed with RegCloseKey when the owner goes.
#pragma once

#include <windows.h>

#include "unique_resource.h"

namespace activex {

// Owns one registry key handle, released through RegCloseKey.
class RegKey : public UniqueResource<HandleTraits<HKEY, &RegCloseKey>> {
 public:
  // Creates or opens the key; the held handle is replaced only on ERROR_SUCCESS, so a failure
  // keeps the old key and returns the Win32 code.
  LONG Create(HKEY parent, const wchar_t* path, REGSAM access = KEY_READ | KEY_WRITE) {
    HKEY k = nullptr;
    LONG r = RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &k, nullptr);
    if (r == ERROR_SUCCESS) Reset(k);
    return r;
  }
  // Opens an existing key only, read-only by default, with the same rule on failure.
  LONG Open(HKEY parent, const wchar_t* path, REGSAM access = KEY_READ) {
    HKEY k = nullptr;
    LONG r = RegOpenKeyExW(parent, path, 0, access, &k);
    if (r == ERROR_SUCCESS) Reset(k);
    return r;
  }
};

}  // namespace activex
