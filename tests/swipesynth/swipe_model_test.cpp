// Facts of the physical swipe model, measured on what it makes: pulse heights and widths, the
// speed's effects, crowding, the reader's filters, noise, hum and clipping, and the presets that
// stand for real readers.
#include "swipe_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "swipe_synth.h"

namespace swipe {
namespace {

constexpr double kPi = 3.14159265358979323846;
const std::string kCard = ";5413330089020011=2512101123456789?";

// The speed, in inches per second, that gives `period` samples per bit at 44100 Hz.
double SpeedFor(double period) { return 44100 / (75 * period); }

// A model with nothing of the reader: the head's signal as it is.
SwipeModel Bare(double period, double pw50) {
  SwipeModel m;
  m.speed = SpeedFor(period);
  m.pw50 = pw50;
  m.highpassHz = 0;
  m.lowpassHz = 0;
  m.amplitude = 5000;
  return m;
}

struct Peak {
  double position;  // refined between samples (parabola through the three samples at the top)
  double height;    // signed
};

// Every local extreme whose magnitude is above `floor`.
std::vector<Peak> Peaks(const std::vector<double>& s, double floor) {
  std::vector<Peak> peaks;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const double a = s[i - 1], b = s[i], c = s[i + 1];
    const bool top = (b > a && b >= c) || (b < a && b <= c);
    if (!top || std::fabs(b) <= floor) continue;
    const double curve = a - 2 * b + c;
    const double shift = curve != 0 ? 0.5 * (a - c) / curve : 0;
    peaks.push_back({static_cast<double>(i) + shift, b});
  }
  return peaks;
}

std::vector<double> ToDoubles(const std::vector<std::int16_t>& s) { return {s.begin(), s.end()}; }

TEST(SwipeModel, AnIsolatedPulseHasTheGivenHeightAndItsHalfHeightWidthIsPw50) {
  for (double pw50 : {0.2, 0.5, 1.0}) {
    SCOPED_TRACE(pw50);
    SwipeModel m = Bare(200, pw50);
    m.speed = kReferenceSpeed;  // the height is given at this speed
    const double period = ModelBitPeriod(m, 0);
    // No bits: the stripe holds one reversal alone.
    const std::vector<double> s = HeadSignal("", m);
    std::size_t top = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (std::fabs(s[i]) > std::fabs(s[top])) top = i;
    }
    EXPECT_NEAR(s[top], m.amplitude, m.amplitude * 0.002);
    double above = 0;  // samples at or above half height, and the fractions at the two edges
    for (double v : s) above += v >= m.amplitude / 2 ? 1 : 0;
    EXPECT_NEAR(above, pw50 * period, 1.5);
  }
}

// A shoulder: a second crest of the pulse's own polarity, at the given height and distance in
// samples, after the pulse or before it; none by default.
TEST(SwipeModel, AShoulderSitsWhereItsDistanceAndHeightPutIt) {
  struct Case {
    double height;
    double samples;  // negative: before the pulse
  };
  for (const Case& c : {Case{0.5, 6}, Case{0.3, 8}, Case{0.6, -5}}) {
    SCOPED_TRACE(c.samples);
    SwipeModel m = Bare(30, 0.1);  // 3 samples at half height: the shoulder stands apart
    m.shoulder = c.height;
    m.shoulderSamples = c.samples;
    // The crests (the pulse is positive; the dip between them is no crest).
    const std::vector<double> signal = HeadSignal("", m);
    std::vector<Peak> peaks;
    for (const Peak& p : Peaks(signal, 0.1 * m.amplitude * m.speed / kReferenceSpeed)) {
      const auto i = static_cast<std::size_t>(std::lround(p.position));
      if (signal[i] >= signal[i - 1] && signal[i] >= signal[i + 1]) peaks.push_back(p);
    }
    ASSERT_EQ(peaks.size(), 2u);
    const Peak& main = std::fabs(peaks[0].height) > std::fabs(peaks[1].height) ? peaks[0] : peaks[1];
    const Peak& shoulder = &main == &peaks[0] ? peaks[1] : peaks[0];
    EXPECT_GT(shoulder.height * main.height, 0) << "the pulse's own polarity";
    EXPECT_NEAR(shoulder.height / main.height, c.height, 0.06);
    EXPECT_NEAR(shoulder.position - main.position, c.samples, 0.5);
  }
  // Without a shoulder, the one reversal gives one crest.
  EXPECT_EQ(Peaks(HeadSignal("", Bare(30, 0.1)), 1).size(), 1u);
}

