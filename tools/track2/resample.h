// Sample-rate conversion as a sound system's mixer does it (libsoxr, high quality, linear
// phase), for recordings made at another rate than the decoder's 44100 Hz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace track2cli {

// `in` at `inRate` to `outRate`; false with a one-line message when the resampler fails.
bool Resample(const std::vector<double>& in, double inRate, double outRate, std::vector<double>& out,
              std::string& error);

// The same on 16-bit samples: the result is rounded and clipped to 16 bits again.
bool Resample16(const std::vector<std::int16_t>& in, double inRate, double outRate,
                std::vector<std::int16_t>& out, std::string& error);

}  // namespace track2cli
