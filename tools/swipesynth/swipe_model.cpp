#include "swipe_model.h"

#include <algorithm>
#include <cmath>

#include "swipe_synth.h"

namespace swipe {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The head's speed at `fraction` of the stripe (reading order), in inches per second.
double SpeedAt(const SwipeModel& m, double fraction) {
  const double u = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  const double v0 = m.speed;
  const double r = m.speedRatio < 1 ? 1 : m.speedRatio;
  switch (m.profile) {
    case SpeedProfile::constant:
      return v0;
    case SpeedProfile::accelerating:
    case SpeedProfile::decelerating: {
      // Uniform acceleration a in time: v^2 = v0^2 + 2 a x.
      const double v1 = m.profile == SpeedProfile::accelerating ? v0 * r : v0 / r;
      return std::sqrt(v0 * v0 + (v1 * v1 - v0 * v0) * u);
    }
    case SpeedProfile::hesitation: {
      const double half = m.hesitationWidth > 0.002 ? m.hesitationWidth / 2 : 0.001;
      const double d = (u - 0.5) / half;
      if (d <= -1 || d >= 1) return v0;
      const double dip = 0.5 * (1 + std::cos(kPi * d));
      return v0 * (1 - (1 - 1 / r) * dip);
    }
  }
  return v0;
}

double SlowestSpeed(const SwipeModel& m) {
  const double r = m.speedRatio < 1 ? 1 : m.speedRatio;
  switch (m.profile) {
    case SpeedProfile::decelerating:
    case SpeedProfile::hesitation:
      return m.speed / r;
    default:
      return m.speed;
  }
}

}  // namespace

const char* SpeedProfileName(SpeedProfile profile) {
  switch (profile) {
    case SpeedProfile::constant: return "constant";
    case SpeedProfile::accelerating: return "accelerating";
    case SpeedProfile::decelerating: return "decelerating";
    case SpeedProfile::hesitation: return "hesitation";
  }
  return "constant";
}

bool SpeedProfileFromName(const std::string& name, SpeedProfile& profile) {
  for (SpeedProfile p : {SpeedProfile::constant, SpeedProfile::accelerating, SpeedProfile::decelerating,
                         SpeedProfile::hesitation}) {
    if (name == SpeedProfileName(p)) {
      profile = p;
      return true;
    }
  }
  return false;
}

std::vector<std::string> ModelPresetNames() {
  return {"clean", "accelerating", "secondary-lobes", "low-passed", "fast-end", "hesitation"};
}

bool ModelPreset(const std::string& name, SwipeModel& m) {
  SwipeModel p;  // the defaults, then the preset's own values
  if (name == "clean") {
    p.speed = 10;
    p.pw50 = 0.25;
  } else if (name == "accelerating") {
    p.speed = 4.2;  // 140 samples per bit ...
    p.profile = SpeedProfile::accelerating;
    p.speedRatio = 4;  // ... to 35
    p.amplitude = 3800;  // 1.6k at the start, 6.8k at the end
    p.pw50 = 0.1;  // sharp pulses, which the reader's low-pass rings beside
    p.lowpassHz = 5000;
    p.q = 1.7;
    p.highpassHz = 30;
    p.snrDb = 40;
  } else if (name == "secondary-lobes") {
    p.speed = 18.4;  // 32 samples per bit
    p.amplitude = 2700;  // 5k at 18.4 inches per second
    p.pw50 = 0.15;
    p.lowpassHz = 9000;  // a lightly damped resonance: one ringing period is 5 samples, and the
    p.q = 10;            // pulse's own width fills the opposite lobe between
    p.highpassHz = 30;
    p.snrDb = 40;
  } else if (name == "low-passed") {
    p.speed = 10;  // 59 samples per bit
    p.amplitude = 6000;
    p.pw50 = 0.9;
    p.lowpassHz = 600;  // about the frequency of a run of ones: a near sine
    p.q = 1.2;
    p.highpassHz = 30;
    p.snrDb = 40;
  } else if (name == "fast-end") {
    p.speed = 5.1;  // 115 samples per bit in the leading zeros ...
    p.profile = SpeedProfile::accelerating;
    p.speedRatio = 3.6;  // ... 51 by the first third, 32 at the end
    p.amplitude = 5900;  // 3k at the start, 10.6k at the end
    p.pw50 = 0.13;       // 4 samples at half height at the end
    p.shoulder = 0.45;   // 30 to 60 % of the pulse ...
    p.shoulderSamples = 6;  // ... 4 to 8 samples from it, either side
    p.shoulderSpread = 0.33;
    p.shoulderEitherSide = true;
    p.trailingZeros = 30;
    p.highpassHz = 30;
    p.snrDb = 40;
  } else if (name == "hesitation") {
    p.speed = 12;  // 49 samples per bit, 123 at the bottom of the dip
    p.profile = SpeedProfile::hesitation;
    p.speedRatio = 2.5;
    p.hesitationWidth = 0.06;  // under 70 % of the speed for about 16 ms
    p.pw50 = 0.6;
    p.lowpassHz = 5000;
    p.q = 1.3;
    p.highpassHz = 30;
    p.snrDb = 30;
  } else {
    return false;
  }
  m = p;
  return true;
}