TEST(SwipeModel, PulsesGrowWithSpeedAndTheBitPeriodShrinks) {
  SwipeModel m = Bare(140, 0.1);
  m.profile = SpeedProfile::accelerating;
  m.speedRatio = 3;
  ModelTrace trace;
  const std::vector<double> s = HeadSignal(std::string(80, '0'), m, &trace);
  const std::vector<Peak> peaks = Peaks(s, 0.5 * m.amplitude * SpeedFor(140) / kReferenceSpeed);
  ASSERT_EQ(peaks.size(), 81u) << "one pulse per reversal";
  const double slow = m.amplitude * SpeedFor(140) / kReferenceSpeed;
  EXPECT_NEAR(std::fabs(peaks.front().height), slow, 0.03 * slow);
  EXPECT_NEAR(std::fabs(peaks.back().height), 3 * slow, 0.03 * 3 * slow);
  EXPECT_NEAR(trace.bitPeriods.front(), 140, 0.01);
  EXPECT_NEAR(trace.bitPeriods.back(), 140 / 3.0, 0.01);
  for (std::size_t i : {std::size_t{1}, std::size_t{40}, std::size_t{80}}) {
    EXPECT_NEAR(peaks[i].position - peaks[i - 1].position, (trace.bitPeriods[i] + trace.bitPeriods[i - 1]) / 2, 0.5);
  }
  for (std::size_t i = 1; i < peaks.size(); ++i) {
    EXPECT_LT(peaks[i].height * peaks[i - 1].height, 0) << "reversals alternate in polarity";
    EXPECT_NEAR(peaks[i].position, trace.reversalTimes[i], 0.5) << "each pulse peaks at its reversal";
  }

  // A hesitation slows the middle of the card and speeds up again; a deceleration ends slow.
  m.profile = SpeedProfile::hesitation;
  EXPECT_NEAR(ModelBitPeriod(m, 0), 140, 0.1);
  EXPECT_NEAR(ModelBitPeriod(m, 0.5), 140 * 3, 0.1);
  EXPECT_NEAR(ModelBitPeriod(m, 1), 140, 0.1);
  m.profile = SpeedProfile::decelerating;
  EXPECT_NEAR(ModelBitPeriod(m, 1), 140 * 3, 0.1);
}

TEST(SwipeModel, CrowdedPulsesLoseHeightAndPushEachOthersPeaksApart) {
  // Bits 0 0 0 1 0 0 0: the one's two reversals are half a bit apart, the rest a whole bit.
  const std::string bits = "000000010000000";
  struct Case {
    double pw50;
    double minHeight, maxHeight;  // of the run of zeros, relative to an isolated pulse
    double minHalf, maxHalf;      // the interval between the one's two peaks, in bits
  } cases[] = {
      {0.2, 0.97, 1.0, 0.49, 0.51},  // sharp: no crowding
      {0.8, 0.5, 0.8, 0.52, 0.75},   // crowded: lower, and the close pair's peaks pushed apart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pw50);
    SwipeModel m = Bare(100, c.pw50);
    m.speed = kReferenceSpeed;
    const double period = ModelBitPeriod(m, 0);
    const std::vector<Peak> peaks = Peaks(HeadSignal(bits, m), 0.1 * m.amplitude);
    ASSERT_EQ(peaks.size(), bits.size() + 2);
    const double zerosHeight = std::fabs(peaks[3].height) / m.amplitude;
    EXPECT_GE(zerosHeight, c.minHeight);
    EXPECT_LE(zerosHeight, c.maxHeight);
    const double half = (peaks[8].position - peaks[7].position) / period;
    EXPECT_GE(half, c.minHalf);
    EXPECT_LE(half, c.maxHalf);
  }
}

