// The header of a standard WAV file holding 16-bit signed little-endian mono PCM at 44100
// samples per second, the capture engine's sample format: 44 bytes, then the samples as they are.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace swipe {

constexpr std::size_t kWavHeaderSize = 44;

// The header for `dataBytes` bytes of samples (an odd last byte is counted as given).
std::array<unsigned char, kWavHeaderSize> WavHeader(std::uint32_t dataBytes);

// The samples of a WAV file (its bytes) in the engine's format, whatever other chunks it holds:
// the bytes of its data chunk (cut to what the file holds). False with the reason in `error` for
// anything else: not RIFF/WAVE, no format or data chunk, or another format than PCM, one
// channel, 16 bits, 44100 per second.
bool ReadWavSamples(const std::vector<unsigned char>& file, std::vector<unsigned char>& samples,
                    std::string& error);

}  // namespace swipe
