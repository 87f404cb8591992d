// Global memory blocks (the currency of clipboard-style data transfer): owned, and locked for a
// scope.
#pragma once

#include <windows.h>

#include "unique_resource.h"

namespace activex {

// A global memory block, freed with GlobalFree when the owner goes:
// GlobalMemory block(GlobalAlloc(flags, bytes)).
using GlobalMemory = winbase::UniqueResource<winbase::HandleTraits<HGLOBAL, &GlobalFree>>;

// The block's memory seen as a T for a scope (GlobalLock/GlobalUnlock); null when locking failed.
template <class T>
class GlobalLockScope {
 public:
  explicit GlobalLockScope(HGLOBAL h) : h_(h), p_(static_cast<T*>(GlobalLock(h))) {}
  GlobalLockScope(const GlobalLockScope&) = delete;
  GlobalLockScope& operator=(const GlobalLockScope&) = delete;
  ~GlobalLockScope() {
    if (p_) GlobalUnlock(h_);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }

 private:
  HGLOBAL h_;
  T* p_;
};

}  // namespace activex
