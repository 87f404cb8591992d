// The second reading of a Track 2 buffer: a unit of its own, with its own state. The driver
// (Track2Stages::DecodeTrack2) chooses between its text and the sweep's.
#pragma once

#include <cstdint>
#include <vector>

#include "track2_decoder.h"

namespace swipe {

// The second reading: a reading of its own that runs only when no attempt of the sweep was
// accepted (and, silently, to confirm an accepted text whose frame alone is not checked). How it
// reads (its pulse levels, its clocks, its frame, when its text replaces the sweep's) is
// described once, in README.md ("The second reading").
//
// For `track2 plot` (after a Read), of the last reading it tried:
//   Pulses()                 every pulse it found, in recording order (position, and the mean of
//                            the 7 samples there)
//   Bits()                   the bits in recording order, one per cell, "0"/"1"
//   BitPosition(b)           the sample of the pulse that ended cell b
//   BitPeriod(b)             the bit period the clock held there, in samples
//   Info()                   whether it ran (or only confirmed the sweep's text) and read, the
//                            direction, the frame's first and last bit (indices into Bits(), in
//                            recording order), a repaired bit, the level and the clock, and why
//                            it did not read
// (Track2Stages gives the same as SecondPulses(), SecondBits(), ... SecondReading().)
// Why the second reading read nothing: the furthest check its best candidate reached, in the
// order the checks are made.
enum class SecondFailure {
  none,            // it read
  noStart,         // no start sentinel after clocking zeros
  noEndSentinel,   // no end sentinel on a character boundary
  tooShort,        // fewer than 16 characters
  noTail,          // no LRC character and clocking zeros after the end sentinel
  unsteady,        // a bit of the frame not steady
  parityOrLrc,     // parity or LRC wrong (after the single-bit repair, if any)
  outsideCharset,  // a character outside Track 2's set
};
const char* Describe(SecondFailure failure);

struct SecondPulse {
  std::int32_t position;
  std::int32_t amplitude;  // the sample value at the crest or trough
};

struct SecondReadingInfo {
  bool ran = false;        // it ran: the sweep accepted nothing, or see `confirmation`
  bool confirmation = false;  // it ran only to confirm a text the sweep accepted but whose frame
                              // alone did not pass every check; `read`: it read the same text
  bool read = false;       // its text passed every check and is the result
  bool backward = false;   // the frame was found in the bits read backwards
  int frameFirstBit = -1;  // bits of the frame, start sentinel to LRC character, as indices into
  int frameLastBit = -1;   // Bits() (recording order: for a backward frame first > last)
  int repairedBit = -1;    // index into Bits() of the bit flipped back, or -1
  int candidates = 0;      // start sentinels after enough zeros that were framed and checked
  double hysteresis = 0;   // the share of the local swing a turn needed in the last reading
  double depth = 0;        // the share of it a pulse needed from the one before (0: any)
  bool agileClock = false;  // the last reading's clock was the agile one (a hesitation)
  bool clockFromEnd = false;  // and it ran from the end of the swipe backwards
  bool clocksJoined = false;  // the bits of the clock from the start up to a stretch where it
                              // and the clock from the end agree, then those of the latter
  SecondFailure reason = SecondFailure::none;  // why nothing was read: the furthest check
  const char* failure = "";  // the same in words ("" when read)
};

class SecondReader {
 public:
  static constexpr int kBitTextSize = 16384;
  static constexpr int kMaxBits = kBitTextSize - 1;
  static constexpr int kLeadingZeros = 8;   // zeros at least before the start sentinel
  static constexpr int kTrailingZeros = 4;  // zeros at least after the LRC character
  static constexpr int kLongestText = 48;   // characters, sentinels included

  SecondReader();
  SecondReader(const SecondReader&) = delete;
  SecondReader& operator=(const SecondReader&) = delete;

  // Room for buffers of `sampleCount` samples: afterwards Read allocates nothing for them.
  // Throws std::bad_alloc when it cannot.
  void Reserve(std::int32_t sampleCount);
  // Reads the samples and returns its text: checked, Track2Decoder::kMinResultLength characters
  // or more, or empty. `confirming`: run only to confirm a text the sweep accepted (Info() says
  // so).
  const char* Read(const unsigned char* samples, std::int32_t byteCount, bool confirming);
  // Forgets the last reading (Info() as if it had not run).
  void Clear();

  const std::vector<SecondPulse>& Pulses() const { return pulses_; }
  const char* Bits() const { return bits_; }
  int BitPosition(int b) const { return bitPosition_[b]; }
  float BitPeriod(int b) const { return bitPeriod_[b]; }
  const SecondReadingInfo& Info() const { return info_; }

 private:
  // The longest run of steady bits; `swipeFrom`: the sample a few bit periods before the first
  // run of kSteadyRunForLaterLevels steady bits, `swipeTo`: the latest sample a swipe starting
  // there can reach (both 0 when there is no such run).
  int LongestSteadyRun(std::int32_t* swipeFrom, std::int32_t* swipeTo) const;
  void MeasureSwing(const unsigned char* samples, std::int32_t n);
  // Pulses of the running mean MeasureSwing kept (of `n` samples), from sample `from` up to
  // sample `to`.
  void FindPulses(std::int32_t n, double fraction, double depthShare, std::int32_t from, std::int32_t to);
  // Bits of the pulses with clock kClocks[clock], run from the start of the swipe or its end
  // (the bits in recording order either way).
  void TrackBits(int clock, bool fromEnd);
  void TrackBitsForward(int clock, bool cellStart);
  // Keeps the bits of the clock from the start (KeepBits), then, after the clock from the end
  // ran, joins the two where they agree within the swipe (the samples `swipeFrom` to `swipeTo`)
  // and frames the joined bits: true when that read.
  void KeepBits();
  bool JoinAndFrame(std::int32_t swipeFrom, std::int32_t swipeTo);
  bool Frame(const char* bits, const bool* steady, int length, bool backward);
  void Fail(SecondFailure failure);

  std::vector<std::int16_t> mean_;           // the running mean of the samples
  std::vector<std::int32_t> swing_;          // peak-to-peak height per block of samples
  std::vector<SecondPulse> pulses_;
  char bits_[kBitTextSize];
  char work_[kBitTextSize];                  // the bits backwards
  std::int32_t bitPosition_[kBitTextSize];
  float bitPeriod_[kBitTextSize];
  bool bitSteady_[kBitTextSize];             // the clock was locked and the boundary near
  int bitCount_ = 0;
  // The bits of the agile clock from the start, kept while the clock from the end runs.
  char keptBits_[kBitTextSize];
  std::int32_t keptPosition_[kBitTextSize];
  float keptPeriod_[kBitTextSize];
  bool keptSteady_[kBitTextSize];
  int keptCount_ = 0;
  char joinedBits_[kBitTextSize];
  bool joinedSteady_[kBitTextSize];
  char text_[kLongestText + 1];
  SecondReadingInfo info_;
  SecondFailure furthest_ = SecondFailure::none;
  bool notesFailure_ = true;  // the reading being framed counts toward furthest_
};

}  // namespace swipe
