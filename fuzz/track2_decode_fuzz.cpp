// libFuzzer target: any bytes as a capture buffer for DecodeTrack2. The first input byte picks
// how the rest is used, so that both raw bytes and swipe-like buffers get explored:
//   even: the remaining bytes are the samples
//   odd:  the remaining bytes, two at a time, are pulse heights and gaps from which a pulse
//         train is built (long F2F-like texts that frame, reverse and hit the bit bound)
// Each buffer is also run through the stages at a sensitivity taken from the last input bytes,
// and through the second reading on its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "track2_stages.h"

namespace {

class NullSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char* text) override {
    // Every line is a complete, bounded text.
    if (std::strlen(text) >= swipe::Track2Stages::kBitTextSize + 14) __builtin_trap();
  }
};

std::vector<unsigned char> PulseTrain(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(120, 0);  // quiet lead-in for the baseline
  int sign = 1;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const int height = 200 + data[i] * 120;
    const int gap = 2 + (data[i + 1] & 0x3F);
    for (int k = 0; k < gap; ++k) {
      int v = 0;
      if (k == 0) v = sign * height / 2;
      if (k == 1) v = sign * height;
      if (k == 2) v = sign * height * 3 / 4;
      const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
      bytes.push_back(static_cast<unsigned char>(u & 0xFF));
      bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    if ((data[i + 1] & 0x40) == 0) sign = -sign;
  }
  return bytes;
}

// The sensitivity for the stages run on their own, from the last input bytes: mostly one of
// the passes', often one where a threshold can leave the 16-bit range (or the range of int) or
// never move, else anything from -1 to 15.
double Fraction(const std::uint8_t* data, std::size_t size) {
  static const double kEdges[8] = {0.0, 0.999, 0.9999, 1.0, 1.001, 1.01, 1.5, 1e12};
  const int last = data[size - 1];
  if (last < 160) return (last % 10 + 0.5) / 10;
  if (last < 208 || size < 2) return kEdges[last % 8];
  return ((last - 208) << 8 | data[size - 2]) / 768.0 - 1;
}

// The stages on their own at the sensitivity Fraction picks: peak detection (its list must stay
// in time order), then bit recovery and framing of what it found, every window size.
void RunStagesAtAnySensitivity(const std::vector<unsigned char>& buffer, const std::uint8_t* data,
                               std::size_t size) {
  static swipe::Track2Stages stages(nullptr);
  stages.SetSensitivityFraction(Fraction(data, size));
  stages.FindPeaks(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  stages.CapLeadingIntervals();
  const std::vector<swipe::PeakRecord>& peaks = stages.PeakList();
  for (std::size_t i = 1; i < peaks.size(); ++i) {
    if (peaks[i].position <= peaks[i - 1].position) __builtin_trap();
  }
  for (int w = swipe::Track2Stages::kLargestWindow; w >= swipe::Track2Stages::kSmallestWindow; --w) {
    stages.BeginAttempt();
    const char* bits = stages.ClassifyIntervals(w);
    if (std::strlen(bits) > static_cast<std::size_t>(swipe::Track2Stages::kMaxBits)) __builtin_trap();
    stages.BitsToCharacters(stages.FrameTrack2(bits), 5);
  }
}

// A checked text is a card's: start sentinel, digits and separators, end sentinel.
bool IsCardText(const char* text) {
  const std::size_t length = std::strlen(text);
  if (length < static_cast<std::size_t>(swipe::Track2Stages::kMinResultLength) || text[0] != ';' ||
      text[length - 1] != '?') {
    return false;
  }
  for (std::size_t i = 1; i + 1 < length; ++i) {
    if (!((text[i] >= '0' && text[i] <= '9') || text[i] == '=')) return false;
  }
  return true;
}

// The second reading on its own: pulses in time order, crest and trough by turns; bits within
// their bound; a text only when it read, and then a card's, framed within the bits.
void RunSecondReading(const std::vector<unsigned char>& buffer) {
  static swipe::Track2Stages stages(nullptr);
  const char* text = stages.RunSecondReading(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  const auto& pulses = stages.SecondPulses();
  for (std::size_t i = 1; i < pulses.size(); ++i) {
    if (pulses[i].position <= pulses[i - 1].position) __builtin_trap();
    if (i >= 2 && static_cast<long long>(pulses[i].amplitude - pulses[i - 1].amplitude) *
                          (pulses[i - 1].amplitude - pulses[i - 2].amplitude) >= 0) {
      __builtin_trap();
    }
  }
  const std::size_t bits = std::strlen(stages.SecondBits());
  if (bits > static_cast<std::size_t>(swipe::Track2Stages::kMaxBits)) __builtin_trap();
  const swipe::SecondReadingInfo& info = stages.SecondReading();
  if (info.read != (text[0] != '\0')) __builtin_trap();
  if (info.read) {
    if (!IsCardText(text)) __builtin_trap();
    if (info.frameFirstBit < 0 || info.frameLastBit < 0 || static_cast<std::size_t>(info.frameFirstBit) >= bits ||
        static_cast<std::size_t>(info.frameLastBit) >= bits) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullSink sink;
  static swipe::Track2Decoder decoder(&sink);
  if (size == 0) return 0;
  std::vector<unsigned char> buffer = (data[0] & 1) == 0
      ? std::vector<unsigned char>(data + 1, data + size)
      : PulseTrain(data + 1, size - 1);
  const auto count = static_cast<std::int32_t>(buffer.size());
  const swipe::Track2Result result = decoder.Decode(buffer.data(), count);
  const char* text = result.text;
  const std::size_t length = std::strlen(text);
  if (result.checked && !IsCardText(text)) __builtin_trap();
  if (length != 0 && length < static_cast<std::size_t>(swipe::Track2Stages::kMinResultLength)) __builtin_trap();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '?') __builtin_trap();
  }
  if (count >= swipe::Track2Stages::kMinByteCount) {
    for (int i = 0; i < swipe::Track2Stages::kZeroedBytes; ++i) {
      if (buffer[static_cast<std::size_t>(i)] != 0) __builtin_trap();
    }
  }
  RunStagesAtAnySensitivity(buffer, data, size);
  RunSecondReading(buffer);
  return 0;
}