SwipeModel RandomSwipeModel(std::uint64_t seed) {
  SynthRandom r(seed * 0x9E3779B97F4A7C15ull + 0x1234567);
  auto between = [&](double lo, double hi) { return lo + (hi - lo) * r.Uniform(); };
  SwipeModel m;
  m.speed = between(3, 25);
  m.profile = static_cast<SpeedProfile>(r.Next() % 4);
  m.speedRatio = m.profile == SpeedProfile::constant ? 1 : between(1, 4);
  m.jitter = between(0, 0.04);
  m.pw50 = between(0.15, 1.2);
  m.amplitude = between(1000, 8000);
  if (r.Uniform() < 0.75) {
    m.lowpassHz = between(3000, 10000);
    m.q = between(0.5, 3);
  }
  m.humHz = r.Uniform() < 0.5 ? 50 : 60;
  m.humVolts = between(0, 0.05) * WeakestPulse(m);
  m.highpassHz = between(10, 100);
  m.dcOffset = between(-500, 500);
  m.snrDb = r.Uniform() < 0.1 ? 200 : between(10, 60);
  if (r.Uniform() < 0.1) m.clipLevel = between(0.5, 1) * m.amplitude * m.speed * m.speedRatio / kReferenceSpeed;
  m.backward = r.Uniform() < 0.5;
  m.firstPulsePositive = r.Uniform() < 0.5;
  m.leadSeconds = between(0.02, 0.3);
  m.trailSeconds = between(0.02, 0.3);
  m.leadingZeros = static_cast<int>(between(10, 40));
  m.seed = r.Next();
  return m;
}

double WeakestPulse(const SwipeModel& m) { return m.amplitude * SlowestSpeed(m) / kReferenceSpeed; }

double ModelBitPeriod(const SwipeModel& m, double fraction) {
  return m.sampleRate / (m.bitsPerInch * SpeedAt(m, fraction));
}

std::string ModelCardBits(const std::string& text, const SwipeModel& m) {
  const int lead = m.leadingZeros > 0 ? m.leadingZeros : 0;
  int trail = m.trailingZeros;
  if (trail < 0) {
    const int used = lead + 5 * (static_cast<int>(text.size()) + 1);
    trail = m.stripeBits - used;
    if (trail < 10) trail = 10;
  }
  return Track2Bits(text, lead, trail);
}

std::vector<double> HeadSignal(const std::string& cardBits, const SwipeModel& m, ModelTrace* trace) {
  // The reversals in reading order, at their positions along the stripe in bits.
  std::string bits = cardBits;
  if (m.backward) bits.assign(cardBits.rbegin(), cardBits.rend());
  const double n = static_cast<double>(bits.size());
  std::vector<double> positions;
  positions.reserve(2 * bits.size() + 1);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    positions.push_back(static_cast<double>(i));
    if (bits[i] == '1') positions.push_back(static_cast<double>(i) + 0.5);
  }
  positions.push_back(n);  // closes the last cell
  if (m.jitter > 0) {
    SynthRandom random(m.seed ^ 0x5DEECE66Dull);
    for (double& p : positions) p += m.jitter * random.Normal();
  }

  const double fs = m.sampleRate;
  const double pw = m.pw50 > 0.01 ? m.pw50 : 0.01;
  const double reach = pw * 15 > 6 ? pw * 15 : 6;  // bits; the tails beyond are tapered off
  const double gain = m.amplitude / kReferenceSpeed;
  auto periodAt = [&](double x) { return fs / (m.bitsPerInch * SpeedAt(m, n > 0 ? x / n : 0)); };

  // What the head answers: each reversal (weight +1 or -1 by turns) and its shoulder, if any,
  // in order along the stripe. The shoulder's distance is a time, so on the stripe it is that
  // many samples' worth of travel at the speed there.
  struct Source {
    double position;
    double weight;
  };
  std::vector<Source> sources;
  sources.reserve(2 * positions.size());
  SynthRandom shoulderRandom(m.seed ^ 0x243F6A8885A308D3ull);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const double sign = (i % 2 == 0) == m.firstPulsePositive ? 1 : -1;
    sources.push_back({positions[i], sign});
    if (m.shoulder <= 0) continue;
    const double height = m.shoulder * (1 + m.shoulderSpread * (2 * shoulderRandom.Uniform() - 1));
    double distance = m.shoulderSamples * (1 + m.shoulderSpread * (2 * shoulderRandom.Uniform() - 1));
    if (m.shoulderEitherSide && shoulderRandom.Uniform() < 0.5) distance = -distance;
    sources.push_back({positions[i] + distance / periodAt(positions[i]), sign * height});
  }
  if (m.shoulder > 0) {
    std::stable_sort(sources.begin(), sources.end(),
                     [](const Source& a, const Source& b) { return a.position < b.position; });
  }

  // Stepped one sample at a time: x is the head's position along the stripe in bits (0 at the
  // first reversal, n at the last), reached at the stripe's local speed (midpoint rule).
  const double leadSamples = m.leadSeconds > 0 ? m.leadSeconds * fs : 0;
  const double trailSamples = m.trailSeconds > 0 ? m.trailSeconds * fs : 0;
  double x = -leadSamples / periodAt(0);
  std::vector<double> signal;
  signal.reserve(static_cast<std::size_t>(leadSamples + trailSamples + (n + 1) * periodAt(0) * 4) + 16);
  std::size_t lo = 0;  // first reversal within reach
  std::size_t next = 0;  // next reversal not yet passed (for the trace)
  double endTime = -1;
  for (std::size_t k = 0;; ++k) {
    const double t = static_cast<double>(k);
    if (endTime >= 0 && t > endTime + trailSamples) break;
    const double speed = SpeedAt(m, n > 0 ? x / n : 0);
    while (lo < sources.size() && sources[lo].position < x - reach) ++lo;
    double sum = 0;
    for (std::size_t i = lo; i < sources.size() && sources[i].position <= x + reach; ++i) {
      const double d = x - sources[i].position;
      const double a = 2 * d / pw;
      const double taper = 1 - (d / reach) * (d / reach);
      const double pulse = taper * taper / (1 + a * a);
      sum += sources[i].weight * pulse;
    }
    signal.push_back(gain * speed * sum);

    const double mid = x + 0.5 / periodAt(x);
    const double step = 1 / periodAt(mid);
    while (next < positions.size() && positions[next] < x + step) {
      const double when = t + (positions[next] - x) / step;
      if (trace != nullptr) {
        trace->reversalTimes.push_back(when);
        trace->bitPeriods.push_back(periodAt(positions[next]));
      }
      if (next + 1 == positions.size()) endTime = when;
      ++next;
    }
    x += step;
  }
  return signal;
}

