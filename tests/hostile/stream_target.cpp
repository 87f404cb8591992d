// Persisted data from a hostile page: IPersistStreamInit and IPersistStorage loads of truncated,
// mutated, random and lying streams, and the InitNew/Load/Save orderings. A refused load leaves
// the control exactly as it was; an accepted one leaves state that saves and loads again.
#include <cstring>

#include "campaign.h"
#include "controls.h"
#include "faulty_stream.h"
#include "rng.h"

namespace comfuzz {
namespace {

// Where the 32-bit text byte counts sit in a saved fingerprint stream: after the format number
// and the two tagged extents, each text is a tag, its count, its bytes.
std::vector<std::size_t> CountOffsets(Kind kind, const Bytes& valid) {
  std::vector<std::size_t> at;
  // Only the fingerprint layout is known; for other kinds the claim in Hostile goes to a random
  // offset, and the count rewrite among the mutations does nothing.
  if (kind != Kind::kFingerprint) return at;
  // A 4-byte format number and two 6-byte tagged extents put the first text's tag at byte 16.
  std::size_t p = 4 + 6 + 6;
  // Stops after two texts, or when fewer than 6 bytes remain for a tag and count. Example: a first
  // count of 3 at byte 18 puts the second tag at 25 and its count at 27.
  for (int text = 0; text < 2 && p + 6 <= valid.size(); ++text) {
    at.push_back(p + 2);
    ULONG count = 0;
    std::memcpy(&count, valid.data() + p + 2, 4);
    // A count of 0xFFFFFFFF has no bytes behind it, so only the tag and count are skipped.
    p += 6 + (count == 0xFFFFFFFF ? 0 : count);
  }
  return at;
}

// Counts to plant: the 32-bit unsigned and signed extremes and their neighbours, values around
// 64K, and tiny ones.
const ULONG kClaims[] = {0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0x80000000, 0x7FFFFFFF, 0x7FFFFFFE,
                         0x10000,    0x10001,    0x20000,    0x1FFFE,    0,          1,
                         2,          3,          0x40000000, 0xFFFF0000};

void SetU32(Bytes& b, std::size_t at, ULONG value) {
  // When the four bytes do not all fit, nothing is written, so callers may pass any offset up to
  // b.size().
  if (at + 4 <= b.size()) std::memcpy(b.data() + at, &value, 4);
}

// One hostile byte sequence made from a valid saved stream.
Bytes Hostile(Rng& rng, Kind kind, const Bytes& valid) {
  Bytes b = valid;
  switch (rng.Below(6)) {
    case 0:  // a truncation
      // Below returns less than the size, so at least one byte is cut; the empty check keeps Below
      // from being called with 0.
      b.resize(valid.empty() ? 0 : rng.Below(static_cast<std::uint32_t>(valid.size())));
      return b;
    case 1: {  // random bytes, sometimes behind our format number
      b.assign(rng.Below(80), 0);
      for (auto& c : b) c = static_cast<unsigned char>(rng.U32());
      if (rng.OneIn(2) && b.size() >= 4) SetU32(b, 0, 1);
      return b;
    }
    case 2: {  // a huge or small claim in a count or a number, the rest cut or padded
      const auto counts = CountOffsets(kind, valid);
      // When the layout is known, half the time the claim lands on a real text count; otherwise it
      // lands anywhere, including b.size(), where SetU32 writes nothing.
      const std::size_t at = !counts.empty() && rng.OneIn(2)
                                 ? counts[rng.Below(static_cast<std::uint32_t>(counts.size()))]
                                 : rng.Below(static_cast<std::uint32_t>(b.size() + 1));
      // The unsigned addition wraps: 0xFFFFFFFF plus 3 plants 2.
      SetU32(b, at, rng.Pick(kClaims) + (rng.OneIn(4) ? rng.Below(5) : 0));
      // Keeps 0 to 15 bytes after the planted value, cutting a longer stream or padding a shorter
      // one.
      if (rng.OneIn(3)) b.resize(at + 4 + rng.Below(16));
      // Appends 64K to almost 256K bytes of 'A', so that a large claim has real bytes behind it.
      if (rng.OneIn(4)) b.resize(b.size() + 0x10000 + rng.Below(0x30000), 'A');
      return b;
    }
    // Three of the six choices land here, so half of all hostile streams are small mutations.
    default: {  // one to four mutations
      for (std::uint32_t n = 1 + rng.Below(4); n > 0; --n) {
        // For an empty stream at is 0, and only an insertion changes anything.
        const std::size_t at = b.empty() ? 0 : rng.Below(static_cast<std::uint32_t>(b.size()));
        switch (rng.Below(5)) {
          case 0:
            if (!b.empty()) b[at] ^= static_cast<unsigned char>(1u << rng.Below(8));
            break;
          case 1:
            if (!b.empty()) b[at] = rng.Pick({0x00, 0xFF, 0x7F, 0x80, 0x08, 0x13, 0x03});
            break;
          case 2:
            b.insert(b.begin() + at, 1 + rng.Below(8), static_cast<unsigned char>(rng.U32()));
            break;
          case 3:
            if (!b.empty()) b.erase(b.begin() + at, b.begin() + at + std::min<std::size_t>(1 + rng.Below(8), b.size() - at));
            break;
          default: {
            // The offsets are worked out again on the mutated bytes, because earlier insertions
            // and erasures shift them.
            const auto counts = CountOffsets(kind, b);
            if (!counts.empty())
              SetU32(b, counts[rng.Below(static_cast<std::uint32_t>(counts.size()))],
                     rng.Pick(kClaims));
            break;
          }
        }
      }
      return b;
    }
  }
}

// With S_OK the stream moves fewer bytes than asked and still answers success, rather than
// returning an error.
const HRESULT kStreamFailures[] = {S_OK, E_FAIL, STG_E_READFAULT, STG_E_ACCESSDENIED,
                                   E_OUTOFMEMORY, STG_E_MEDIUMFULL, E_UNEXPECTED};

// A loaded state must save, load back and save the same again.
void CheckAccepted(Control& control, const State& after, Input& input, const char* how) {
  // Reported on its own, because the checks below need bytes from a successful save.
  if (FAILED(after.saved)) {
    input.Finding(std::string(how) + ": an accepted load leaves a control that cannot save: " +
                  Describe(after));
    return;
  }
  ULARGE_INTEGER size{};
  const HRESULT sized = control.persistStream->GetSizeMax(&size);
  // GetSizeMax must give the exact size of a save, not just an upper bound.
  if (FAILED(sized) || size.QuadPart != after.bytes.size()) {
    input.Finding(std::string(how) + ": GetSizeMax " + Hex(sized) + " says " +
                  std::to_string(size.QuadPart) + ", a save writes " +
                  std::to_string(after.bytes.size()));
  }
  if (!Parse(control.kind, after.bytes).parsed)
    input.Finding(std::string(how) + ": the re-save is not the saved layout: " + Describe(after));
  // The re-save is loaded into the same control, must answer S_OK and must give back the same
  // state.
  const HRESULT reloaded = control.persistStream->Load(StreamOf(after.bytes).get());
  input.Executed();
  const State again = Snapshot(control);
  if (reloaded != S_OK || again != after) {
    input.Finding(std::string(how) + ": the re-save of an accepted load loads " + Hex(reloaded) +
                  " into " + Describe(again) + ", was " + Describe(after));
  }
}

void Judge(Control& control, HRESULT hr, const State& before, Input& input, const char* how) {
  const State after = Snapshot(control);
  input.Trace(std::string(how) + " -> " + Hex(hr) + "; " + Describe(after));
  // A refusal must leave the control exactly as it was, and nothing more is checked.
  if (FAILED(hr)) {
    if (after != before)
      input.Finding(std::string(how) + " refused (" + Hex(hr) + ") but the control changed: " +
                    Describe(before) + " became " + Describe(after));
    return;
  }
  // A success other than S_OK is reported and is still checked as an accepted load.
  if (hr != S_OK) input.Finding(std::string(how) + " answered the odd success " + Hex(hr));
  CheckAccepted(control, after, input, how);
}

void Operation(Rng& rng, Control& control, const Bytes& valid, Input& input) {
  const State before = Snapshot(control);
  HRESULT hr = S_OK;
  const char* how = "";
  // Of ten choices, hostile stream loads take three, hostile storage loads two, and each other
  // case one.
  switch (rng.Below(10)) {
    case 0: case 1: case 2: {
      how = "IPersistStreamInit::Load of hostile bytes";
      const Bytes bytes = Hostile(rng, control.kind, valid);
      hr = control.persistStream->Load(StreamOf(bytes).get());
      break;
    }
    case 3: case 4: {
      how = "IPersistStorage::Load of hostile Contents";
      const Bytes bytes = Hostile(rng, control.kind, valid);
      ComPtr<IStorage> storage;
      // When the storage cannot be built, the operation is skipped without a finding.
      if (FAILED(StorageOf(&bytes, L"Contents", false, storage))) return;
      hr = control.persistStorage->Load(storage.get());
      break;
    }
    case 5: {
      how = "IPersistStreamInit::Load from a stream that fails part-way";
      // failAt can equal the valid size, and then a load never crosses it and the stream behaves
      // as a plain one.
      const ULONG failAt = rng.Below(static_cast<std::uint32_t>(valid.size() + 1));
      hr = control.persistStream->Load(FaultyStream::Make(valid, failAt, rng.Pick(kStreamFailures)).get());
      break;
    }
    case 6: {
      how = "IPersistStorage::Load of a storage without a Contents stream";
      static const wchar_t* const kNames[] = {nullptr, L"contents", L"Contents ", L"CONTENTS"};
      // Half the time Contents is built as a storage; otherwise the stream gets a near-miss name
      // from kNames.
      const bool asStorage = rng.OneIn(2);
      ComPtr<IStorage> storage;
      if (FAILED(StorageOf(&valid, asStorage ? L"Contents" : rng.Pick(kNames), asStorage, storage)))
        return;
      hr = control.persistStorage->Load(storage.get());
      break;
    }
    case 7: {
      switch (rng.Below(6)) {
        case 0: how = "IPersistStreamInit::InitNew"; hr = control.persistStream->InitNew(); break;
        case 1: {
          how = "IPersistStorage::InitNew";
          ComPtr<IStorage> storage;
          if (FAILED(StorageOf(nullptr, nullptr, false, storage))) return;
          hr = control.persistStorage->InitNew(storage.get());
          break;
        }
        case 2: how = "IPersistStorage::InitNew(null)"; hr = control.persistStorage->InitNew(nullptr); break;
        case 3: how = "IPersistStreamInit::Load(null)"; hr = control.persistStream->Load(nullptr); break;
        case 4: how = "IPersistStorage::Load(null)"; hr = control.persistStorage->Load(nullptr); break;
        default: {
          how = "IPersistStreamInit::Load of a stream read to its end";
          ComPtr<IStream> stream = StreamOf(valid);
          LARGE_INTEGER zero{};
          // The seek to the end leaves Load nothing to read. If the stream cannot be made or
          // moved, the operation is skipped.
          if (!stream || FAILED(stream->Seek(zero, STREAM_SEEK_END, nullptr))) return;
          hr = control.persistStream->Load(stream.get());
          break;
        }
      }
      break;
    }
    case 8: {
      how = "Save into a stream that fails part-way";
      const ULONG failAt = rng.Below(static_cast<std::uint32_t>(valid.size() + 1));
      ComPtr<IStream> stream = FaultyStream::Make({}, failAt, rng.Pick(kStreamFailures));
      hr = rng.OneIn(2) ? control.persistStream->Save(stream.get(), rng.OneIn(2))
                        : control.persistStream->Save(nullptr, TRUE);
      input.Executed();
      const State after = Snapshot(control);
      // A failure point before the end of the control's own save must make the save fail. A save
      // of exactly failAt bytes never reaches it. A null stream that is accepted is reported the
      // same way.
      if (SUCCEEDED(hr) && failAt < before.bytes.size())
        input.Finding(std::string(how) + " at byte " + std::to_string(failAt) + " answered " + Hex(hr));
      if (after != before)
        input.Finding(std::string(how) + " changed the control: " + Describe(before) + " became " +
                      Describe(after));
      // A save is judged by the checks above, not by Judge.
      return;
    }
    default: {
      how = "IPersistStreamInit::Load of a valid stream";
      // The valid stream was saved from another state, so it must load with S_OK. Judge checks the
      // result, and the line below adds a finding for any refusal.
      hr = control.persistStream->Load(StreamOf(valid).get());
      input.Executed();
      Judge(control, hr, before, input, how);
      if (hr != S_OK) input.Finding(std::string(how) + " was refused: " + Hex(hr));
      return;
    }
  }
  input.Executed();
  Judge(control, hr, before, input, how);
}

}  // namespace

void RunStreamInput(std::uint64_t seed, std::uint64_t index, Input& input) {
  Rng rng(seed, index);
  Control control;
  if (!CreateRandomControl(rng, control, input)) return;
  // The valid stream comes from another state than the control's own, so accepted loads change
  // something.
  const Bytes valid = Snapshot(control).bytes;
  RandomState(rng, control);
  // The eight operations run on one control in turn, each starting from whatever state the one
  // before it left.
  for (int n = 0; n < 8; ++n) Operation(rng, control, valid, input);
}

}  // namespace comfuzz
