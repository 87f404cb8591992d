// Hostile VARIANTs for IDispatch::Invoke: every type a script engine or a careless caller can
// hand over (by value and by reference, arrays, objects, invalid type numbers, null and huge
// strings), with everything they point to owned by the set, so the callee may change or clear
// what it was given and the set still frees each thing once.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "rng.h"

namespace comfuzz {

// The object arguments alive now: once every set is gone, none should be.
long LiveArgumentObjects();

class ArgSet {
 public:
  ArgSet() = default;
  ArgSet(const ArgSet&) = delete;
  ArgSet& operator=(const ArgSet&) = delete;
  ~ArgSet();

  // Fills `args` with `count` hostile arguments (any of them may call `reentry` while it is
  // converted, when given), then `spares` empty ones: a callee that reads past the count
  // reads those.
  void Make(Rng& rng, std::size_t count, std::size_t spares, std::function<void()> reentry = {});
  // Argument `i` := a byte array image as an SDK passes it (a reference to a VARIANT holding
  // the array), or something that only looks like one.
  void SetImage(Rng& rng, std::size_t i);

  std::vector<VARIANT>& args() { return args_; }
  // True when argument `i` converts without calling any object (so its value is known).
  bool Plain(std::size_t i) const { return plain_[i]; }

  void Random(Rng& rng, VARIANT& out, int depth, bool& plain);

 private:
  VARIANT& Pointee();
  void MakeImage(Rng& rng, VARIANT& out);
  SAFEARRAY* Array(Rng& rng, int depth);

  std::vector<VARIANT> args_;
  std::vector<bool> plain_;
  std::vector<bool> raw_;  // an invalid type number: never handed to VariantClear
  std::deque<VARIANT> pointees_;
  std::deque<DECIMAL> decimals_;
  std::function<void()> reentry_;
};

}  // namespace comfuzz
