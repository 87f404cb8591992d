// Peak detection: the samples of a buffer -> the list of flux-reversal pulses.
#include "track2_decoder.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define TRACK2_VECTOR_PEAK_SCAN 1
#endif

namespace swipe {
namespace {

constexpr int kBaselineFirst = 25;       // the baseline is measured on samples 25..34
constexpr int kBaselineLast = 34;
constexpr int kQuietLimit = 175;         // starting thresholds: baseline +/- 175
// Zero samples kept after the last one, so that sixteen samples can be read from any sample on.
constexpr std::size_t kTailSamples = 16;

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

// The detection thresholds of one scan. Each detected pulse widens its own threshold to a
// fraction of its height; the baseline is subtracted twice on the upper side.
struct PulseThresholds {
  int base;
  double f;
  int thi;
  int tlo;

  void Raise(int s) {
    const double c = static_cast<double>(s - base) * f - base;
    if (c > thi) thi = static_cast<int>(c);
  }
  void Lower(int s) {
    const double c = base - static_cast<double>(base - s) * f;
    if (c < tlo) tlo = static_cast<int>(c);
  }
};

// The scan, one sample at a time: appends the candidate pulses of x[0..n-1] and returns the
// thresholds it ended with.
PulseThresholds ScanOneAtATime(const std::int16_t* x, std::int32_t n, PulseThresholds t,
                               std::vector<PeakRecord>& candidates) {
  // The scan alternates between two states, each in a loop of its own so that the common
  // case (nothing happens) costs little. P, the previous sample, is x[k - 1] throughout.
  int previous = 0;            // P
  int extreme = 0;             // M: the highest (or lowest) value of the current pulse
  std::int32_t reference = 0;  // L: position of the previous pulse
  std::int32_t k = 0;
  while (k < n) {
    // Outside a pulse: a sample beyond a threshold that has turned back starts one. Whole
    // blocks without such a sample are passed over first.
    while (k + kStartBlock <= n && !BlockHasPulseStart(x + k, t.thi, t.tlo)) k += kStartBlock;
    previous = x[k - 1];
    int s = 0;
    bool up = false;
    for (; k < n; ++k) {
      s = x[k];
      up = (s > t.thi) & (s < previous);
      const bool down = (s < t.tlo) & (s > previous);
      if (up | down) break;
      previous = s;
    }
    if (k >= n) break;
    candidates.push_back({k, s, k - reference});
    extreme = previous;
    if (up) {
      t.Raise(s);
    } else {
      t.Lower(s);
    }
    previous = s;
    ++k;
    // Inside a pulse: a higher crest (deeper trough) moves the record; back inside the
    // thresholds ends the pulse.
    for (; k < n; ++k) {
      s = x[k];
      if (extreme > t.thi && s > extreme) {
        candidates.back() = {k, s, k - reference};
        extreme = s;
        t.Raise(s);
      } else if (extreme < t.tlo && s < extreme) {
        candidates.back() = {k, s, k - reference};
        extreme = s;
        t.Lower(s);
      } else if (t.tlo < s && s < t.thi) {
        reference = candidates.back().position;
        previous = s;
        ++k;
        break;
      }
      previous = s;
    }
  }
  return t;
}

#if defined(TRACK2_VECTOR_PEAK_SCAN)
// The same scan, sixteen samples at a time. Between two events (a pulse starts, its record
// moves, it ends) the thresholds and the extreme stay put, so each state is a search for the
// first sample where something happens; that sample is then handled exactly as above.
//
// The comparisons are made in 16 bits, and exactly: every int threshold is replaced by a
// sample value that compares the same way with every sample. The baseline is the mean of
// quiet samples (|base| < 175), so Thi starts at 1 or more and only rises, Tlo starts at -1 or
// less and only falls:
//   s > Thi        <=>  s > min(Thi, 32767)              (never when Thi >= 32767)
//   s < Tlo        <=>  s < max(Tlo, -32768)             (never when Tlo <= -32768)
//   Tlo < s < Thi  <=>  a <= s <= b, a = max(Tlo + 1, -32768), b = min(Thi - 1, 32767)
// The extreme is a sample value already; where its test is off, 32767 (-32768) stands in for
// it, which no sample exceeds (falls below).

inline __m128i Load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Splat(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline int AtMost32767(int v) { return v < 32767 ? v : 32767; }
inline int AtLeastMinus32768(int v) { return v > -32768 ? v : -32768; }

// Bit j set when x[j] (j < 16) starts a pulse: above `hi` and below x[j - 1], or below `lo`
// and above x[j - 1].
inline unsigned PulseStarts(const std::int16_t* x, __m128i hi, __m128i lo) {
  const __m128i s0 = Load(x);
  const __m128i p0 = Load(x - 1);
  const __m128i s1 = Load(x + 8);
  const __m128i p1 = Load(x + 7);
  const __m128i e0 = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(s0, hi), _mm_cmpgt_epi16(p0, s0)),
                                  _mm_and_si128(_mm_cmplt_epi16(s0, lo), _mm_cmpgt_epi16(s0, p0)));
  const __m128i e1 = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(s1, hi), _mm_cmpgt_epi16(p1, s1)),
                                  _mm_and_si128(_mm_cmplt_epi16(s1, lo), _mm_cmpgt_epi16(s1, p1)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(e0, e1)));
}

