// Peak detection: the samples of a buffer -> the list of flux-reversal pulses.
#include "track2_decoder.h"

namespace swipe {
namespace {

constexpr int kBaselineFirst = 25;       // the baseline is measured on samples 25..34
constexpr int kBaselineLast = 34;
constexpr int kQuietLimit = 175;         // starting thresholds: baseline +/- 175

// Sample k of a buffer of 16-bit signed little-endian samples.
inline int SampleAt(const unsigned char* bytes, std::int32_t k) {
  const int v = bytes[2 * k] | (bytes[2 * k + 1] << 8);
  return v >= 32768 ? v - 65536 : v;
}

// Whether a block of samples holds one beyond a threshold that has turned back.
constexpr int kStartBlock = 16;
inline bool BlockHasPulseStart(const std::int16_t* x, int thi, int tlo) {
  int hit = 0;
  for (int j = 0; j < kStartBlock; ++j) {
    const int s = x[j];
    const int p = x[j - 1];
    hit |= ((s > thi) & (s < p)) | ((s < tlo) & (s > p));
  }
  return hit != 0;
}

}  // namespace

void Track2Decoder::LoadSamples(const unsigned char* samples, std::int32_t byteCount) {
  // One zero sample in front: the sample before sample 0 reads as 0.
  const std::size_t n = samples == nullptr || byteCount < 2 ? 0 : static_cast<std::size_t>(byteCount / 2);
  if (pcm_.capacity() < n + 1) pcm_.reserve(n + 1);
  pcm_.resize(n + 1);
  pcm_[0] = 0;
  std::int16_t* out = pcm_.data() + 1;
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = static_cast<std::int16_t>(SampleAt(samples, static_cast<std::int32_t>(k)));
  }
}

void Track2Decoder::FindPeaks(const unsigned char* samples, std::int32_t byteCount) {
  LoadSamples(samples, byteCount);
  ScanPeaks();
}

void Track2Decoder::ScanPeaks() {
  peakList_.clear();
  candidates_.clear();
  thresholds_ = {0, kQuietLimit, -kQuietLimit};
  const std::int32_t n = pcm_.empty() ? 0 : static_cast<std::int32_t>(pcm_.size() - 1);
  if (n == 0) return;
  const std::int16_t* x = pcm_.data() + 1;  // x[-1] is 0
  // A candidate needs at least three samples (back inside, outside, falling back), so this
  // reservation is never outgrown during the scan.
  const std::size_t most = static_cast<std::size_t>(n) / 2 + 2;
  if (candidates_.capacity() < most) candidates_.reserve(most);
  if (peakList_.capacity() < most) peakList_.reserve(most);

  // Baseline: the running mean of the leading samples while they stay quiet.
  int sum = 0;
  int base = 0;
  for (std::int32_t k = kBaselineFirst; k <= kBaselineLast && k < n; ++k) {
    const int s = x[k];
    if (s >= kQuietLimit || s <= -kQuietLimit) break;
    sum += s;
    base = sum / (k + 1);
  }

  const double f = sensitivityFraction_;
  int thi = kQuietLimit + base;
  int tlo = -kQuietLimit + base;
  // Each detected pulse widens its own threshold to a fraction of its height; the baseline is
  // subtracted twice on the upper side.
  auto raise = [&](int s) {
    const double c = static_cast<double>(s - base) * f - base;
    if (c > thi) thi = static_cast<int>(c);
  };
  auto lower = [&](int s) {
    const double c = base - static_cast<double>(base - s) * f;
    if (c < tlo) tlo = static_cast<int>(c);
  };

  // The scan alternates between two states, each in a loop of its own so that the common
  // case (nothing happens) costs little. P, the previous sample, is x[k - 1] throughout.
  int previous = 0;            // P
  int extreme = 0;             // M: the highest (or lowest) value of the current pulse
  std::int32_t reference = 0;  // L: position of the previous pulse
  std::int32_t k = 0;
  while (k < n) {
    // Outside a pulse: a sample beyond a threshold that has turned back starts one. Whole
    // blocks without such a sample are passed over first.
    while (k + kStartBlock <= n && !BlockHasPulseStart(x + k, thi, tlo)) k += kStartBlock;
    previous = x[k - 1];
    int s = 0;
    bool up = false;
    for (; k < n; ++k) {
      s = x[k];
      up = (s > thi) & (s < previous);
      const bool down = (s < tlo) & (s > previous);
      if (up | down) break;
      previous = s;
    }
    if (k >= n) break;
    candidates_.push_back({k, s, k - reference});
    extreme = previous;
    if (up) {
      raise(s);
    } else {
      lower(s);
    }
    previous = s;
    ++k;
    // Inside a pulse: a higher crest (deeper trough) moves the record; back inside the
    // thresholds ends the pulse.
    for (; k < n; ++k) {
      s = x[k];
      if (extreme > thi && s > extreme) {
        candidates_.back() = {k, s, k - reference};
        extreme = s;
        raise(s);
      } else if (extreme < tlo && s < extreme) {
        candidates_.back() = {k, s, k - reference};
        extreme = s;
        lower(s);
      } else if (tlo < s && s < thi) {
        reference = candidates_.back().position;
        previous = s;
        ++k;
        break;
      }
      previous = s;
    }
  }

  thresholds_ = {base, thi, tlo};

  // Final filter: a candidate that stays inside the final thresholds is dropped and its
  // interval goes to the next one. The last candidate is always kept.
  const std::size_t count = candidates_.size();
  if (count == 0) return;
  std::size_t kept = 0;
  std::int32_t carried = 0;
  for (std::size_t j = 0; j + 1 < count; ++j) {
    PeakRecord c = candidates_[j];
    c.interval += carried;
    if (tlo < c.amplitude && c.amplitude < thi) {
      carried = c.interval;
    } else {
      candidates_[kept++] = c;
      carried = 0;
    }
  }
  PeakRecord last = candidates_[count - 1];
  last.interval += carried;
  candidates_[kept++] = last;

  // The first pulse's interval counts from the start of the buffer: it is dropped.
  if (kept < 2) return;
  peakList_.assign(candidates_.begin() + 1, candidates_.begin() + static_cast<std::ptrdiff_t>(kept));
}

void Track2Decoder::CapLeadingIntervals() {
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
