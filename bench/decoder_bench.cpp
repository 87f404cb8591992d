#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "swipe_model.h"
#include "swipe_synth.h"
#include "track2_decoder.h"
#include "track2_stages.h"

namespace {

constexpr int kBufferSamples = 88200;  // one 2-second capture buffer: 176400 bytes
constexpr double kBufferSeconds = 2.0;

class NullSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char*) override {}
};

std::vector<unsigned char> CleanSwipeBuffer(std::string& card) {
  card = ";5413330089020011=2512101123456789?";
  swipe::SwipeParams p;
  p.startPeriod = 24;
  p.endPeriod = 20;
  p.leadingSilence = 22050;
  p.pulseWidth = 0.08;  // pulses well apart: read on the first attempt
  std::vector<std::int16_t> samples = swipe::SynthesizeSwipe(card, p);
  samples.resize(kBufferSamples, 0);
  return swipe::ToBytes(samples);
}

// Time per 2-second buffer, and the real-time factor: seconds of audio decoded per second.
void Report(benchmark::State& state) {
  state.counters["realtime_x"] =
      benchmark::Counter(kBufferSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kBufferSamples);
}

void BM_DecodeTrack2_CleanSwipe2s(benchmark::State& state) {
  std::string card;
  std::vector<unsigned char> buffer = CleanSwipeBuffer(card);
  NullSink sink;
  swipe::Track2Stages stages(&sink);
  if (stages.DecodeTrack2(buffer.data(), static_cast<std::int32_t>(buffer.size())) != card ||
      stages.LastStats().attemptsClassified != 1) {
    state.SkipWithError("the clean swipe is not decoded on the first attempt");
    return;
  }
  swipe::Track2Decoder decoder(&sink);
  decoder.Reserve(static_cast<std::int32_t>(buffer.size()));
  // The decoder zeroes the first 50 bytes, which are silence here: every call sees the same buffer.
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder.DecodeTrack2(buffer.data(), static_cast<std::int32_t>(buffer.size())));
  }
  Report(state);
}
BENCHMARK(BM_DecodeTrack2_CleanSwipe2s)->Unit(benchmark::kMicrosecond);