// Bit j set when x[j] (j < 16) changes the pulse being read: above `up`, below `down`, or back
// inside [a, b].
inline unsigned PulseEvents(const std::int16_t* x, __m128i up, __m128i down, __m128i a, __m128i b) {
  const __m128i s0 = Load(x);
  const __m128i s1 = Load(x + 8);
  // Samples that change nothing: outside [a, b] and not beyond the extreme.
  const __m128i q0 = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(s0, up), _mm_cmpgt_epi16(down, s0)),
                                      _mm_or_si128(_mm_cmpgt_epi16(a, s0), _mm_cmpgt_epi16(s0, b)));
  const __m128i q1 = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(s1, up), _mm_cmpgt_epi16(down, s1)),
                                      _mm_or_si128(_mm_cmpgt_epi16(a, s1), _mm_cmpgt_epi16(s1, b)));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(q0, q1))) & 0xFFFFu;
}

// As ScanOneAtATime; x[-1] must be readable (and 0), and so must x[n .. n + 14].
PulseThresholds ScanSixteenAtATime(const std::int16_t* x, std::int32_t n, PulseThresholds t,
                                   std::vector<PeakRecord>& candidates) {
  int extreme = 0;
  std::int32_t reference = 0;
  std::int32_t k = 0;
  while (k < n) {
    // Outside a pulse: the first sample beyond a threshold that has turned back.
    const __m128i hi = Splat(AtMost32767(t.thi));
    const __m128i lo = Splat(AtLeastMinus32768(t.tlo));
    unsigned found;
    while ((found = PulseStarts(x + k, hi, lo)) == 0) {
      k += 16;
      if (k >= n) return t;
    }
    k += static_cast<std::int32_t>(__builtin_ctz(found));
    if (k >= n) break;
    int s = x[k];
    candidates.push_back({k, s, k - reference});
    extreme = x[k - 1];
    if (s > t.thi) {
      t.Raise(s);
    } else {
      t.Lower(s);
    }
    ++k;
    // Inside a pulse: the first sample that moves the record or ends the pulse.
    while (k < n) {
      const __m128i up = Splat(extreme > t.thi ? extreme : 32767);
      const __m128i down = Splat(extreme < t.tlo ? extreme : -32768);
      const __m128i a = Splat(AtLeastMinus32768(t.tlo + 1));
      const __m128i b = Splat(AtMost32767(t.thi - 1));
      while ((found = PulseEvents(x + k, up, down, a, b)) == 0) {
        k += 16;
        if (k >= n) return t;
      }
      k += static_cast<std::int32_t>(__builtin_ctz(found));
      if (k >= n) break;
      s = x[k];
      if (extreme > t.thi && s > extreme) {
        candidates.back() = {k, s, k - reference};
        extreme = s;
        t.Raise(s);
      } else if (extreme < t.tlo && s < extreme) {
        candidates.back() = {k, s, k - reference};
        extreme = s;
        t.Lower(s);
      } else {  // Tlo < s < Thi: the only other event
        reference = candidates.back().position;
        ++k;
        break;
      }
      ++k;
    }
  }
  return t;
}
#endif  // TRACK2_VECTOR_PEAK_SCAN

}  // namespace

void Track2Decoder::LoadSamples(const unsigned char* samples, std::int32_t byteCount) {
  // One zero sample in front: the sample before sample 0 reads as 0.
  const std::size_t n = samples == nullptr || byteCount < 2 ? 0 : static_cast<std::size_t>(byteCount / 2);
  const std::size_t size = 1 + n + kTailSamples;
  if (pcm_.capacity() < size) pcm_.reserve(size);
  pcm_.resize(size);
  pcm_[0] = 0;
  std::int16_t* out = pcm_.data() + 1;
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = static_cast<std::int16_t>(SampleAt(samples, static_cast<std::int32_t>(k)));
  }
  for (std::size_t k = n; k < n + kTailSamples; ++k) out[k] = 0;
  sampleCount_ = static_cast<std::int32_t>(n);
}

bool Track2Decoder::HasVectorPeakScan() {
#if defined(TRACK2_VECTOR_PEAK_SCAN)
  return true;
#else
  return false;
#endif
}

void Track2Decoder::FindPeaks(const unsigned char* samples, std::int32_t byteCount) {
  LoadSamples(samples, byteCount);
  ScanPeaks();
}

void Track2Decoder::ScanPeaks() {
  peakList_.clear();
  candidates_.clear();
  thresholds_ = {0, kQuietLimit, -kQuietLimit};
  const std::int32_t n = sampleCount_;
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

  PulseThresholds t{base, sensitivityFraction_, kQuietLimit + base, -kQuietLimit + base};
#if defined(TRACK2_VECTOR_PEAK_SCAN)
  t = portablePeakScan_ ? ScanOneAtATime(x, n, t, candidates_) : ScanSixteenAtATime(x, n, t, candidates_);
#else
  t = ScanOneAtATime(x, n, t, candidates_);
#endif
  const int thi = t.thi;
  const int tlo = t.tlo;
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
