// The two controls as the campaign drives them: made through their servers' class factories
// (the DLLs loaded from the build tree, as COM would load them), their interfaces, and their
// state as far as a host can see it.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "QuorvaneBiometric.h"
#include "Velquist.h"

namespace comfuzz {

using activex::ComPtr;
using Bytes = std::vector<unsigned char>;

enum class Kind { kFingerprint, kVelquist };
const char* Name(Kind kind);

struct Control {
  Kind kind = Kind::kFingerprint;
  ComPtr<IUnknown> unknown;
  ComPtr<IDispatch> dispatch;
  ComPtr<IPersistStreamInit> persistStream;
  ComPtr<IPersistStorage> persistStorage;
  ComPtr<IOleObject> oleObject;
  ComPtr<IMyControl> finger;  // fingerprint only
  ComPtr<IVelquist> swipe;    // card swipe only
};

// A new control of that kind with every interface above; the failure of any step otherwise.
HRESULT CreateControl(Kind kind, Control& out);

// What a host can see of a control: its saved properties (a Save into memory), IsEnroll (not
// saved) and the extent IOleObject reports.
struct State {
  HRESULT saved = E_FAIL;
  Bytes bytes;
  LONG isEnroll = 0;
  SIZEL extent{};
  bool operator==(const State& o) const {
    return saved == o.saved && bytes == o.bytes && isEnroll == o.isEnroll &&
           extent.cx == o.extent.cx && extent.cy == o.extent.cy;
  }
  bool operator!=(const State& o) const { return !(*this == o); }
};
State Snapshot(Control& control);
std::string Describe(const State& state);

// The fields of a fingerprint control's saved properties (the card swipe's have the extent only).
struct Fields {
  bool parsed = false;
  ULONG cx = 0, cy = 0;
  bool extractNull = true, imageNull = true;
  std::wstring extract, image;
  LONG libraryInstance = 0;
};
Fields Parse(Kind kind, const Bytes& saved);

// Memory streams and storages.
ComPtr<IStream> StreamOf(const Bytes& bytes);
HRESULT BytesOf(IStream* stream, Bytes& out);
// A compound file in memory; `contents` is written into a stream named `name` (skipped when
// `name` is null; made a storage instead of a stream when `asStorage`).
HRESULT StorageOf(const Bytes* contents, const wchar_t* name, bool asStorage,
                  ComPtr<IStorage>& out);

// Random host-settable state: texts, IsEnroll, extent, LibraryInstance read or not.
class Rng;
void RandomState(Rng& rng, Control& control);

// An input's control: a new one of either kind (the card-swipe one time in three) in a random
// state. False, with a finding, when it cannot be made.
class Input;
bool CreateRandomControl(Rng& rng, Control& control, Input& input);
std::wstring RandomText(Rng& rng, std::size_t maxLength);

}  // namespace comfuzz