// The worst case: pulses everywhere and nothing to frame, so all ten passes and sixty
// attempts run.
void BM_DecodeTrack2_Noise2s(benchmark::State& state) {
  std::vector<unsigned char> buffer = swipe::ToBytes(swipe::SynthesizeNoise(kBufferSamples, 20000, 0, 11));
  NullSink sink;
  swipe::Track2Stages stages(&sink);
  stages.DecodeTrack2(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  if (stages.LastStats().passes != 10 || stages.LastStats().attemptsClassified != 60) {
    state.SkipWithError("the noise buffer does not run the whole sweep");
    return;
  }
  swipe::Track2Decoder decoder(&sink);
  decoder.Reserve(static_cast<std::int32_t>(buffer.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder.DecodeTrack2(buffer.data(), static_cast<std::int32_t>(buffer.size())));
  }
  state.counters["peaks_last_pass"] = static_cast<double>(stages.PeakList().size());
  Report(state);
}
BENCHMARK(BM_DecodeTrack2_Noise2s)->Unit(benchmark::kMicrosecond);

// A swipe the sweep does not read and the second reading does: the swipe model's low-passed head
// (near-sinusoidal read-back), so every pass and attempt of the sweep runs, then the second
// reading (both of its hysteresis levels: the first does not read it).
std::vector<unsigned char> WideHeadBuffer(std::string& card) {
  card = ";5413330089020011=2512101123456789?";
  swipe::SwipeModel m;
  swipe::ModelPreset("low-passed", m);
  std::vector<std::int16_t> samples = swipe::SynthesizeModelSwipe(card, m);
  samples.resize(kBufferSamples, 0);
  return swipe::ToBytes(samples);
}

void BM_DecodeTrack2_SecondReading2s(benchmark::State& state) {
  std::string card;
  std::vector<unsigned char> buffer = WideHeadBuffer(card);
  NullSink sink;
  swipe::Track2Stages stages(&sink);
  if (stages.DecodeTrack2(buffer.data(), static_cast<std::int32_t>(buffer.size())) != card ||
      stages.LastStats().accepted || !stages.SecondReading().read) {
    state.SkipWithError("the wide-head swipe is not read by the second reading alone");
    return;
  }
  swipe::Track2Decoder decoder(&sink);
  decoder.Reserve(static_cast<std::int32_t>(buffer.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder.DecodeTrack2(buffer.data(), static_cast<std::int32_t>(buffer.size())));
  }
  Report(state);
}
BENCHMARK(BM_DecodeTrack2_SecondReading2s)->Unit(benchmark::kMicrosecond);

// The second reading's worst case: loud noise, then half a second of F2F bits that are not
// Track 2, clean. The sweep runs all ten passes and sixty attempts; the second reading's clock
// runs steadily on the bits, so it tries every level with both clocks, over the noise's
// thousands of pulses, and reads nothing.
std::vector<unsigned char> NoiseThenBitsBuffer() {
  std::vector<std::int16_t> samples = swipe::SynthesizeNoise(kBufferSamples * 3 / 4, 20000, 0, 11);
  swipe::SynthRandom random(5);
  std::string bits(30, '0');
  for (int i = 0; i < 500; ++i) bits += random.Next() % 2 ? '1' : '0';
  swipe::SwipeModel m;
  m.speed = 20;  // 29 samples per bit
  m.leadSeconds = m.trailSeconds = 0.01;
  const std::vector<std::int16_t> f2f = swipe::SynthesizeModelBits(bits, m);
  samples.insert(samples.end(), f2f.begin(), f2f.end());
  samples.resize(kBufferSamples, 0);
  return swipe::ToBytes(samples);
}

void BM_DecodeTrack2_NoiseThenBits2s(benchmark::State& state) {
  std::vector<unsigned char> buffer = NoiseThenBitsBuffer();
  NullSink sink;
  swipe::Track2Stages stages(&sink);
  stages.DecodeTrack2(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  if (stages.LastStats().attemptsClassified != 60 || stages.SecondReading().read ||
      stages.SecondReading().hysteresis != 0.2 || !stages.SecondReading().agileClock) {
    state.SkipWithError("the buffer does not run the whole sweep and every level of the second reading");
    return;
  }
  swipe::Track2Decoder decoder(&sink);
  decoder.Reserve(static_cast<std::int32_t>(buffer.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder.DecodeTrack2(buffer.data(), static_cast<std::int32_t>(buffer.size())));
  }
  Report(state);
}
BENCHMARK(BM_DecodeTrack2_NoiseThenBits2s)->Unit(benchmark::kMicrosecond);

// The second reading alone: on loud noise (0), on quiet noise (1), on the wide-head swipe (2),
// on loud noise then bits that are not Track 2 (3).
void BM_SecondReading2s(benchmark::State& state) {
  std::string card;
  std::vector<unsigned char> buffer;
  switch (state.range(0)) {
    case 0: buffer = swipe::ToBytes(swipe::SynthesizeNoise(kBufferSamples, 20000, 0, 11)); break;
    case 1: buffer = swipe::ToBytes(swipe::SynthesizeNoise(kBufferSamples, 100, 0, 11)); break;
    case 2: buffer = WideHeadBuffer(card); break;
    default: buffer = NoiseThenBitsBuffer();
  }
  swipe::Track2Stages stages;
  stages.Reserve(static_cast<std::int32_t>(buffer.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(stages.RunSecondReading(buffer.data(), static_cast<std::int32_t>(buffer.size())));
  }
  state.counters["pulses"] = static_cast<double>(stages.SecondPulses().size());
  Report(state);
}
BENCHMARK(BM_SecondReading2s)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Peak detection alone on loud-noise buffers like the worst case's, at the sensitivity of each
// of the ten passes (argument: the pass). The calls go round eight buffers of different noise:
// repeating one buffer would let the branch predictor learn it.
void BM_FindPeaks_Noise2s(benchmark::State& state) {
  std::vector<std::vector<unsigned char>> buffers;
  for (std::uint64_t seed = 11; seed < 19; ++seed) {
    buffers.push_back(swipe::ToBytes(swipe::SynthesizeNoise(kBufferSamples, 20000, 0, seed)));
  }
  const auto pass = static_cast<int>(state.range(0));
  swipe::Track2Stages stages;
  stages.SetSensitivityFraction((pass + 0.5) / 10);
  std::size_t next = 0;
  for (auto _ : state) {
    const std::vector<unsigned char>& buffer = buffers[next];
    next = (next + 1) % buffers.size();
    stages.FindPeaks(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    benchmark::DoNotOptimize(stages.PeakList().data());
  }
  state.counters["peaks"] = static_cast<double>(stages.PeakList().size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBufferSamples);
}
BENCHMARK(BM_FindPeaks_Noise2s)->DenseRange(0, swipe::Track2Stages::kPasses - 1)->Unit(benchmark::kMicrosecond);

// Bit recovery alone on the noise buffer's ten peak lists (what the sweep classifies), the six
// windows of each.
std::vector<std::vector<swipe::PeakRecord>> NoisePeakLists() {
  std::vector<unsigned char> buffer = swipe::ToBytes(swipe::SynthesizeNoise(kBufferSamples, 20000, 0, 11));
  for (int i = 0; i < swipe::Track2Stages::kZeroedBytes; ++i) buffer[static_cast<std::size_t>(i)] = 0;
  swipe::Track2Stages stages;
  std::vector<std::vector<swipe::PeakRecord>> lists;
  for (int pass = 0; pass < swipe::Track2Stages::kPasses; ++pass) {
    stages.RunPass(buffer.data(), static_cast<std::int32_t>(buffer.size()), pass);
    lists.push_back(stages.PeakList());
  }
  return lists;
}

void BM_ClassifyIntervals_Noise2s(benchmark::State& state) {
  std::vector<std::unique_ptr<swipe::Track2Stages>> passes;
  std::size_t records = 0;
  for (const auto& list : NoisePeakLists()) {
    passes.push_back(std::make_unique<swipe::Track2Stages>());
    passes.back()->SetPeakList(list);
    records += list.size();
  }
  for (auto _ : state) {
    for (const auto& stages : passes) {
      for (int w = swipe::Track2Stages::kLargestWindow; w >= swipe::Track2Stages::kSmallestWindow; --w) {
        benchmark::DoNotOptimize(stages->ClassifyIntervals(w));
      }
    }
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ClassifyIntervals_Noise2s)->Unit(benchmark::kMicrosecond);

}  // namespace
