// The Track 2 decoder timed in the shipped 32-bit build, under Wine: DecodeTrack2 on a 2-second
// buffer with one clean swipe, on loud noise (all ten passes and sixty attempts run), on a
// swipe the second reading reads, and on loud noise followed by bits that are not Track 2 (the
// whole sweep, then every level of the second reading: the worst case), and on loud noise
// followed by a start sentinel and bits that are not a card (the same, the agile clock from the
// end, the two agile readings joined and the last pulse level). Prints the median and fastest time per buffer and the median's share of the
// buffer's duration, and the process's processor time per buffer over all rounds (what a busy
// machine does not inflate: the median's wall-clock time includes the time the thread waited).
//
// usage: decoder_timing [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "swipe_model.h"
#include "swipe_synth.h"
#include "track2_decoder.h"

namespace {

constexpr int kBufferSamples = 88200;  // one 2-second capture buffer: 176400 bytes
constexpr double kBufferMs = 2000.0;

// User and kernel time of this process, in milliseconds.
double ProcessCpuMs() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
  };
  return ms(kernel) + ms(user);
}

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
  const double cpuStart = ProcessCpuMs();
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    decoder.DecodeTrack2(buffer.data(), count);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const double cpu = (ProcessCpuMs() - cpuStart) / rounds;
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf("%s (%d rounds)\n  median %.3f ms (%.3f %% of the buffer's duration), fastest %.3f ms, "
              "processor time %.3f ms (%.3f %%)\n",
              name, rounds, median, 100.0 * median / kBufferMs, ms.front(), cpu, 100.0 * cpu / kBufferMs);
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
  // The swipe model's low-passed head, which the sweep does not read: the whole sweep, then the
  // second reading reads it (at its second hysteresis level).
  swipe::SwipeModel wide;
  swipe::ModelPreset("low-passed", wide);
  std::vector<std::int16_t> wideHead = swipe::SynthesizeModelSwipe(card, wide);
  wideHead.resize(kBufferSamples, 0);
  ok = Time("DecodeTrack2, wide head read by the second reading, 2 s", rounds, swipe::ToBytes(wideHead), card) && ok;
  // Loud noise, then half a second of F2F bits that are not Track 2: the whole sweep, then
  // every level of the second reading with both clocks (bench/decoder_bench.cpp checks that).
  std::vector<std::int16_t> mixed = swipe::SynthesizeNoise(kBufferSamples * 3 / 4, 20000, 0, 11);
  swipe::SynthRandom random(5);
  std::string bits(30, '0');
  for (int i = 0; i < 500; ++i) bits += random.Next() % 2 ? '1' : '0';
  swipe::SwipeModel m;
  m.speed = 20;
  m.leadSeconds = m.trailSeconds = 0.01;
  const std::vector<std::int16_t> f2f = swipe::SynthesizeModelBits(bits, m);
  mixed.insert(mixed.end(), f2f.begin(), f2f.end());
  mixed.resize(kBufferSamples, 0);
  ok = Time("DecodeTrack2, loud noise then bits that are not Track 2, 2 s", rounds, swipe::ToBytes(mixed), "") && ok;
  // The same noise, then clocking zeros, a start sentinel and 150 bits that are not a card: the
  // clocks from the start frame it and fail within a frame's length, so the agile clock runs
  // from the end as well, the two agile readings are joined and the last pulse level runs.
  std::vector<std::int16_t> framed = swipe::SynthesizeNoise(kBufferSamples * 3 / 4, 20000, 0, 11);
  std::string lost(30, '0');
  lost += "11010";
  for (int i = 0; i < 150; ++i) lost += random.Next() % 2 ? '1' : '0';
  const std::vector<std::int16_t> f2fLost = swipe::SynthesizeModelBits(lost, m);
  framed.insert(framed.end(), f2fLost.begin(), f2fLost.end());
  framed.resize(kBufferSamples, 0);
  ok = Time("DecodeTrack2, loud noise then a start sentinel and bits, 2 s", rounds, swipe::ToBytes(framed), "") && ok;
  return ok ? 0 : 1;
}
