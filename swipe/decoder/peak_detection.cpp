// Peak detection: the samples of a buffer -> the list of flux-reversal pulses.
#include "track2_decoder.h"

#include <climits>
#include <cstring>
#include <new>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define TRACK2_VECTOR_PEAK_SCAN 1
#endif

namespace swipe {
namespace {

constexpr int kBaselineFirst = 25;       // the baseline is measured on samples 25..34
constexpr int kBaselineLast = 34;
constexpr int kQuietLimit = 175;         // starting thresholds: baseline +/- 175
// Zero samples kept after the last one, so that a block of 64 samples can be read from any
// sample on. Zero is always inside the thresholds: past the end, no pulse starts and an open
// one ends.
constexpr std::size_t kTailSamples = 64;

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

  // Truncated toward zero; a fraction far above 1 could take c past the range of int, where
  // the threshold stops.
  void Raise(int s) {
    const double c = static_cast<double>(s - base) * f - base;
    if (c > thi) thi = c < 2147483648.0 ? static_cast<int>(c) : INT_MAX;
  }
  void Lower(int s) {
    const double c = base - static_cast<double>(base - s) * f;
    if (c < tlo) tlo = c > -2147483649.0 ? static_cast<int>(c) : INT_MIN;
  }
};

// The scan, one sample at a time: writes the candidate pulses of x[0..n-1] from `next` on
// and returns the thresholds it ended with; `next` ends after the last candidate.
PulseThresholds ScanOneAtATime(const std::int16_t* x, std::int32_t n, PulseThresholds t, PeakRecord*& next) {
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
    *next++ = {k, s, k - reference};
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
        next[-1] = {k, s, k - reference};
        extreme = s;
        t.Raise(s);
      } else if (extreme < t.tlo && s < extreme) {
        next[-1] = {k, s, k - reference};
        extreme = s;
        t.Lower(s);
      } else if (t.tlo < s && s < t.thi) {
        reference = next[-1].position;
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
// The same scan, 64 samples at a time. For each block of 64 samples, two bit masks are made
// with 16-bit vector comparisons: the samples that would start a pulse (beyond a threshold and
// turned back) and the samples back inside the thresholds, which end one. While the
// thresholds stay put, a pulse is then read whole: it starts at the next start bit and ends at
// the next inside bit after that; in between, its record ends at the first of its most extreme
// samples if that one is beyond the sample before the start (the extreme of the scan above),
// and only then. Whether the pulse moves a threshold is decided by its most extreme value
// alone: for f >= 0 the widened threshold grows with the height, so no earlier record moves
// it if the last one does not; for f < 0 (or NaN) no pulse ever moves one (c <= -base < Thi
// for a crest, c >= base > Tlo for a trough). Whenever a pulse would move a threshold, it is
// read again from its start one sample at a time, and the masks are made anew after it.
//
// The comparisons are made in 16 bits, and exactly: every int threshold is replaced by a
// sample value that compares the same way with every sample. The baseline is the mean of
// quiet samples (|base| < 175), so Thi starts at 1 or more and only rises, Tlo starts at -1 or
// less and only falls:
//   s > Thi        <=>  s > min(Thi, 32767)              (never when Thi >= 32767)
//   s < Tlo        <=>  s < max(Tlo, -32768)             (never when Tlo <= -32768)
//   Tlo < s < Thi  <=>  a <= s <= b, a = max(Tlo + 1, -32768), b = min(Thi - 1, 32767)

constexpr int kBlock = 64;
using Mask = std::uint64_t;

inline __m128i Load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Splat(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline int AtMost32767(int v) { return v < 32767 ? v : 32767; }
inline int AtLeastMinus32768(int v) { return v > -32768 ? v : -32768; }
inline int LowestBit(Mask m) { return __builtin_ctzll(m); }
// The bits above bit j.
inline Mask Above(int j) { return ~Mask{1} << j; }
// a when `pick` is -1, b when it is 0, without a branch.
inline int Pick(int pick, int a, int b) { return (a & pick) | (b & ~pick); }

// Whether a pulse whose extreme is s (flip 0: upwards, -1: downwards) would change its
// threshold. Raise works out c = (s - base) f - base, Lower c = base - (base - s) f, which is
// -((base - s) f - base) exactly (rounding to nearest is symmetric): both are d f - base, with
// d = s - base or base - s. Thi stays 1 or more and Tlo -1 or less (see above), and the
// conversion truncates toward zero: Thi changes only when c reaches Thi + 1, Tlo only when c
// reaches Tlo - 1, i.e. when d f - base reaches 1 - Tlo. Without a branch: the direction of
// a pulse in noise is unpredictable.
struct WidenTest {
  int base;
  double f;
  double limit[2];

  explicit WidenTest(const PulseThresholds& t) : base(t.base), f(t.f), limit{t.thi + 1.0, 1.0 - t.tlo} {}
  bool operator()(int s, int flip) const {
    const int d = ((s - base) ^ flip) - flip;
    return static_cast<double>(d) * f - base >= limit[flip & 1];
  }
};

// The thresholds as vectors of sample values.
struct ThresholdVectors {
  __m128i hi;  // s > hi   <=> s > Thi
  __m128i lo;  // s < lo   <=> s < Tlo
  __m128i a;   // a <= s <= b  <=>  Tlo < s < Thi
  __m128i b;

  explicit ThresholdVectors(const PulseThresholds& t)
      : hi(Splat(AtMost32767(t.thi))),
        lo(Splat(AtLeastMinus32768(t.tlo))),
        a(Splat(AtLeastMinus32768(t.tlo + 1))),
        b(Splat(AtMost32767(t.thi - 1))) {}
};

// Bit j set when x[j] (j < 16) starts a pulse: above Thi and below x[j - 1], or below Tlo and
// above x[j - 1].
inline unsigned Starts16(const std::int16_t* x, const ThresholdVectors& v) {
  const __m128i s0 = Load(x);
  const __m128i p0 = Load(x - 1);
  const __m128i s1 = Load(x + 8);
  const __m128i p1 = Load(x + 7);
  const __m128i e0 = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(s0, v.hi), _mm_cmpgt_epi16(p0, s0)),
                                  _mm_and_si128(_mm_cmplt_epi16(s0, v.lo), _mm_cmpgt_epi16(s0, p0)));
  const __m128i e1 = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(s1, v.hi), _mm_cmpgt_epi16(p1, s1)),
                                  _mm_and_si128(_mm_cmplt_epi16(s1, v.lo), _mm_cmpgt_epi16(s1, p1)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(e0, e1)));
}

