// What a decode's result is worth, in one line for a person: a read that passed every check, a
// text that did not (and why its attempt failed), or no read (and why not). The command-line
// decoders print it after their text and exit with its status.
#pragma once

#include <string>
#include <vector>

#include "track2_decoder.h"

namespace swipe {

struct Track2Verdict {
  // Exit statuses of the decoding tools.
  static constexpr int kChecked = 0;
  static constexpr int kNoText = 1;
  static constexpr int kUnchecked = 3;

  int status = kNoText;
  std::string line;  // without the tool's name in front
};

// The verdict on `result`, the decode of `buffer` (the samples as they were before the decode,
// 16-bit little-endian); `which` is said after the verdict's first word (" (the last buffer's
// decode)", or empty).
Track2Verdict JudgeTrack2(const std::vector<unsigned char>& buffer, const Track2Result& result,
                          const std::string& which);

}  // namespace swipe
