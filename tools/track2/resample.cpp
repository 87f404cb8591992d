/*
 * Converts sample rates with libsoxr in a single one-shot call on one channel of doubles.
 * Resample16 widens 16-bit samples to doubles, resamples them, then rounds and clips them back to
 * 16 bits.
 */
#include "resample.h"

#include <soxr.h>

#include <cmath>

namespace track2cli {

bool Resample(const std::vector<double>& in, double inRate, double outRate, std::vector<double>& out,
              std::string& error) {
  out.clear();
  // Empty input gives empty output without calling soxr, and equal rates give a plain copy.
  if (in.empty()) return true;
  if (inRate == outRate) {
    out = in;
    return true;
  }
  // The output holds the input's length scaled by the ratio; soxr tells how much it wrote.
  out.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * outRate / inRate)) + 1);
  // Doubles, interleaved, in and out; the channel count of 1 below makes interleaving moot.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::size_t done = 0;
  const soxr_error_t failed = soxr_oneshot(inRate, outRate, 1, in.data(), in.size(), nullptr, out.data(),
                                           out.size(), &done, &io, &quality, nullptr);
  if (failed != nullptr) {
    error = std::string("resampling failed: ") + failed;
    out.clear();
    return false;
  }
  // done is the number of samples soxr produced, which trims the buffer that was sized with one
  // spare slot.
  out.resize(done);
  return true;
}

bool Resample16(const std::vector<std::int16_t>& in, double inRate, double outRate,
                std::vector<std::int16_t>& out, std::string& error) {
  std::vector<double> from(in.begin(), in.end());
  std::vector<double> to;
  if (!Resample(from, inRate, outRate, to, error)) return false;
  out.resize(to.size());
  for (std::size_t i = 0; i < to.size(); ++i) {
    // Rounds half up (2.5 becomes 3, −2.5 becomes −2), then clips, since the filter can overshoot
    // full scale.
    double v = std::floor(to[i] + 0.5);
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    out[i] = static_cast<std::int16_t>(v);
  }
  return true;
}

}  // namespace track2cli