// Bit j set when x[j] (j < 16) is back inside the thresholds.
inline unsigned Inside16(const std::int16_t* x, const ThresholdVectors& v) {
  const __m128i s0 = Load(x);
  const __m128i s1 = Load(x + 8);
  const __m128i out0 = _mm_or_si128(_mm_cmpgt_epi16(v.a, s0), _mm_cmpgt_epi16(s0, v.b));
  const __m128i out1 = _mm_or_si128(_mm_cmpgt_epi16(v.a, s1), _mm_cmpgt_epi16(s1, v.b));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(out0, out1))) & 0xFFFFu;
}

inline Mask Starts(const std::int16_t* x, const ThresholdVectors& v) {
  return Mask{Starts16(x, v)} | Mask{Starts16(x + 16, v)} << 16 | Mask{Starts16(x + 32, v)} << 32 |
         Mask{Starts16(x + 48, v)} << 48;
}

inline Mask Inside(const std::int16_t* x, const ThresholdVectors& v) {
  return Mask{Inside16(x, v)} | Mask{Inside16(x + 16, v)} << 16 | Mask{Inside16(x + 32, v)} << 32 |
         Mask{Inside16(x + 48, v)} << 48;
}

// The greatest of x[0 .. count - 1] ^ flip (flip 0: the highest sample; -1: the lowest, as
// its complement) and the first position of it; -32768 when count is 0. count <= 64.
struct Greatest {
  int value;
  std::int32_t position;
};
inline Greatest GreatestOf16(const std::int16_t* x, std::int32_t count, __m128i flip) {
  const __m128i lanes0 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i lanes1 = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i smallest = Splat(-32768);
  // Lanes past the count are held down to -32768: min with 32767 keeps a lane, with -32768
  // drops it.
  const __m128i left = Splat(count);
  const __m128i y0 = _mm_min_epi16(_mm_xor_si128(Load(x), flip), _mm_xor_si128(_mm_cmpgt_epi16(left, lanes0), smallest));
  const __m128i y1 = _mm_min_epi16(_mm_xor_si128(Load(x + 8), flip), _mm_xor_si128(_mm_cmpgt_epi16(left, lanes1), smallest));
  __m128i m = _mm_max_epi16(y0, y1);
  m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0xB1));
  m = _mm_max_epi16(m, _mm_shufflehi_epi16(_mm_shufflelo_epi16(m, 0xB1), 0xB1));
  // Some lane holds the greatest value, so the mask is never empty.
  const unsigned at = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(y0, m), _mm_cmpeq_epi16(y1, m))));
  return {static_cast<std::int16_t>(_mm_cvtsi128_si32(m)), __builtin_ctz(at)};
}
inline Greatest GreatestOf(const std::int16_t* x, std::int32_t count, __m128i flip) {
  Greatest best = GreatestOf16(x, count, flip);
  for (std::int32_t i = 16; i < count; i += 16) {
    const Greatest g = GreatestOf16(x + i, count - i, flip);
    if (g.value > best.value) best = {g.value, i + g.position};
  }
  return best;
}