void ApplyReader(std::vector<double>& s, const SwipeModel& m, ModelTrace* trace) {
  const double fs = m.sampleRate;
  // The preamplifier's band limit: two poles where the analogue filter has them (matched z), so
  // the ringing has the analogue filter's frequency; unity gain at DC.
  if (m.lowpassHz > 0 && m.q > 0) {
    const double w0 = 2 * kPi * m.lowpassHz / fs;
    const double zeta = 1 / (2 * m.q);
    double a1 = 0;
    double a2 = 0;
    if (zeta < 1) {
      const double r = std::exp(-zeta * w0);
      a1 = -2 * r * std::cos(w0 * std::sqrt(1 - zeta * zeta));
      a2 = r * r;
    } else {
      const double root = std::sqrt(zeta * zeta - 1);
      const double p1 = std::exp((-zeta + root) * w0);
      const double p2 = std::exp((-zeta - root) * w0);
      a1 = -(p1 + p2);
      a2 = p1 * p2;
    }
    const double g = 1 + a1 + a2;
    double y1 = 0;
    double y2 = 0;
    for (double& v : s) {
      const double y = g * v - a1 * y1 - a2 * y2;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }

  SynthRandom random(m.seed);
  const double humPhase = 2 * kPi * random.Uniform();
  if (m.humVolts != 0 || m.preampOffset != 0) {
    for (std::size_t k = 0; k < s.size(); ++k) {
      s[k] += m.preampOffset + m.humVolts * std::sin(2 * kPi * m.humHz * static_cast<double>(k) / fs + humPhase);
    }
  }

  // AC coupling: a first-order high-pass, settled on the signal's start (the reader was plugged
  // in long before the recording began).
  if (m.highpassHz > 0 && !s.empty()) {
    const double p = std::exp(-2 * kPi * m.highpassHz / fs);
    double xPrev = s[0];
    double y = 0;
    for (double& v : s) {
      y = p * (y + v - xPrev);
      xPrev = v;
      v = y;
    }
  }

  const double noise = m.snrDb < 200 ? WeakestPulse(m) / std::pow(10.0, m.snrDb / 20) : 0;
  if (trace != nullptr) trace->noiseRms = noise;
  for (double& v : s) {
    v += m.dcOffset;
    if (noise > 0) v += noise * random.Normal();
  }
}

std::vector<std::int16_t> ToSamples16(const std::vector<double>& signal, double clipLevel) {
  double hi = clipLevel < 32767 ? clipLevel : 32767;
  if (hi < 0) hi = 0;
  const double low = hi >= 32767 ? -32768 : -hi;
  std::vector<std::int16_t> out(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    double v = std::floor(signal[i] + 0.5);
    if (v > hi) v = hi;
    if (v < low) v = low;
    out[i] = static_cast<std::int16_t>(v);
  }
  return out;
}

std::vector<std::int16_t> SynthesizeModelBits(const std::string& cardBits, const SwipeModel& m, ModelTrace* trace) {
  std::vector<double> signal = HeadSignal(cardBits, m, trace);
  ApplyReader(signal, m, trace);
  return ToSamples16(signal, m.clipLevel);
}

std::vector<std::int16_t> SynthesizeModelSwipe(const std::string& text, const SwipeModel& m, ModelTrace* trace) {
  return SynthesizeModelBits(ModelCardBits(text, m), m, trace);
}

}  // namespace swipe
