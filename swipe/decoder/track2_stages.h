// The Track 2 decoder's stages and their working state, each stage usable on its own. The
// pipeline, in the order the driver (DecodeTrack2) runs it:
//   FindPeaks            samples -> the list of flux-reversal pulses (position, height, interval)
//   CapLeadingIntervals  limits the first intervals, distorted by the gap before the swipe
//   ClassifyIntervals    pulse intervals -> F2F bit text, with the bit period learned and tracked
//   FrameTrack2          bit text -> framed bits (start sentinel .. end sentinel), read backwards
//                        once if needed, parity and LRC checked, a single wrong bit repaired
//   BitsToCharacters     framed bits -> characters
// DecodeTrack2 sweeps ten detection sensitivities and six timing-window sizes over these stages
// and returns the first error-free text of at least 16 characters, or the last framed one.
//
// After each stage, what it found stays readable here until the stage runs again: the pulses
// and the thresholds of the last peak detection, which pulse gave each bit and the bit period
// there, where the frame began, which bit was repaired, the error lists, and which attempt of
// the last sweep gave the result.
#pragma once

#include <cstdint>
#include <vector>

#include "second_reading.h"
#include "track2_decoder.h"

namespace swipe {

// One detected pulse.
struct PeakRecord {
  std::int32_t position;   // sample index from the start of the buffer
  std::int32_t amplitude;  // the sample value there, as recorded
  std::int32_t interval;   // position minus the reference position of the previous pulse
};

// The working values FindPeaks ended with.
struct PeakThresholds {
  int baseline = 0;
  int upper = 0;  // Thi
  int lower = 0;  // Tlo
};

// What the last DecodeTrack2 call did.
struct DecodeStats {
  int passes = 0;               // peak detections run
  int attemptsClassified = 0;   // ClassifyIntervals calls
  int attemptsFramed = 0;       // attempts whose frame was non-empty ("Temp decoded: " lines)
  bool accepted = false;        // the sweep stopped at an error-free text of 16 characters or more
  // The attempt whose text was written last (the one accepted, or else the last that framed):
  // its pass (0..9) and window size (7..2); -1 and 0 when no attempt framed.
  int resultPass = -1;
  int resultWindow = 0;
};

class Track2Stages {
 public:
  static constexpr int kBitTextSize = 16384;             // every bit and character text buffer
  static constexpr int kMaxBits = kBitTextSize - 1;      // longest text, NUL excluded
  static constexpr int kMinResultLength = Track2Decoder::kMinResultLength;
  static constexpr int kMinByteCount = 300;
  static constexpr int kZeroedBytes = 50;
  static constexpr int kPasses = 10;
  static constexpr int kLargestWindow = 7;
  static constexpr int kSmallestWindow = 2;

  // `sink` receives DecodeTrack2's "Temp decoded: " lines; null means standard output.
  explicit Track2Stages(DiagnosticSink* sink = nullptr);
  Track2Stages(const Track2Stages&) = delete;
  Track2Stages& operator=(const Track2Stages&) = delete;

  // As Track2Decoder's.
  void Reserve(std::int32_t byteCount);
  const char* DecodeTrack2(unsigned char* samples, std::int32_t byteCount);

  // --- Stages -------------------------------------------------------------------------------

  // Rebuilds PeakList() from the samples, using SensitivityFraction().
  void FindPeaks(const unsigned char* samples, std::int32_t byteCount);
  // With more than 30 records, clamps the intervals of records 0..19 to the largest interval
  // among records 10..19.
  void CapLeadingIntervals();
  // The F2F bit text of PeakList() read with a bit-period ring of `windowSize` slots (2..7).
  // Empty when the list is empty; at most kMaxBits bits.
  const char* ClassifyIntervals(int windowSize);
  // The framed bits of `bits` (a NUL-terminated text of "0" and "1", read up to kMaxBits), or
  // the empty text. Fills ParityErrors() and LrcErrors(); sets ReversedOnce() when it reads
  // the text backwards.
  const char* FrameTrack2(const char* bits);
  void CheckParity(const char* bits);
  void CheckLrc(const char* bits);
  // Characters of every complete group of `bitsPerChar` bits (value of the bits before the
  // last, least significant first, shown from "0"); empty for `bitsPerChar` bits or fewer.
  const char* BitsToCharacters(const char* bits, int bitsPerChar);

  // One pass and one attempt of the driver, as DecodeTrack2 runs them (it calls these): a pass
  // sets the sensitivity of pass `pass` (0..9), finds the peaks and caps the leading
  // intervals; an attempt classifies PeakList() with `windowSize` and frames the bits, and
  // returns the framed bits or the empty text. Both count in LastStats(). Samples are read as
  // they are: DecodeTrack2 zeroes the first bytes before its first pass.
  void RunPass(const unsigned char* samples, std::int32_t byteCount, int pass);
  const char* RunAttempt(int windowSize);

  // --- State shared by the stages -----------------------------------------------------------