// The rest of a pulse from x[k] on, one sample at a time as in ScanOneAtATime. Returns the
// position after the sample that ended it, or n.
std::int32_t FinishPulse(const std::int16_t* x, std::int32_t n, std::int32_t k, int extreme, PulseThresholds& t,
                         PeakRecord& record, std::int32_t& reference) {
  for (; k < n; ++k) {
    const int s = x[k];
    if (extreme > t.thi && s > extreme) {
      record = {k, s, k - reference};
      extreme = s;
      t.Raise(s);
    } else if (extreme < t.tlo && s < extreme) {
      record = {k, s, k - reference};
      extreme = s;
      t.Lower(s);
    } else if (t.tlo < s && s < t.thi) {
      reference = record.position;
      return k + 1;
    }
  }
  return n;
}

// As ScanOneAtATime; x[-1] must be readable (and 0), and so must x[n .. n + 62] (zeros).
PulseThresholds ScanByBlocks(const std::int16_t* x, std::int32_t n, PulseThresholds t, PeakRecord*& next) {
  ThresholdVectors v(t);
  WidenTest widens(t);
  std::int32_t reference = 0;
  // The pulse being read, if any: where it started, which way (flip 0 up, -1 down), its
  // extreme so far (the sample before the start until the record moves) and its record, whose
  // amplitude is the value the thresholds have been checked with.
  bool inPulse = false;
  std::int32_t start = 0;
  int flip = 0;
  int extreme = 0;
  PeakRecord record{};

  std::int32_t k0 = 0;  // the block: x[k0 .. k0 + 63]
  while (k0 < n) {
    const Mask starts = Starts(x + k0, v);
    if (!inPulse && starts == 0) {
      k0 += kBlock;
      continue;
    }
    const Mask inside = Inside(x + k0, v);
    Mask unread = ~Mask{0};
    std::int32_t from = k0;  // the first sample of the pulse not read yet
    bool slow = false;
    for (;;) {
      if (!inPulse) {
        const Mask m = starts & unread;
        if (m == 0) break;
        const int j = LowestBit(m);
        start = k0 + j;
        const int s = x[start];
        record = {start, s, start - reference};
        flip = -static_cast<int>(s < t.tlo);
        // Unless the start moves a threshold (checked below), Thi (Tlo) stays below (above)
        // the sample before the start, and the pulse is read as rising (falling) from it.
        extreme = x[start - 1];
        unread = Above(j);
        from = start + 1;
        inPulse = true;
      }
      const Mask ends = inside & unread;
      const std::int32_t stop = ends != 0 ? k0 + LowestBit(ends) : k0 + kBlock;
      const Greatest g = GreatestOf(x + from, stop - from, _mm_set1_epi16(static_cast<short>(flip)));
      // In flipped values "beyond the extreme" is "greater" both ways. Whether the record
      // moves is unpredictable too: picked without branches.
      const int moved = -static_cast<int>(g.value > (extreme ^ flip));
      const int value = g.value ^ flip;
      extreme = Pick(moved, value, extreme);
      record.position = Pick(moved, from + g.position, record.position);
      record.amplitude = Pick(moved, value, record.amplitude);
      if (widens(record.amplitude, flip)) {
        slow = true;
        break;
      }
      if (ends == 0) break;
      record.interval = record.position - reference;
      *next++ = record;
      reference = record.position;
      inPulse = false;
      unread = Above(stop - k0);
    }
    if (!slow) {
      k0 += kBlock;
      continue;
    }
    // The pulse moves a threshold: read it again from its start, then carry on after it with
    // new masks.
    const int s = x[start];
    record = {start, s, start - reference};
    if (flip == 0) {
      t.Raise(s);
    } else {
      t.Lower(s);
    }
    k0 = FinishPulse(x, n, start + 1, x[start - 1], t, record, reference);
    *next++ = record;
    inPulse = false;
    v = ThresholdVectors(t);
    widens = WidenTest(t);
  }
  if (inPulse) {
    record.interval = record.position - reference;
    *next++ = record;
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
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_WIN32)
  // A little-endian processor keeps its 16-bit integers as the buffer holds the samples.
  if (n != 0) std::memcpy(out, samples, 2 * n);
#else
  // Sample k: 16-bit signed, little-endian.
  for (std::size_t k = 0; k < n; ++k) {
    const int v = samples[2 * k] | (samples[2 * k + 1] << 8);
    out[k] = static_cast<std::int16_t>(v >= 32768 ? v - 65536 : v);
  }
#endif
  for (std::size_t k = n; k < n + kTailSamples; ++k) out[k] = 0;
  sampleCount_ = static_cast<std::int32_t>(n);
}

