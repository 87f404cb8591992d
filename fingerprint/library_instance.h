// What the property LibraryInstance makes of the module's instance handle.
#pragma once

#include <windows.h>

#include <cstdint>

namespace fingerprint {

// The number the LONG property LibraryInstance hands out for a module instance handle: the
// handle's low 32 bits as a signed number, the conversion HandleToLong makes. In a 32-bit
// process that is the whole handle (a module above 2 GiB reads negative). A 64-bit module lies
// wherever the loader put it, usually above 4 GiB (this server's preferred base is there): the
// number is then the load address modulo 4 GiB, the same on every read and for every control
// of the process, but not a handle a host could use; sign-extending it (LongToHandle) gives the
// handle back only for a module loaded below 2 GiB. The property's type is the interface's and
// stays as it is.
inline LONG LibraryInstanceNumber(HINSTANCE instance) {
  return static_cast<LONG>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(instance)));
}

}  // namespace fingerprint
