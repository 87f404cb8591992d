// Distortions of the synthesizer's swipes that real readers show: wide Lorentzian pulses (peak
// shift and crowding), a height that follows the swipe's speed, a ringing low-pass, AC coupling,
// mains hum and noise. Small and plain, for the decoder's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "swipe_synth.h"

namespace swipe_test {

struct Distortion {
  double startPeriod = 140;  // samples per bit at the start of the swipe
  double endPeriod = 35;     // and at its end
  double pw50 = 0.5;         // pulse width at half height, in bits
  double height = 1500;      // height of an isolated pulse at the slowest speed; it grows with it
  double ringQ = 0;          // Q of a second-order low-pass (0: none)
  double ringHz = 4000;      // its corner
  double highpassHz = 20;    // AC coupling (0: none)
  double hum = 0;            // 50 Hz hum amplitude
  double noise = 0;          // white noise RMS
  bool backward = false;
  std::uint64_t seed = 1;
};

inline std::vector<double> Filtered(std::vector<double> x, const Distortion& d) {
  const double kPi = 3.14159265358979323846;
  const double fs = 44100;
  if (d.ringQ > 0) {
    // Second-order low-pass (bilinear transform).
    const double w = 2 * kPi * d.ringHz / fs;
    const double alpha = std::sin(w) / (2 * d.ringQ);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    const double b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, b2 = b0;
    const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
      const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  if (d.highpassHz > 0) {
    const double r = 1 / (1 + 2 * kPi * d.highpassHz / fs);
    double prevIn = 0, prevOut = 0;
    for (double& v : x) {
      const double y = r * (prevOut + v - prevIn);
      prevIn = v;
      prevOut = y;
      v = y;
    }
  }
  return x;
}

// The samples of a swipe of any F2F `bits` (card order) with distortion `d`: a Lorentzian pulse
// per reversal, 1 / (1 + (2 t / PW50)^2), of alternating polarity and a height that follows the
// speed, then the reader's filters, hum and noise.
inline std::vector<std::int16_t> DistortedBits(const std::string& bits, const Distortion& d) {
  swipe::SwipeParams p;
  p.startPeriod = d.startPeriod;
  p.endPeriod = d.endPeriod;
  p.backward = d.backward;
  p.seed = d.seed;
  p.leadingSilence = 2000;
  const auto reversals = swipe::FluxReversals(bits, p);
  const double slowest = d.startPeriod > d.endPeriod ? d.startPeriod : d.endPeriod;
  std::vector<double> x(static_cast<std::size_t>(reversals.back().time) + 2000, 0.0);
  for (std::size_t k = 0; k < reversals.size(); ++k) {
    const double halfWidth = d.pw50 * reversals[k].period / 2;
    const double height = (k % 2 == 0 ? 1 : -1) * d.height * slowest / reversals[k].period;
    const double reach = 12 * halfWidth;
    const double centre = reversals[k].time;
    for (double t = std::ceil(centre - reach); t <= centre + reach; t += 1) {
      if (t < 0 || t >= static_cast<double>(x.size())) continue;
      const double u = (t - centre) / halfWidth;
      x[static_cast<std::size_t>(t)] += height / (1 + u * u);
    }
  }
  x = Filtered(std::move(x), d);
  swipe::SynthRandom random(d.seed * 7919 + 13);
  const double humPhase = random.Uniform() * 6.283185307;
  std::vector<std::int16_t> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double v = x[i] + d.noise * random.Normal() +
               d.hum * std::sin(humPhase + 2 * 3.14159265358979 * 50 * static_cast<double>(i) / 44100.0);
    v = std::floor(v + 0.5);
    out[i] = static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
  return out;
}

inline std::vector<std::int16_t> DistortedSwipe(const std::string& text, const Distortion& d) {
  return DistortedBits(swipe::Track2Bits(text, 25, 25), d);
}

}  // namespace swipe_test