TEST(SwipeModel, TheLowPassRingsAtTheFrequencyItsCornerAndQGive) {
  for (double q : {1.0, 3.0}) {
    SCOPED_TRACE(q);
    SwipeModel m = Bare(400, 0.02);  // an 8-sample pulse: sharp beside a 1 kHz ringing
    m.speed = kReferenceSpeed;
    m.lowpassHz = 1000;
    m.q = q;
    std::vector<double> s = HeadSignal("", m);
    ApplyReader(s, m);
    // Zero crossings after the pulse: every other one is a full period of the damped ringing.
    std::vector<double> crossings;
    std::size_t top = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (std::fabs(s[i]) > std::fabs(s[top])) top = i;
    }
    for (std::size_t i = top; i + 1 < s.size() && crossings.size() < 3; ++i) {
      if ((s[i] > 0) != (s[i + 1] > 0)) crossings.push_back(static_cast<double>(i) + s[i] / (s[i] - s[i + 1]));
    }
    ASSERT_EQ(crossings.size(), 3u);
    const double zeta = 1 / (2 * q);
    EXPECT_NEAR(crossings[2] - crossings[0], 44100 / (1000 * std::sqrt(1 - zeta * zeta)), 0.5);
  }

  // Critically damped: the pulse never swings to the other side.
  SwipeModel m = Bare(400, 0.02);
  m.lowpassHz = 1000;
  m.q = 0.5;
  std::vector<double> s = HeadSignal("", m);
  ApplyReader(s, m);
  double most = 0;
  double least = 0;
  for (double v : s) {
    most = v > most ? v : most;
    least = v < least ? v : least;
  }
  EXPECT_GT(least, -0.001 * most);
}

TEST(SwipeModel, TheAcCouplingRemovesDcWithItsTimeConstant) {
  SwipeModel m = Bare(100, 0.3);
  m.highpassHz = 50;
  // A step of DC at sample 1000.
  std::vector<double> s(20000, 0.0);
  for (std::size_t i = 1000; i < s.size(); ++i) s[i] = 3000;
  ApplyReader(s, m);
  const double tau = 44100 / (2 * kPi * 50);
  EXPECT_NEAR(s[1000], 3000, 30);
  EXPECT_NEAR(s[1000 + static_cast<std::size_t>(tau)], 3000 / std::exp(1.0), 30);
  EXPECT_NEAR(s.back(), 0, 1);

  // The preamplifier's offset is gone from the recording; the sound card's own stays.
  m.preampOffset = 2000;
  m.dcOffset = 150;
  const std::vector<std::int16_t> swipe = SynthesizeModelSwipe(kCard, m);
  double lead = 0;
  for (std::size_t i = 0; i < 2000; ++i) lead += swipe[i];
  EXPECT_NEAR(lead / 2000, 150, 1);
  m.highpassHz = 0;
  EXPECT_EQ(SynthesizeModelSwipe(kCard, m)[0], 2150);
}

TEST(SwipeModel, NoiseHumAndClipping) {
  SwipeModel m = Bare(60, 0.3);
  m.leadSeconds = 0.5;
  m.snrDb = 20;
  m.profile = SpeedProfile::decelerating;
  m.speedRatio = 2;
  const std::vector<std::int16_t> noisy = SynthesizeModelSwipe(kCard, m);
  double power = 0;
  const std::size_t n = 20000;  // silence before the card
  for (std::size_t i = 0; i < n; ++i) power += static_cast<double>(noisy[i]) * noisy[i];
  const double weakest = m.amplitude * m.speed / 2 / kReferenceSpeed;  // at the end, half speed
  EXPECT_NEAR(std::sqrt(power / n), weakest / 10, weakest / 10 * 0.05);

  SwipeModel h = Bare(60, 0.3);
  h.leadSeconds = 0.5;
  h.humVolts = 1000;
  h.humHz = 60;
  const std::vector<std::int16_t> hum = SynthesizeModelSwipe(kCard, h);
  std::vector<double> rising;
  for (std::size_t i = 0; i + 1 < 20000; ++i) {
    if (hum[i] < 0 && hum[i + 1] >= 0) rising.push_back(static_cast<double>(i));
  }
  ASSERT_GE(rising.size(), 3u);
  EXPECT_NEAR(rising[2] - rising[1], 44100.0 / 60, 1.5);

  SwipeModel c = Bare(60, 0.3);
  c.amplitude = 8000;
  c.clipLevel = 3000;
  int atFullScale = 0;
  for (std::int16_t v : SynthesizeModelSwipe(kCard, c)) {
    ASSERT_LE(std::abs(v), 3000);
    atFullScale += std::abs(v) == 3000;
  }
  EXPECT_GT(atFullScale, 100);
}