  double SensitivityFraction() const { return sensitivityFraction_; }
  void SetSensitivityFraction(double f) { sensitivityFraction_ = f; }
  const std::vector<PeakRecord>& PeakList() const { return peakList_; }
  // A peak list of one's own in place of FindPeaks' (tests, replays).
  void SetPeakList(const std::vector<PeakRecord>& list) { peakList_ = list; }
  const std::vector<int>& ParityErrors() const { return parityErrors_; }
  // The LRC's verdict: the columns (0..3) it finds wrong, and kLrcOwnParity when the LRC
  // character's own parity is wrong.
  static constexpr int kLrcOwnParity = 5;
  const std::vector<int>& LrcErrors() const { return lrcErrors_; }
  bool ReversedOnce() const { return reversedOnce_; }
  // Empties both error lists and clears ReversedOnce(), as the driver does before an attempt.
  void BeginAttempt();

  // --- What the stages found ----------------------------------------------------------------

  // The thresholds the last FindPeaks ended with.
  const PeakThresholds& LastThresholds() const { return thresholds_; }
  // For bit b of the last ClassifyIntervals text: the index in PeakList() of the record that
  // gave it, and the bit period (in samples) the ring estimated at that record.
  int BitRecord(int b) const { return bitRecord_[b]; }
  // The last ClassifyIntervals text (valid until it runs again).
  const char* ClassifiedBits() const { return classified_; }
  double BitPeriod(int b) const { return bitPeriod_[b]; }
  // Of the last FrameTrack2 that framed anything: where its start sentinel began in the text it
  // framed (the one given, or that text backwards when ReversedOnce()); which bit of the framed
  // text it flipped back, or -1; and whether it ended at an end sentinel found at a character
  // boundary. A frame that ran to the end of the text or stopped at a misaligned end sentinel did
  // not, and the driver counts it as an error.
  int FrameStart() const { return frameStart_; }
  int RepairedBit() const { return repairedBit_; }
  bool FrameEndedAtSentinel() const { return frameEndedAtSentinel_; }
  // Whether that frame ended at an end sentinel on a character boundary with an LRC character
  // after it, so that LrcErrors() is the LRC's verdict (no entry: it matched).
  bool LrcChecked() const { return lrcChecked_; }
  const DecodeStats& LastStats() const { return stats_; }

  // --- The second reading ------------------------------------------------------------------

  static constexpr int kSecondLeadingZeros = SecondReader::kLeadingZeros;
  static constexpr int kSecondTrailingZeros = SecondReader::kTrailingZeros;
  static constexpr int kSecondLongestText = SecondReader::kLongestText;

  // Runs the second reading on the samples (as DecodeTrack2 does when the sweep accepted
  // nothing) and returns its text: checked, kMinResultLength characters or more, or empty.
  // Writes no line and leaves the sweep's state alone.
  const char* RunSecondReading(const unsigned char* samples, std::int32_t byteCount);
  // Whether DecodeTrack2 runs the second reading (it does unless turned off: the sweep alone is
  // what the golden file and comparisons of the sweep run).
  void SetSecondReading(bool on) { secondReadingOn_ = on; }
  const std::vector<SecondPulse>& SecondPulses() const { return second_.Pulses(); }
  const char* SecondBits() const { return second_.Bits(); }
  int SecondBitPosition(int b) const { return second_.BitPosition(b); }
  float SecondBitPeriod(int b) const { return second_.BitPeriod(b); }
  const SecondReadingInfo& SecondReading() const { return second_.Info(); }
  // Whether the text of the last DecodeTrack2 passed every check. A text of the second reading
  // always did. A text the sweep accepted did when its LRC character was there and right, its
  // characters are Track 2's, clocking zeros follow the LRC character and every bit of the frame
  // came one bit period after the one before; failing those, when the second reading (run only
  // to confirm it) read the very same text.
  bool LastResultChecked() const { return lastChecked_; }

 private:
  void Reset();
  bool Sweep(const unsigned char* samples, std::int32_t byteCount);
  bool AcceptedFrameIsCard() const;
  void WriteSecondLine(const char* first, const char* second);

  DiagnosticSink* sink_;
  StdoutSink stdoutSink_;

  double sensitivityFraction_ = 0.05;
  std::vector<PeakRecord> peakList_;
  std::vector<int> parityErrors_;
  std::vector<int> lrcErrors_;
  bool reversedOnce_ = false;
  bool frameEndedAtSentinel_ = false;
  bool lrcChecked_ = false;
  int frameStart_ = -1;
  int repairedBit_ = -1;
  DecodeStats stats_;
  PeakThresholds thresholds_;

  char classified_[kBitTextSize];   // ClassifyIntervals' bit text
  std::int32_t bitRecord_[kBitTextSize];
  float bitPeriod_[kBitTextSize];
  char framed_[kBitTextSize];       // FrameTrack2's working text B, also its result
  char reversed_[kBitTextSize];     // the bit text read backwards
  char characters_[kBitTextSize];   // BitsToCharacters' text
  char resultText_[kBitTextSize];
  char line_[kBitTextSize + 16];    // "Temp decoded: " + text

  SecondReader second_;  // reserved with the rest
  bool secondReadingOn_ = true;
  bool lastChecked_ = false;
};

}  // namespace swipe
