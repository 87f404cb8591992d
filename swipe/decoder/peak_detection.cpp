// Peak detection: the samples of a buffer -> the list of flux-reversal pulses.
#include <climits>
#include <cstddef>
#include <new>

#include "track2_stages.h"

namespace swipe {
namespace {

constexpr int kBaselineFirst = 25;  // the baseline is measured on samples 25..34
constexpr int kBaselineLast = 34;
constexpr int kQuietLimit = 175;    // starting thresholds: baseline +/- 175

// Sample k: 16-bit signed, little-endian, in bytes 2k and 2k + 1. (The conversion to a signed
// 16-bit value wraps, as every compiler of this project defines it; compilers make a single
// load of it.)
inline int SampleAt(const unsigned char* bytes, std::int32_t k) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8));
}

// The most pulses a scan of `sampleCount` samples can record. A pulse starts at a sample
// beyond a threshold that follows one further out (two samples outside) and ends at a sample
// back inside: three samples each at least, so half the samples is room enough.
std::size_t MostPeaks(std::int32_t sampleCount) {
  return sampleCount <= 0 ? 2 : static_cast<std::size_t>(sampleCount) / 2 + 2;
}

// Each detected pulse widens its own threshold to a fraction f of its height, computed in
// double precision and truncated toward zero; on the upper side the baseline is subtracted
// twice. A fraction far above 1 could take the value past the range of int, where the
// threshold stops.
int Raised(int thi, int s, int base, double f) {
  const double c = static_cast<double>(s - base) * f - base;
  if (!(c > thi)) return thi;  // also when c is not a number
  return c < 2147483648.0 ? static_cast<int>(c) : INT_MAX;
}

int Lowered(int tlo, int s, int base, double f) {
  const double c = base - static_cast<double>(base - s) * f;
  if (!(c < tlo)) return tlo;
  return c > -2147483649.0 ? static_cast<int>(c) : INT_MIN;
}

}  // namespace

void Track2Stages::Reserve(std::int32_t byteCount) {
  const std::size_t most = MostPeaks(byteCount / 2);
  if (most > peakList_.max_size()) throw std::bad_alloc();
  peakList_.reserve(most);
  second_.Reserve(byteCount / 2);
}

void Track2Stages::FindPeaks(const unsigned char* samples, std::int32_t byteCount) {
  peakList_.clear();
  thresholds_ = {0, kQuietLimit, -kQuietLimit};
  const std::int32_t n = samples == nullptr || byteCount < 2 ? 0 : byteCount / 2;
  if (n == 0) return;
  if (peakList_.capacity() < MostPeaks(n)) peakList_.reserve(MostPeaks(n));

  // Baseline: the running mean of the leading samples while they stay quiet.
  int sum = 0;
  int base = 0;
  for (std::int32_t k = kBaselineFirst; k <= kBaselineLast && k < n; ++k) {
    const int s = SampleAt(samples, k);
    if (s >= kQuietLimit || s <= -kQuietLimit) break;
    sum += s;
    base = sum / (k + 1);
  }

  // The scan. The candidates go straight into peakList_, filtered below. It alternates between
  // two states, outside a pulse and inside one (inPeak), each a loop of its own; P, the
  // previous sample, is sample k - 1 throughout.
  const double f = sensitivityFraction_;
  int thi = kQuietLimit + base;
  int tlo = -kQuietLimit + base;
  int extreme = 0;             // M: the highest (or lowest) value of the current pulse
  int previous = 0;            // P
  std::int32_t reference = 0;  // L: position of the previous pulse
  std::vector<PeakRecord>& candidates = peakList_;
  std::int32_t k = 0;
  while (k < n) {
    // Outside a pulse: a sample beyond a threshold that has begun to turn back (to fall after
    // a maximum, or to rise after a minimum) starts one. (Non-short-circuit tests: in noise,
    // each of them is a coin toss.)
    int s = 0;
    bool up = false;
    bool down = false;
    for (; k < n; ++k) {
      s = SampleAt(samples, k);
      up = (s > thi) & (s < previous);
      down = (s < tlo) & (s > previous);
      if (up | down) break;
      previous = s;
    }
    if (k == n) break;
    candidates.push_back({k, s, k - reference});
    extreme = previous;
    if (up) {
      thi = Raised(thi, s, base, f);
    } else {
      tlo = Lowered(tlo, s, base, f);
    }
    previous = s;
    ++k;

    // Inside the pulse: a higher crest (or deeper trough) moves its record; a sample back
    // inside the thresholds ends it.
    for (; k < n; ++k) {
      s = SampleAt(samples, k);
      previous = s;
      if (extreme > thi && s > extreme) {
        candidates.back() = {k, s, k - reference};
        extreme = s;
        thi = Raised(thi, s, base, f);
      } else if (extreme < tlo && s < extreme) {
        candidates.back() = {k, s, k - reference};
        extreme = s;
        tlo = Lowered(tlo, s, base, f);
      } else if (tlo < s && s < thi) {
        reference = candidates.back().position;
        ++k;
        break;
      }
    }
  }
  thresholds_ = {base, thi, tlo};

  // Final filter: a candidate that stays inside the final thresholds is dropped and its
  // interval goes to the next one. The last candidate is always kept.
  const std::size_t count = candidates.size();
  std::size_t kept = 0;
  std::int32_t carried = 0;
  for (std::size_t j = 0; j < count; ++j) {
    PeakRecord c = candidates[j];
    c.interval += carried;
    carried = 0;
    if (j + 1 < count && tlo < c.amplitude && c.amplitude < thi) {
      carried = c.interval;
      continue;
    }
    candidates[kept++] = c;
  }
  candidates.resize(kept);

  // The first pulse's interval counts from the start of the buffer: it is dropped.
  if (kept < 2) {
    candidates.clear();
  } else {
    candidates.erase(candidates.begin());
  }
}

void Track2Stages::CapLeadingIntervals() {
  if (peakList_.size() <= 30) return;
  std::int32_t maxGap = peakList_[10].interval;
  for (std::size_t i = 11; i < 20; ++i) {
    if (peakList_[i].interval > maxGap) maxGap = peakList_[i].interval;
  }
  for (std::size_t i = 0; i < 20; ++i) {
    if (peakList_[i].interval > maxGap) peakList_[i].interval = maxGap;
  }
}

}  // namespace swipe
