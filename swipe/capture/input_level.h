// What a support person asks of a recording's level: how loud it gets, whether it clips, how far
// its middle sits from zero and how much mains hum it carries. Samples in the engine's format
// (16-bit little-endian mono, 44100 per second).
#pragma once

#include <cstdint>
#include <vector>

namespace swipe {

struct InputLevel {
  std::size_t samples = 0;
  bool allZero = true;        // every sample zero: a muted or blocked input
  double peakDbfs = 0;        // the largest magnitude, in dB of full scale (-inf when all zero)
  double clippedShare = 0;    // share of samples at full scale (32767 or -32768), 0 to 1
  double dcOffset = 0;        // the mean, in sample units
  int humHz = 50;             // the mains frequency that is stronger, 50 or 60
  double humDbfs = 0;         // that frequency's amplitude, in dB of full scale (-inf: none)
};

InputLevel MeasureInputLevel(const std::vector<unsigned char>& bytes);

}  // namespace swipe