void Track2Decoder::Reserve(std::int32_t byteCount) {
  // What LoadSamples and ScanPeaks take for a buffer of that many bytes.
  const std::size_t n = byteCount < 2 ? 0 : static_cast<std::size_t>(byteCount / 2);
  const std::size_t most = n / 2 + 2;
  if (1 + n + kTailSamples > pcm_.max_size() || most > candidates_.max_size() ||
      most > peakList_.max_size()) {
    throw std::bad_alloc();
  }
  if (pcm_.capacity() < 1 + n + kTailSamples) pcm_.reserve(1 + n + kTailSamples);
  if (candidates_.size() < most) candidates_.resize(most);
  if (peakList_.capacity() < most) peakList_.reserve(most);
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
  thresholds_ = {0, kQuietLimit, -kQuietLimit};
  const std::int32_t n = sampleCount_;
  if (n == 0) return;
  const std::int16_t* x = pcm_.data() + 1;  // x[-1] is 0
  // A candidate needs at least three samples (back inside, outside, falling back), so this
  // reservation is never outgrown during the scan.
  const std::size_t most = static_cast<std::size_t>(n) / 2 + 2;
  if (candidates_.size() < most) candidates_.resize(most);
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
  PeakRecord* next = candidates_.data();
#if defined(TRACK2_VECTOR_PEAK_SCAN)
  t = portablePeakScan_ ? ScanOneAtATime(x, n, t, next) : ScanByBlocks(x, n, t, next);
#else
  t = ScanOneAtATime(x, n, t, next);
#endif
  const int thi = t.thi;
  const int tlo = t.tlo;
  thresholds_ = {base, thi, tlo};

  // Final filter: a candidate that stays inside the final thresholds is dropped and its
  // interval goes to the next one. The last candidate is always kept.
  const auto count = static_cast<std::size_t>(next - candidates_.data());
  if (count == 0) return;
  std::size_t kept = 0;
  std::int32_t carried = 0;
  for (std::size_t j = 0; j + 1 < count; ++j) {
    PeakRecord c = candidates_[j];
    c.interval += carried;
    // Without branches: noise makes this choice unpredictable. A dropped candidate is written
    // where the next kept one goes.
    const bool inside = (tlo < c.amplitude) & (c.amplitude < thi);
    candidates_[kept] = c;
    kept += !inside;
    carried = inside ? c.interval : 0;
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
