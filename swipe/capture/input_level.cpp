/*
 * Measures a recording's level from raw 16-bit little-endian mono bytes. One pass takes the peak,
 * the clipped count and the sum; then the mean is taken off and the Goertzel amplitudes at 50 and
 * 60 Hz pick the stronger hum.
 */
#include "input_level.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace swipe {

namespace {

constexpr double kFullScale = 32768.0;
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Relative to 32768: a peak of 16384 gives about -6.02 dB, and 32768 (from -32768) gives 0. Zero
// has no logarithm, hence minus infinity.
double Dbfs(double magnitude) {
  return magnitude > 0 ? 20.0 * std::log10(magnitude / kFullScale)
                       : -std::numeric_limits<double>::infinity();
}

// The amplitude of the `hz` component (Goertzel over the whole recording, the mean taken off).
double Amplitude(const std::vector<double>& x, double hz) {
  const double w = 2.0 * kPi * hz / kRate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s0 = v + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w);
  const double im = s2 * std::sin(w);
  // Doubled and divided by the count, so a steady sine of amplitude A over whole cycles yields
  // about A, comparable with the peak.
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}

}  // namespace

InputLevel MeasureInputLevel(const std::vector<unsigned char>& bytes) {
  InputLevel level;
  // An odd trailing byte is never read.
  level.samples = bytes.size() / 2;
  level.peakDbfs = level.humDbfs = -std::numeric_limits<double>::infinity();
  if (level.samples == 0) return level;
  std::vector<double> x(level.samples);
  double sum = 0;
  int peak = 0;
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < level.samples; ++i) {
    const auto s = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    x[i] = s;
    sum += s;
    const int magnitude = std::abs(static_cast<int>(s));
    if (magnitude > peak) peak = magnitude;
    if (s == 32767 || s == -32768) ++clipped;
  }
  level.allZero = peak == 0;
  level.peakDbfs = Dbfs(peak);
  level.clippedShare = static_cast<double>(clipped) / static_cast<double>(level.samples);
  level.dcOffset = sum / static_cast<double>(level.samples);
  // Taken off first so that an offset does not leak into the hum amplitudes.
  for (double& v : x) v -= level.dcOffset;
  const double hum50 = Amplitude(x, 50.0), hum60 = Amplitude(x, 60.0);
  // A tie reports 50.
  level.humHz = hum60 > hum50 ? 60 : 50;
  level.humDbfs = Dbfs(hum60 > hum50 ? hum60 : hum50);
  return level;
}

}  // namespace swipe
