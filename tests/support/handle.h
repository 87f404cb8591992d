// Owning kernel handle: closed with CloseHandle when the owner goes. INVALID_HANDLE_VALUE (what
// CreateFile and CreateToolhelp32Snapshot give on failure) is held as no handle.
#pragma once

#include <windows.h>

#include "unique_resource.h"

namespace activex {

class UniqueHandle : public UniqueResource<HandleTraits<HANDLE, &CloseHandle>> {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : UniqueResource(Held(h)) {}
  void Reset(HANDLE h = nullptr) { UniqueResource::Reset(Held(h)); }

 private:
  static HANDLE Held(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
};

}  // namespace activex
