/*
 * Builds and parses the 44-byte header of 16-bit mono PCM WAV files at 44100 per second. The
 * helpers read and write little-endian numbers and four-byte tags. ReadWavSamples walks the
 * chunks, checking the format chunk before taking the data.
 */
#include "wav_file.h"

namespace swipe {

namespace {

void Put(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutTag(unsigned char* at, const char* tag) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(tag[i]);
}

// Little-endian: the bytes 44 AC 00 00 give 44100.
std::uint32_t Get(const unsigned char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

bool IsTag(const unsigned char* at, const char* tag) {
  for (int i = 0; i < 4; ++i) {
    if (at[i] != static_cast<unsigned char>(tag[i])) return false;
  }
  return true;
}

}  // namespace

bool ReadWavSamples(const std::vector<unsigned char>& file, std::vector<unsigned char>& samples,
                    std::string& error) {
  samples.clear();
  if (file.size() < 12 || !IsTag(&file[0], "RIFF") || !IsTag(&file[8], "WAVE")) {
    error = "not a WAV file";
    return false;
  }
  bool formatSeen = false;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const unsigned char* chunk = &file[at];
    // Each chunk is a tag, a 4-byte size, then its body. Chunks other than fmt and data are
    // stepped over.
    const std::size_t size = Get(chunk + 4, 4);
    const std::size_t body = at + 8;
    const std::size_t available = file.size() - body;
    if (IsTag(chunk, "fmt ")) {
      // A format chunk too short to hold its 16 bytes ends the walk as if none were seen.
      if (size < 16 || available < 16) break;
      const unsigned char* f = chunk + 8;
      // Format tag at 0 (1 is PCM), channels at 2, rate at 4, bits per sample at 14.
      if (Get(f, 2) != 1 || Get(f + 2, 2) != 1 || Get(f + 4, 4) != 44100 || Get(f + 14, 2) != 16) {
        error = "not 16-bit mono PCM at 44100 samples per second";
        return false;
      }
      formatSeen = true;
    } else if (IsTag(chunk, "data")) {
      // A data chunk before any format chunk is refused.
      if (!formatSeen) break;
      // A data chunk longer than the file is cut to the bytes present.
      const std::size_t count = size < available ? size : available;
      samples.assign(file.begin() + static_cast<std::ptrdiff_t>(body),
                     file.begin() + static_cast<std::ptrdiff_t>(body + count));
      return true;
    }
    // A chunk running past the file's end stops the walk, so the next offset never lands outside
    // it.
    if (size > available) break;
    // Example: a 16-byte chunk at 12 leads to the next at 36; a 5-byte one adds a pad byte.
    at = body + size + (size & 1);  // chunks are padded to an even length
  }
  error = formatSeen ? "no data chunk" : "no format chunk before the data";
  return false;
}

std::array<unsigned char, kWavHeaderSize> WavHeader(std::uint32_t dataBytes) {
  constexpr std::uint32_t kRate = 44100, kChannels = 1, kBits = 16;
  constexpr std::uint32_t kBlockAlign = kChannels * kBits / 8;
  std::array<unsigned char, kWavHeaderSize> h{};
  PutTag(&h[0], "RIFF");
  // The 44 header bytes minus the 8 of this tag and size, hence 36 plus the data.
  Put(&h[4], 36 + dataBytes, 4);  // the rest of the file
  PutTag(&h[8], "WAVE");
  PutTag(&h[12], "fmt ");
  Put(&h[16], 16, 4);  // the format chunk's size
  Put(&h[20], 1, 2);   // PCM
  Put(&h[22], kChannels, 2);
  Put(&h[24], kRate, 4);
  // Bytes per second: 44100 times 2 gives 88200.
  Put(&h[28], kRate * kBlockAlign, 4);
  Put(&h[32], kBlockAlign, 2);
  Put(&h[34], kBits, 2);
  PutTag(&h[36], "data");
  Put(&h[40], dataBytes, 4);
  return h;
}

}  // namespace swipe
