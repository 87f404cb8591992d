// The header of a standard WAV file holding 16-bit signed little-endian mono PCM at 44100
// samples per second, the capture engine's sample format: 44 bytes, then the samples as they are.
#pragma once

#include <array>
#include <cstdint>

namespace swipe {

constexpr std::size_t kWavHeaderSize = 44;

// The header for `dataBytes` bytes of samples (an odd last byte is counted as given).
std::array<unsigned char, kWavHeaderSize> WavHeader(std::uint32_t dataBytes);

}  // namespace swipe
