#include "wav_file.h"

namespace swipe {

namespace {

void Put(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutTag(unsigned char* at, const char* tag) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(tag[i]);
}

}  // namespace

std::array<unsigned char, kWavHeaderSize> WavHeader(std::uint32_t dataBytes) {
  constexpr std::uint32_t kRate = 44100, kChannels = 1, kBits = 16;
  constexpr std::uint32_t kBlockAlign = kChannels * kBits / 8;
  std::array<unsigned char, kWavHeaderSize> h{};
  PutTag(&h[0], "RIFF");
  Put(&h[4], 36 + dataBytes, 4);  // the rest of the file
  PutTag(&h[8], "WAVE");
  PutTag(&h[12], "fmt ");
  Put(&h[16], 16, 4);  // the format chunk's size
  Put(&h[20], 1, 2);   // PCM
  Put(&h[22], kChannels, 2);
  Put(&h[24], kRate, 4);
  Put(&h[28], kRate * kBlockAlign, 4);
  Put(&h[32], kBlockAlign, 2);
  Put(&h[34], kBits, 2);
  PutTag(&h[36], "data");
  Put(&h[40], dataBytes, 4);
  return h;
}

}  // namespace swipe