TEST(SwipeModel, TheCardAndBothDirections) {
  SwipeModel m = Bare(50, 0.3);
  const std::string bits = ModelCardBits(kCard, m);
  EXPECT_EQ(bits.size(), 253u) << "zeros to the end of a 3.375-inch stripe";
  EXPECT_EQ(bits.find('1'), 22u) << "the start sentinel after 22 clocking zeros";
  EXPECT_EQ(bits.substr(22, 5), "11010");

  ModelTrace forward;
  ModelTrace backward;
  HeadSignal(bits, m, &forward);
  m.backward = true;
  HeadSignal(bits, m, &backward);
  ASSERT_EQ(forward.reversalTimes.size(), backward.reversalTimes.size());
  const std::size_t n = forward.reversalTimes.size();
  for (std::size_t i = 1; i < n; ++i) {
    const double there = forward.reversalTimes[i] - forward.reversalTimes[i - 1];
    const double back = backward.reversalTimes[n - i] - backward.reversalTimes[n - i - 1];
    ASSERT_NEAR(there, back, 0.01) << "the stripe read from its other end";
  }
}

TEST(SwipeModel, RandomModelsStayWithinWhatRealReadersAndHandsDo) {
  int backward = 0;
  int ringing = 0;
  for (std::uint64_t seed = 0; seed < 60; ++seed) {
    const SwipeModel m = RandomSwipeModel(seed);
    ModelTrace trace;
    const std::string bits = ModelCardBits(kCard, m);
    const std::vector<std::int16_t> s = SynthesizeModelBits(bits, m, &trace);
    std::size_t reversals = 1;
    for (char b : bits) reversals += b == '1' ? 2 : 1;
    ASSERT_EQ(trace.reversalTimes.size(), reversals) << seed;
    for (double period : trace.bitPeriods) {
      // 3 to 25 inches per second, changed up to 4x either way.
      ASSERT_GE(period, 44100 / (75 * 25.0 * 4)) << seed;
      ASSERT_LE(period, 44100 / (75 * 3.0 / 4)) << seed;
    }
    for (std::int16_t v : s) ASSERT_LE(std::abs(v), m.clipLevel + 1) << seed;
    EXPECT_EQ(RandomSwipeModel(seed).seed, m.seed) << "the same seed, the same model";
    backward += m.backward;
    ringing += m.lowpassHz > 0 && m.q > 1;
  }
  EXPECT_GT(backward, 15);
  EXPECT_GT(ringing, 10);
}

