// The vector peak scan against the one-sample-at-a-time scan: the same peaks and thresholds
// for every input and every sensitivity. Where the build has no vector scan both
// decoders run the same code and the comparison holds trivially.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "swipe_synth.h"
#include "track2_decoder.h"

namespace {

using swipe::PeakRecord;
using swipe::SynthRandom;
using swipe::Track2Decoder;

using Samples = std::vector<std::int16_t>;

// The ten pass sensitivities, then values no pass uses: no widening, widening to the full
// height and beyond it (Thi can rise above the crest that raised it), shrinking, far beyond
// the sample range and beyond the range of int (where a threshold stops), and just either
// side of 1, where one threshold can leave the 16-bit range while pulses on the other side
// still leave both thresholds where they are.
std::vector<double> Fractions() {
  std::vector<double> f;
  for (int pass = 0; pass < Track2Decoder::kPasses; ++pass) f.push_back((pass + 0.5) / 10);
  for (double odd : {0.0, 1.0, 1.5, -0.5, 10.0, 0.999, 1.001, 1e12, -1e12}) f.push_back(odd);
  return f;
}

std::int16_t Clip(long v) { return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Samples 25..34 at `level` (and 0..24 at zero): baseline level * 10 / 35, then `rest`.
Samples WithBaseline(int level, const Samples& rest) {
  Samples s(35, 0);
  for (int k = 25; k < 35; ++k) s[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(level);
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

// Uniform picks from a few values: ties with the previous sample, the extreme and the
// thresholds (175 + baseline, 174, ...) come up all the time.
Samples Picks(std::size_t count, const std::vector<int>& values, std::uint64_t seed) {
  SynthRandom random(seed);
  Samples s(count);
  for (auto& v : s) v = static_cast<std::int16_t>(values[random.Next() % values.size()]);
  return s;
}

// A random walk with steps up to `step`, clipped: long pulses whose crests rise several times.
Samples Walk(std::size_t count, int step, std::uint64_t seed) {
  SynthRandom random(seed);
  Samples s(count);
  long v = 0;
  for (auto& x : s) {
    v += static_cast<long>(random.Next() % static_cast<std::uint64_t>(2 * step + 1)) - step;
    x = Clip(v);
    v = x;
  }
  return s;
}

// Pulses of alternating sign, a few samples each with uneven shoulders, growing by 2 % from
// just over the starting threshold to full scale: every pulse is near the thresholds the
// previous ones left.
Samples GrowingPulses(std::size_t count, std::uint64_t seed) {
  SynthRandom random(seed);
  Samples s;
  double height = 130;
  int sign = 1;
  while (s.size() < count) {
    const int width = 2 + static_cast<int>(random.Next() % 4);
    for (int i = 0; i < width; ++i) s.push_back(Clip(std::lround(sign * height * (0.85 + 0.25 * random.Uniform()))));
    const int gap = 1 + static_cast<int>(random.Next() % 3);
    for (int i = 0; i < gap; ++i) s.push_back(0);
    height *= 1.02;
    sign = -sign;
  }
  s.resize(count);
  return s;
}

// Alternates between `first` and `second` every `period` samples (3 or more). In each half
// the second sample steps one toward zero, which starts a pulse, and the last is zero, which
// ends it.
Samples Square(std::size_t count, int period, int first, int second) {
  Samples s(count);
  const auto half = static_cast<std::size_t>(period);
  for (std::size_t k = 0; k < count; ++k) {
    int v = (k / half) % 2 == 0 ? first : second;
    if (k % half == 1) v += v > 0 ? -1 : 1;
    if (k % half == half - 1) v = 0;
    s[k] = static_cast<std::int16_t>(v);
  }
  return s;
}

Samples Swipe(double period, double noise, int dcOffset, bool backward, swipe::PulseShape shape) {
  swipe::SwipeParams p;
  p.startPeriod = period;
  p.endPeriod = period * 1.3;
  p.noise = noise;
  p.dcOffset = dcOffset;
  p.backward = backward;
  p.shape = shape;
  p.leadingSilence = 300;
  p.trailingSilence = 300;
  return swipe::SynthesizeSwipe(";5413330089020011=2512101123456789?", p);
}

std::string Describe(const PeakRecord& r) {
  return "{" + std::to_string(r.position) + "," + std::to_string(r.amplitude) + "," + std::to_string(r.interval) + "}";
}

struct ScanCase {
  std::string name;
  std::function<Samples()> make;
};

// Runs both scans over `samples` at every fraction; returns the number of peaks found in all.
std::size_t ExpectSameScans(Track2Decoder& vector, Track2Decoder& portable, const Samples& samples,
                            int droppedBytes = 0) {
  const std::vector<unsigned char> bytes = swipe::ToBytes(samples);
  const auto count = static_cast<std::int32_t>(bytes.size()) - droppedBytes;
  std::size_t peaks = 0;
  for (double f : Fractions()) {
    SCOPED_TRACE("fraction " + std::to_string(f));
    vector.SetSensitivityFraction(f);
    portable.SetSensitivityFraction(f);
    vector.FindPeaks(bytes.data(), count);
    portable.FindPeaks(bytes.data(), count);
    const auto& a = vector.PeakList();
    const auto& b = portable.PeakList();
    EXPECT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i].position != b[i].position || a[i].amplitude != b[i].amplitude || a[i].interval != b[i].interval) {
        ADD_FAILURE() << "peak " << i << ": " << Describe(a[i]) << " instead of " << Describe(b[i]);
        break;
      }
    }
    EXPECT_EQ(vector.LastThresholds().baseline, portable.LastThresholds().baseline);
    EXPECT_EQ(vector.LastThresholds().upper, portable.LastThresholds().upper);
    EXPECT_EQ(vector.LastThresholds().lower, portable.LastThresholds().lower);
    peaks += b.size();
  }
  return peaks;
}

class PeakScan : public ::testing::Test {
 protected:
  PeakScan() { portable_.UsePortablePeakScan(true); }
  Track2Decoder vector_;  // one decoder for every case: longer buffers come before shorter ones
  Track2Decoder portable_;
};

TEST_F(PeakScan, SameAsOneSampleAtATime) {
  const int quiet = 174;  // the largest quiet sample: baseline +/-49
  const std::vector<ScanCase> cases = {
      {"loud noise, clipped (the decoder's worst case)", [] { return swipe::SynthesizeNoise(88200, 20000, 0, 11); }},
      {"noise far beyond full scale", [] { return swipe::SynthesizeNoise(6001, 90000, 0, 12); }},
      {"moderate noise", [] { return swipe::SynthesizeNoise(6003, 3000, 0, 13); }},
      {"noise around the starting thresholds", [] { return swipe::SynthesizeNoise(6005, 180, 0, 14); }},
      {"noise with a positive offset", [] { return swipe::SynthesizeNoise(4007, 2500, 1500, 15); }},
      {"noise with a negative offset", [] { return swipe::SynthesizeNoise(4009, 2500, -1500, 16); }},
      {"negative baseline, then noise (Thi can rise over the crest that raised it)",
       [=] { return WithBaseline(-quiet, swipe::SynthesizeNoise(4011, 8000, 0, 17)); }},
      {"positive baseline, then noise", [=] { return WithBaseline(quiet, swipe::SynthesizeNoise(4013, 8000, 0, 18)); }},
      {"negative baseline, few levels at the thresholds",
       [=] { return WithBaseline(-quiet, Picks(4015, {-32768, -275, -224, -223, -222, 0, 126, 127, 128, 32767}, 19)); }},
      {"positive baseline, few levels at the thresholds",
       [=] { return WithBaseline(quiet, Picks(4017, {-32768, -127, -126, -125, 0, 222, 223, 224, 32767}, 20)); }},
      {"negative baseline, growing pulses", [=] { return WithBaseline(-quiet, GrowingPulses(3001, 24)); }},
      {"positive baseline, growing pulses", [=] { return WithBaseline(quiet, GrowingPulses(3003, 25)); }},
      {"negative baseline, full-scale crests, weaker troughs (Thi above 32767 at 0.999)",
       [=] { return WithBaseline(-quiet, Picks(4021, {-20000, -19990, 0, 32766, 32767}, 26)); }},
      {"positive baseline, full-scale troughs, weaker crests (Tlo below -32768 at 1.001)",
       [=] { return WithBaseline(quiet, Picks(4023, {-32768, -32767, 0, 19990, 20000}, 27)); }},
      {"few levels, full scale", [] { return Picks(4019, {-32768, -32767, -175, -174, 0, 174, 175, 32766, 32767}, 21); }},
      {"slow random walk", [] { return Walk(6021, 400, 22); }},
      {"fast random walk", [] { return Walk(6023, 9000, 23); }},
      {"square wave, full scale", [] { return Square(1025, 5, 32767, -32768); }},
      {"square wave, shortest period", [] { return Square(1027, 3, 32767, -32768); }},
      {"square wave, -32768 first", [] { return Square(1029, 3, -32768, 32767); }},
      {"swipe, clean", [] { return Swipe(20, 0, 0, false, swipe::PulseShape::bell); }},
      {"swipe, noisy, offset, backward", [] { return Swipe(14, 900, -120, true, swipe::PulseShape::bell); }},
      {"swipe, long tails, positive offset", [] { return Swipe(24, 400, 150, false, swipe::PulseShape::lorentzian); }},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t peaks = ExpectSameScans(vector_, portable_, c.make());
    EXPECT_GT(peaks, 0u);  // the case does exercise the scan
  }
}

TEST_F(PeakScan, ThresholdRaisedAboveTheCrestStopsTheRecordMoving) {
  // Baseline -49: a pulse starting at 1050 after 1080 raises Thi to (1050 + 49) * 0.95 + 49 =
  // 1093, above the crest. The pulse then only ends back inside the thresholds: the higher
  // sample after it moves nothing.
  Samples s = WithBaseline(-174, {0, -600, -500, 0, 0, 1080, 1050, 1200, 0, 0});
  portable_.SetSensitivityFraction(0.95);
  const auto bytes = swipe::ToBytes(s);
  portable_.FindPeaks(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ASSERT_EQ(portable_.PeakList().size(), 1u);
  EXPECT_EQ(Describe(portable_.PeakList()[0]), "{41,1050,4}");
  EXPECT_EQ(portable_.LastThresholds().upper, 1093);
  ExpectSameScans(vector_, portable_, s);
}

TEST_F(PeakScan, ShortBuffersAndEveryTailLength) {
  // Buffers too short for a baseline, and around one block of 64 samples; the square wave's
  // buffers have an odd byte count (the last byte is dropped).
  const Samples loud = swipe::SynthesizeNoise(140, 20000, 0, 31);
  const Samples steps = Square(140, 3, 32767, -32768);
  for (std::size_t length : {1, 2, 3, 7, 8, 9, 15, 16, 17, 24, 25, 31, 33, 34, 35, 36, 47, 63, 64, 65, 79, 127, 128, 129}) {
    SCOPED_TRACE("length " + std::to_string(length));
    ExpectSameScans(vector_, portable_, Samples(loud.begin(), loud.begin() + static_cast<long>(length)));
    ExpectSameScans(vector_, portable_, Samples(steps.begin(), steps.begin() + static_cast<long>(length)), 1);
  }
}

TEST_F(PeakScan, PeaksInTheLastSamplesOfABuffer) {
  // Two strong pulses set the thresholds; a weaker one then starts four samples before the
  // end of buffers of every length over more than 64, its record moves, and the last sample
  // either ends it or moves the record again (the pulse is still open at the end): it must be
  // found, wherever the end falls in a block.
  for (std::size_t length = 40; length < 140; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    Samples s(length, 0);
    s[20] = -9000, s[21] = -8000;
    s[30] = 9000, s[31] = 8000;
    s[length - 5] = 3000, s[length - 4] = 2000;  // starts at length - 4
    s[length - 3] = 2500, s[length - 2] = 3100;  // a new record at length - 2
    s[length - 1] = static_cast<std::int16_t>(length % 2 == 0 ? 10 : 3200);
    EXPECT_GT(ExpectSameScans(vector_, portable_, s), 0u);
  }
}

}  // namespace
