// One owner of a handle, closed when the owner goes: the move and close logic every handle
// owner shares, once. A kind of handle is a traits type:
//
//   struct Traits {
//     using Handle = ...;
//     static Handle Invalid();        // the value that owns nothing
//     static void Close(Handle h);    // never called with Invalid()
//   };
//
// most often HandleTraits (a handle whose null owns nothing and one function closes):
//
//   using Key = winbase::UniqueResource<winbase::HandleTraits<HKEY, &RegCloseKey>>;
//
// A wrapper with operations of its own derives from UniqueResource<Traits> and adds only them.
#pragma once

#include <utility>

namespace winbase {

// Handle H, null when there is none, closed by calling `close` (whose result is not looked at:
// nothing useful can be done when closing fails).
template <class H, auto close>
struct HandleTraits {
  using Handle = H;
  static H Invalid() { return nullptr; }
  static void Close(H h) { close(h); }
};

template <class Traits>
class UniqueResource {
 public:
  using Handle = typename Traits::Handle;

  UniqueResource() = default;
  // Adopts a handle the caller owns.
  explicit UniqueResource(Handle h) : h_(h) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : h_(other.Detach()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    Reset(other.Detach());
    return *this;
  }
  ~UniqueResource() { Reset(); }

  Handle get() const { return h_; }
  explicit operator bool() const { return h_ != Traits::Invalid(); }
  // Hands the handle to the caller, who closes it; this owns nothing after.
  Handle Detach() { return std::exchange(h_, Traits::Invalid()); }
  // Closes the handle held and keeps `h` instead (the handle held already is kept, not closed).
  void Reset(Handle h = Traits::Invalid()) {
    if (h == h_) return;
    if (Handle old = std::exchange(h_, h); old != Traits::Invalid()) Traits::Close(old);
  }
  // Closes the handle held and gives the place a call writes a new one to.
  Handle* put() {
    Reset();
    return &h_;
  }
  void Swap(UniqueResource& other) noexcept { std::swap(h_, other.h_); }

 private:
  Handle h_ = Traits::Invalid();
};

}  // namespace winbase