// The presets stand for what real readers recorded.
TEST(SwipeModel, PresetsReproduceRealReaders) {
  SwipeModel m;
  ASSERT_FALSE(ModelPreset("no-such-reader", m));
  for (const std::string& name : ModelPresetNames()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ModelPreset(name, m));
    ModelTrace trace;
    const std::vector<double> s = ToDoubles(SynthesizeModelSwipe(kCard, m, &trace));
    const std::vector<Peak> all = Peaks(s, 0.1 * WeakestPulse(m));
    if (name == "accelerating") {
      EXPECT_NEAR(trace.bitPeriods.front(), 140, 1);
      EXPECT_NEAR(trace.bitPeriods.back(), 35, 1);
      // The pulses grow from about 1.5k to 7k, with ringing lobes of about 1.3k beside the
      // strong ones.
      const Peak first = Peaks(s, 0.5 * WeakestPulse(m)).front();
      EXPECT_NEAR(std::fabs(first.height), 1600, 200);
      std::size_t strongest = 0;
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (std::fabs(all[i].height) > std::fabs(all[strongest].height)) strongest = i;
      }
      EXPECT_NEAR(std::fabs(all[strongest].height), 6800, 700);
      const Peak& lobe = all[strongest + 1];
      EXPECT_LT(lobe.height * all[strongest].height, 0);
      EXPECT_GT(std::fabs(lobe.height), 1000);
      EXPECT_LT(std::fabs(lobe.height), 1800);
      EXPECT_LT(lobe.position - all[strongest].position, 8);
    } else if (name == "secondary-lobes") {
      EXPECT_NEAR(trace.bitPeriods.front(), 32, 0.5);
      // After every strong pulse: a dip back near zero, then a lobe of its own polarity about 5
      // samples later at about 40 % of its height; in between the signal falls back within a
      // quarter of the pulse. (Without the noise, to see the shape.)
      m.snrDb = 200;
      const std::vector<Peak> clean = Peaks(ToDoubles(SynthesizeModelSwipe(kCard, m)), 0.05 * WeakestPulse(m));
      int seen = 0;
      double ratios = 0;
      for (std::size_t i = 0; i + 2 < clean.size(); ++i) {
        const Peak& p = clean[i];
        if (std::fabs(p.height) < 0.8 * WeakestPulse(m)) continue;
        const Peak& dip = clean[i + 1];
        const Peak& lobe = clean[i + 2];
        EXPECT_LT(std::fabs(dip.height), 0.25 * std::fabs(p.height));
        EXPECT_GT(lobe.height / p.height, 0.25);
        EXPECT_LT(lobe.height / p.height, 0.5);
        EXPECT_NEAR(lobe.position - p.position, 5, 1);
        ratios += lobe.height / p.height;
        ++seen;
      }
      EXPECT_GT(seen, 200);
      EXPECT_NEAR(ratios / seen, 0.4, 0.05);
    } else if (name == "fast-end") {
      // From about 115 samples per bit to a third of that; the pulses from about 3k to 10k.
      EXPECT_NEAR(trace.bitPeriods.front(), 115, 2);
      EXPECT_NEAR(trace.bitPeriods.back(), 32, 1);
      EXPECT_NEAR(WeakestPulse(m), 3000, 100);
      // Near the end the pulses are sharp, and most carry a crest of their own polarity 30 to
      // 60 % of their height 4 to 8 samples from them, before or after. (Without the noise.)
      m.snrDb = 200;
      const std::vector<Peak> clean = Peaks(ToDoubles(SynthesizeModelSwipe(kCard, m)), 0.2 * WeakestPulse(m));
      const double end = clean.back().position - 40 * 32;  // the last 40 bits
      int strong = 0, shouldered = 0, before = 0;
      for (std::size_t i = 1; i + 1 < clean.size(); ++i) {
        const Peak& p = clean[i];
        if (p.position < end || std::fabs(p.height) < 0.7 * 10000) continue;
        ++strong;
        for (const Peak* q : {&clean[i - 1], &clean[i + 1]}) {
          const double ratio = q->height / p.height;
          const double distance = std::fabs(q->position - p.position);
          if (ratio > 0.25 && ratio < 0.65 && distance > 3 && distance < 9) {
            ++shouldered;
            before += q == &clean[i - 1];
            break;
          }
        }
      }
      EXPECT_GT(strong, 40);
      EXPECT_GT(shouldered, strong / 2);
      EXPECT_GT(before, shouldered / 4);
    } else if (name == "hesitation") {
      // 49 samples per bit, slowing to 40 % of the speed: 2.5 times that at the bottom, and
      // under 70 % of the speed (70 samples per bit and more) for about 16 ms.
      EXPECT_NEAR(trace.bitPeriods.front(), 49, 1);
      double longest = 0;
      double slowFrom = -1, slowTo = -1;
      for (std::size_t i = 0; i < trace.bitPeriods.size(); ++i) {
        longest = std::max(longest, trace.bitPeriods[i]);
        if (trace.bitPeriods[i] > 49 / 0.7) {
          if (slowFrom < 0) slowFrom = trace.reversalTimes[i];
          slowTo = trace.reversalTimes[i];
        }
      }
      EXPECT_NEAR(longest, 2.5 * 49, 3);
      EXPECT_NEAR((slowTo - slowFrom) / 44.1, 16, 3) << "ms";
    } else if (name == "low-passed") {
      // Peaks of alternating polarity, as a decoder tracking them would see them: some
      // intervals fall between the half-bit and the whole-bit bands.
      const double period = trace.bitPeriods.front();
      std::vector<Peak> alternating;
      for (const Peak& p : Peaks(s, 0.25 * WeakestPulse(m))) {
        if (!alternating.empty() && (p.height > 0) == (alternating.back().height > 0)) {
          if (std::fabs(p.height) > std::fabs(alternating.back().height)) alternating.back() = p;
        } else {
          alternating.push_back(p);
        }
      }
      int between = 0;
      for (std::size_t i = 1; i < alternating.size(); ++i) {
        const double interval = (alternating[i].position - alternating[i - 1].position) / period;
        between += interval > 0.65 && interval < 0.85;
      }
      EXPECT_GT(between, 20);
    }
  }
}

}  // namespace
}  // namespace swipe
