// The Track 2 decoder timed in the shipped 32-bit build, under Wine: DecodeTrack2 on a 2-second
// buffer with one clean swipe, and on loud noise, the worst case (all ten passes and sixty
// attempts run). Prints the median and fastest time per buffer and the median's share of the
// buffer's duration.
//
// usage: decoder_timing [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "swipe_synth.h"
#include "track2_decoder.h"

namespace {

constexpr int kBufferSamples = 88200;  // one 2-second capture buffer: 176400 bytes
constexpr double kBufferMs = 2000.0;

class NullSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char*) override {}
};

bool Time(const char* name, int rounds, std::vector<unsigned char> buffer, const std::string& expected) {
  NullSink sink;
  swipe::Track2Decoder decoder(&sink);
  const auto count = static_cast<std::int32_t>(buffer.size());
  decoder.Reserve(count);
  if (decoder.DecodeTrack2(buffer.data(), count) != expected) {
    std::printf("%s: not decoded as expected\n", name);
    return false;
  }
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    decoder.DecodeTrack2(buffer.data(), count);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf("%-34s median %8.3f ms   fastest %8.3f ms   %6.3f %% of the buffer's duration   (%d rounds)\n",
              name, median, ms.front(), 100.0 * median / kBufferMs, rounds);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::string card = ";5413330089020011=2512101123456789?";
  swipe::SwipeParams p;
  p.startPeriod = 24;
  p.endPeriod = 20;
  p.leadingSilence = 22050;
  p.pulseWidth = 0.08;
  std::vector<std::int16_t> clean = swipe::SynthesizeSwipe(card, p);
  clean.resize(kBufferSamples, 0);
  bool ok = Time("DecodeTrack2, clean swipe, 2 s", rounds, swipe::ToBytes(clean), card);
  ok = Time("DecodeTrack2, loud noise, 2 s", rounds,
            swipe::ToBytes(swipe::SynthesizeNoise(kBufferSamples, 20000, 0, 11)), "") && ok;
  return ok ? 0 : 1;
}
