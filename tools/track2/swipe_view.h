// What a picture of one recording shows, taken from the decoder's own stages: the sweep's
// result, and for one attempt (the one the sweep chose, or one asked for) the pulses, the
// thresholds of its pass, each recovered bit with the pulse it came from and the bit period
// there, and the characters framed from those bits with their checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "track2_stages.h"

namespace track2cli {

struct ViewBit {
  char value;          // '0' or '1', as bit recovery read it
  int pulse;           // index in SwipeView::pulses of the pulse that gave it
  double period;       // the bit period (samples) estimated there
  bool repaired;       // framing flipped this bit back
};

struct ViewCharacter {
  char value;          // the character, as BitsToCharacters shows it
  int firstBit;        // indices in SwipeView::bits of its first and last bit (in reading order;
  int lastBit;         //   a backward read runs from later to earlier bits)
  bool parityFailed;
  bool repaired;       // holds the bit framing flipped back
  bool lrc;            // the LRC character after the end sentinel (not part of the text)
};

struct SwipeView {
  std::int32_t sampleCount = 0;
  // The whole sweep, as DecodeTrack2 ran it on the recording.
  std::string result;              // the text returned, empty when nothing was read
  swipe::DecodeStats stats;
  bool decoded = false;            // false when the buffer was too short to be looked at

  // The second reading (which runs when the sweep accepted nothing).
  bool secondRan = false;
  bool secondRead = false;         // its text is the result
  bool showingSecond = false;      // the view shows it (unless an attempt was asked for)
  std::string secondFailure;       // why it read nothing, when it ran

  // The attempt shown (or, when showingSecond, the second reading's pulses, bits and frame).
  int pass = -1;                   // 0..9; -1 when no attempt was run
  int window = 0;                  // 7..2
  bool chosen = false;             // the attempt the sweep's text came from
  double sensitivity = 0;
  swipe::PeakThresholds thresholds;
  std::vector<swipe::PeakRecord> pulses;
  std::vector<ViewBit> bits;
  bool framed = false;
  std::string text;                // characters of the framed bits (the attempt's own text)
  bool reversed = false;           // read backwards
  bool endedAtSentinel = false;
  bool lrcChecked = false;
  std::vector<int> parityErrors;   // character indices
  std::vector<int> lrcErrors;      // LRC columns 0..3, 5 for the LRC character's own parity
  std::vector<ViewCharacter> characters;
};

// Runs the decoder over `samples` (16-bit mono at 44100 Hz) and then the attempt `pass`,
// `window` with the same stages; pass -1 shows what the result came from: the second reading
// when it read, else the attempt the sweep's text came from (or, when none framed, the first
// attempt); kShowSecondReading shows the second reading's pulses, bits and clock whether it read
// or not. Returns false with a one-line message for a pass or window out of range.
constexpr int kShowSecondReading = -2;
bool GatherSwipeView(const std::vector<std::int16_t>& samples, int pass, int window, SwipeView& view,
                     std::string& error);

}  // namespace track2cli
