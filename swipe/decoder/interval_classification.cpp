// Bit recovery: pulse intervals -> the F2F bit text.
//
// ClassifyIntervals reads one window size and is the plain statement of the rules.
// ClassifyWindows gives the same texts for all six window sizes at once, for the driver: the
// windows are independent readings of the same list, so one loop over the records advances all
// of them side by side, two windows per SSE2 register (or all six in one AVX-512 register
// where the processor has it), without a branch on the data (on noise the rules' branches
// would mispredict at nearly every record).
#include "track2_decoder.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SWIPE_CLASSIFY_SSE2 1
#include <emmintrin.h>
#else
#define SWIPE_CLASSIFY_SSE2 0
#endif

// On x86-64 with GCC or clang, an AVX-512 reading of all six windows at once: only its own
// functions are compiled for AVX-512 (and BMI2, for the texts), and ClassifyWindows takes it
// where the processor has them. Elsewhere (the 32-bit Windows build too) nothing changes.
#if SWIPE_CLASSIFY_SSE2 && defined(__x86_64__) && defined(__GNUC__)
#define SWIPE_CLASSIFY_WIDE 1
#include <immintrin.h>
#define SWIPE_WIDE_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,bmi2,popcnt")))
#else
#define SWIPE_CLASSIFY_WIDE 0
#endif

namespace swipe {
namespace {

// A closed range X - T .. X + T.
inline bool InBand(double value, double centre, double tolerance) {
  return value >= centre - tolerance && value <= centre + tolerance;
}

// Learning: fill the ring W[0..K-1] before the first bit. A record that is twice the estimate
// shows that the estimate was a half period: pairs of slots are merged and reading resumes
// there. Each merge grows slot 0 for the intervals FindPeaks makes (all positive); the step
// bound only matters for hand-made lists and stops the learning instead of looping.
void LearnRing(const PeakRecord* rec, std::int64_t n, int K, double tolerance, std::int64_t* W) {
  for (int j = 0; j < K; ++j) W[j] = rec[0].interval;
  std::int64_t steps = 0;
  const std::int64_t stepBound = 64 * (n + K) + 1024;
  for (int c = 1; c < K && c < n && steps < stepBound; ++c, ++steps) {
    std::int64_t weighted = 0;
    for (int j = 0; j < c; ++j) weighted += (j + 1) * W[j];
    const double A = static_cast<double>(weighted) / (c * (c + 1) / 2);
    const double T = tolerance * A;
    const double H = A / 2;
    const std::int64_t e = rec[c].interval;
    if (InBand(e, A, T)) {
      W[c] = e;
    } else if (e <= H + T) {
      W[c] = 2 * e;
    } else if (InBand(e, 2 * A, T)) {
      const int half = c / 2;
      for (int j = 0; j < half; ++j) W[j] = W[2 * j] + W[2 * j + 1];
      W[half] = e;
      c = half;
    } else if (e > A + T) {
      W[c] = e;
    } else {
      W[c] = (A - e < e - H) ? e : 2 * e;
    }
  }
}

}  // namespace

const char* Track2Decoder::ClassifyIntervals(int windowSize) {
  classified_[0] = '\0';
  const std::int64_t n = static_cast<std::int64_t>(peakList_.size());
  if (n == 0) return classified_;
  const int K = windowSize < kSmallestWindow ? kSmallestWindow
                : windowSize > kLargestWindow ? kLargestWindow : windowSize;
  const double tolerance = timingTolerance_;
  const PeakRecord* rec = peakList_.data();

  // Bit-period ring. 64-bit slots: sums of intervals can never overflow them.
  std::int64_t W[kLargestWindow];
  LearnRing(rec, n, K, tolerance, W);

  // Decoding. The weighted sum of the ring is kept up to date as the ring turns: every slot
  // loses one weight and the slot written becomes the newest (exact integer arithmetic, so the
  // mean is the same as summed afresh).
  const double weightSum = K * (K + 1) / 2;
  int r = 0;
  bool halfPending = false;
  int length = 0;
  std::int64_t weighted = 0;
  std::int64_t total = 0;
  for (int j = 0; j < K; ++j) {
    weighted += (j + 1) * W[j];
    total += W[j];
  }
  for (std::int64_t i = 0; i < n && length < kMaxBits; ++i) {
    const double A = static_cast<double>(weighted) / weightSum;
    const double T = tolerance * A;
    const double H = A / 2;
    const std::int64_t e = rec[i].interval;
    const std::int64_t Wp = W[r == 0 ? K - 1 : r - 1];
    const std::int64_t Q = Wp / 2;
    std::int64_t P = 0;
    std::int64_t S = 0;
    bool same = false;
    if (i >= 1) {
      P = rec[i - 1].interval;
      S = P + e;
      same = static_cast<std::int64_t>(rec[i - 1].amplitude) * rec[i].amplitude >= 0;
    }

    auto turn = [&](std::int64_t x) {
      weighted += K * x - total;
      total += x - W[r];
      W[r] = x;
      r = r + 1 == K ? 0 : r + 1;
    };
    auto emit = [&](char bit, std::int64_t x) {
      classified_[length++] = bit;
      turn(x);
    };
    auto skip = [&]() { turn(W[r]); };
    auto hold = [&]() { halfPending = true; };

    if (InBand(e, A, T)) {                                    // 1: a whole bit period
      emit('0', e);
      halfPending = false;
    } else if (InBand(e, H, T)) {                             // 2: half a period
      if (!halfPending) {
        hold();
      } else {
        emit('1', S);
        halfPending = false;
      }
    } else if (i == 0 || i == n - 1) {                        // 3
      skip();
    } else if (e > A + T) {                                   // 4: too long for a zero
      if (halfPending || same) {
        skip();
      } else if (InBand(P, A, T)) {
        emit('0', e);
      } else if (InBand(e, Wp, T)) {
        emit('0', e);
      } else {
        skip();
      }
    } else if (H + T < e && e < A - T) {                      // 5, 6: between half and whole
      if (halfPending) {
        if (same) {
          emit('1', S);
          halfPending = false;
        } else if (InBand(S, A, T)) {
          emit('0', e);
        } else if (InBand(S, Wp, T)) {
          emit('0', e);
        } else if (InBand(e, Q, T)) {
          emit('0', e);
        } else if (e - H <= A - e) {
          emit('1', S);
          halfPending = false;
        } else {
          emit('0', e);
        }
      } else {
        if (InBand(P, A, T) || InBand(e, Wp, T)) {
          if (same) {
            emit('1', S);
            halfPending = true;
          } else {
            emit('0', e);
          }
        } else if (InBand(S, A, T)) {
          hold();
        } else if (InBand(P, H, T)) {
          hold();
        } else if (InBand(Wp + e, 1.5 * A, T)) {
          hold();
        } else if (e - H > A - e) {
          emit('0', e);
        } else {
          hold();
        }
      }
    } else if (e < H - T) {                                   // 7, 8: too short for a half
      if (halfPending) {
        emit('1', S);
        halfPending = false;
      } else if (InBand(Wp + e, 1.5 * A, T) || InBand(S, A, T) || InBand(P, H, T)) {
        halfPending = true;
        if (same) emit('1', S);
      } else {
        emit('1', S);
        halfPending = true;
      }
    }
  }
  classified_[length] = '\0';
  return classified_;
}

// ---------------------------------------------------------------------------------------------
// Several windows in one pass

#if SWIPE_CLASSIFY_SSE2
namespace {

constexpr int kWindowCount = Track2Decoder::kLargestWindow - Track2Decoder::kSmallestWindow + 1;
constexpr int kBlock = 256;  // records per block of ring history

// One window. Its ring is kept as a history: every turn appends the value written, so the
// newest slot is head[-1] and the oldest head[-K]. At each block the last K values move down
// to the start again. The values are the integers of ClassifyIntervals' ring, as doubles.
struct Lane {
  alignas(16) double history[kBlock + Track2Decoder::kLargestWindow + 1];
  double* head;
  char* text;
  char* cursor;   // where the next bit goes: text + length
  bool finished;  // the text has reached kMaxBits
};

// Two windows side by side: the larger window in the low half of every register, the other
// in the high half. The rules' booleans are 2-bit numbers: bit 0 for the low half, bit 1 for
// the high half (what movemask gives).
struct Pair {
  __m128d weighted;
  __m128d total;
  __m128d weightSum;  // K(K + 1) / 2
  __m128d size;       // K
  unsigned held;      // halfPending
};

// The record's values in both halves, and the constants, read from memory by every pair.
struct Shared {
  __m128d e;
  __m128d P;
  __m128d S;
  __m128d tolerance;
  __m128d half;
  __m128d threeHalves;
  unsigned same;  // 3 when the amplitudes of this record and the one before have one sign, else 0
};

// 2-bit booleans back as masks for the two halves.
alignas(16) constexpr std::uint64_t kHalves[4][2] = {{0, 0}, {~0ull, 0}, {0, ~0ull}, {~0ull, ~0ull}};

inline __m128d Halves(unsigned bits) {
  return _mm_load_pd(reinterpret_cast<const double*>(kHalves[static_cast<std::size_t>(bits)]));
}

inline unsigned Bits(__m128d mask) { return static_cast<unsigned>(_mm_movemask_pd(mask)); }

// What every window sees of record i: its interval e, the interval before it P, their sum S,
// and whether the two pulses have one polarity. At the first record P, S and the polarity are
// never looked at.
struct RecordView {
  double e;
  double P;
  double S;
  bool same;
};
inline RecordView ViewRecord(const PeakRecord* rec, std::int64_t i) {
  const PeakRecord& before = rec[i == 0 ? 0 : i - 1];
  const double e = rec[i].interval;
  const double P = i == 0 ? 0.0 : before.interval;
  return {e, P, P + e, static_cast<std::int64_t>(before.amplitude) * rec[i].amplitude >= 0};
}

// The rules' decision for several windows at once, from their comparisons: every argument and
// result is a mask with one bit per window, and kAll has a bit for every window. The chain of
// else-ifs of ClassifyIntervals becomes bit operations, without a branch.
struct Bands {
  unsigned aboveALow;   // e >= A - T
  unsigned aboveAHigh;  // e >  A + T: rule 4
  unsigned belowHLow;   // e <  H - T: rules 7, 8
  unsigned belowHHigh;  // e <= H + T
};
struct Neighbours {
  unsigned fits;         // P ~ A or e ~ Wp
  unsigned pairs;        // Wp + e ~ 1.5 A, S ~ A or P ~ H
  unsigned near;         // S ~ A, S ~ Wp or e ~ Q
  unsigned nearerWhole;  // e - H > A - e: e is nearer the whole period than the half
  unsigned same;         // this record and the one before have one polarity
};
struct Decision {
  unsigned zero;   // a 0 is read (the ring turns with e)
  unsigned one;    // a 1 is read (the ring turns with S)
  unsigned turns;  // the ring turns (with the oldest slot itself when no bit is read)
  unsigned held;   // halfPending afterwards
};

// The first or the last record: rule 1, rule 2, else rule 3 (the ring moves on unless a half
// is taken up).
template <unsigned kAll>
inline Decision EdgeRules(const Bands& b, unsigned held) {
  const unsigned r1 = b.aboveALow & ~b.aboveAHigh;
  const unsigned r2 = b.belowHHigh & ~b.belowHLow;
  const unsigned free = held ^ kAll;
  return {r1, r2 & held, (r2 & free) ^ kAll, (held ^ r2) & ~r1};  // held: cleared by 1, flipped by 2
}

template <unsigned kAll>
inline Decision InnerRules(const Bands& b, const Neighbours& n, unsigned held) {
  const unsigned r1 = b.aboveALow & ~b.aboveAHigh;
  const unsigned r2 = b.belowHHigh & ~b.belowHLow;
  const unsigned free = held ^ kAll;
  const unsigned apart = n.same ^ kAll;
  const unsigned fitsApart = n.fits & apart;

  // Rule 4: a zero when no half is held, the polarities differ and the record fits.
  const unsigned zero4 = b.aboveAHigh & free & fitsApart;
  // Rules 5, 6. With a half held: a zero when the polarities differ and S ~ A, S ~ Wp,
  // e ~ Q or e is nearer the whole period; else a one. Without: a zero when the record fits
  // and the polarities differ, or when nothing pairs it up and e is nearer the whole period;
  // a one when it fits and the polarities agree; else the half is held.
  const unsigned between = (b.aboveALow | b.belowHHigh) ^ kAll;
  const unsigned zeroHeld = (n.near | n.nearerWhole) & apart;
  const unsigned zeroFree = fitsApart | (n.nearerWhole & ~(n.fits | n.pairs));
  const unsigned zero56 = between & ((zeroHeld & held) | (zeroFree & free));
  const unsigned one56 = between & ((~zeroHeld & held) | (n.fits & n.same & free));
  // Rules 7, 8: a one unless no half is held, the record pairs up and the polarities differ.
  const unsigned one78 = b.belowHLow & ~(n.pairs & apart & free);

  Decision d;
  d.zero = r1 | zero4 | zero56;
  d.one = (r2 & held) | one56 | one78;
  // Rule 4 always turns the ring (a zero or a skip).
  const unsigned zeroOr4 = d.zero | b.aboveAHigh;
  d.turns = zeroOr4 | d.one;
  // halfPending: cleared by rule 1; kept by a zero and by rule 4; flipped otherwise (a one,
  // or a half taken up).
  d.held = (r1 | (held ^ zeroOr4)) ^ kAll;
  return d;
}

// What one record does to windows K0 (low half) and K1 (high half); with kEdge the record is
// the first or the last of the list (rule 3).
//
// Within the domain ClassifyWindows checks (positive ring values, tolerance below 1/4) the
// bands are ordered: H - T <= H + T < A - T <= A + T, so where e lies among these four
// thresholds decides which rule of the chain of else-ifs applies:
//   e < H - T: rules 7, 8    e in H +/- T: rule 2    H + T < e < A - T: rules 5, 6
//   e in A +/- T: rule 1     e > A + T: rule 4
// Every comparison is the one ClassifyIntervals makes, on the same operands (written with the
// threshold first: a >= b as b <= a, a <= b as !(b < a); no value is a NaN). The comparisons
// run two windows at a time in SSE2; the rules, on their results, in general registers (which
// leaves the SSE2 units to the arithmetic); neither has a branch.
template <int K0, int K1, bool kEdge>
inline void Step(Pair& pair, Lane& l0, Lane& l1, const Shared& sh) {
  const __m128d A = _mm_div_pd(pair.weighted, pair.weightSum);
  const __m128d T = _mm_mul_pd(A, sh.tolerance);
  const __m128d H = _mm_mul_pd(A, sh.half);  // A / 2: halving is exact either way
  const __m128d aLow = _mm_sub_pd(A, T);
  const __m128d aHigh = _mm_add_pd(A, T);
  const __m128d hLow = _mm_sub_pd(H, T);
  const __m128d hHigh = _mm_add_pd(H, T);
  const Bands bands{Bits(_mm_cmple_pd(aLow, sh.e)), Bits(_mm_cmplt_pd(aHigh, sh.e)),
                    Bits(_mm_cmpnle_pd(hLow, sh.e)), Bits(_mm_cmpnlt_pd(hHigh, sh.e))};

  Decision decision;
  if (kEdge) {
    decision = EdgeRules<3>(bands, pair.held);
  } else {
    const __m128d pNearA = _mm_and_pd(_mm_cmple_pd(aLow, sh.P), _mm_cmpnlt_pd(aHigh, sh.P));
    const __m128d sNearA = _mm_and_pd(_mm_cmple_pd(aLow, sh.S), _mm_cmpnlt_pd(aHigh, sh.S));
    const __m128d pNearH = _mm_and_pd(_mm_cmple_pd(hLow, sh.P), _mm_cmpnlt_pd(hHigh, sh.P));
    // e - H > A - e: e is nearer the whole period than the half.
    const unsigned nearerWhole = Bits(_mm_cmplt_pd(_mm_sub_pd(A, sh.e), _mm_sub_pd(sh.e, H)));
    const __m128d Wp = _mm_loadh_pd(_mm_load_sd(l0.head - 1), l1.head - 1);
    const __m128d wpLow = _mm_sub_pd(Wp, T);
    const __m128d wpHigh = _mm_add_pd(Wp, T);
    const __m128d eNearWp = _mm_and_pd(_mm_cmple_pd(wpLow, sh.e), _mm_cmpnlt_pd(wpHigh, sh.e));
    const __m128d sNearWp = _mm_and_pd(_mm_cmple_pd(wpLow, sh.S), _mm_cmpnlt_pd(wpHigh, sh.S));
    // Q = Wp / 2 truncated, as the integer division does; Wp < 2^32 keeps it in int32.
    const __m128d Q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(Wp, sh.half)));
    const __m128d eNearQ =
        _mm_and_pd(_mm_cmple_pd(_mm_sub_pd(Q, T), sh.e), _mm_cmpnlt_pd(_mm_add_pd(Q, T), sh.e));
    const __m128d B = _mm_mul_pd(sh.threeHalves, A);
    const __m128d wpe = _mm_add_pd(Wp, sh.e);
    const __m128d wpeNearB =
        _mm_and_pd(_mm_cmple_pd(_mm_sub_pd(B, T), wpe), _mm_cmpnlt_pd(_mm_add_pd(B, T), wpe));

    const Neighbours n{Bits(_mm_or_pd(pNearA, eNearWp)), Bits(_mm_or_pd(_mm_or_pd(wpeNearB, sNearA), pNearH)),
                       Bits(_mm_or_pd(_mm_or_pd(sNearA, sNearWp), eNearQ)), nearerWhole, sh.same};
    decision = InnerRules<3>(bands, n, pair.held);
  }
  pair.held = decision.held;
  const unsigned zero = decision.zero;
  const unsigned one = decision.one;
  const unsigned turns = decision.turns;

  // The ring turns with the value written: e for a zero, S for a one, the oldest slot itself
  // for a skip. Without a turn the value goes to the slot after the newest, which the next
  // turn overwrites.
  const __m128d oldest = _mm_loadh_pd(_mm_load_sd(l0.head - K0), l1.head - K1);
  const __m128d x = _mm_or_pd(_mm_or_pd(_mm_and_pd(Halves(zero), sh.e), _mm_and_pd(Halves(one), sh.S)),
                              _mm_andnot_pd(Halves(zero | one), oldest));
  _mm_storel_pd(l0.head, x);
  _mm_storeh_pd(l1.head, x);
  pair.weighted =
      _mm_add_pd(pair.weighted, _mm_and_pd(Halves(turns), _mm_sub_pd(_mm_mul_pd(pair.size, x), pair.total)));
  pair.total = _mm_add_pd(pair.total, _mm_sub_pd(x, oldest));

  // Every step writes a character and moves the cursor only when a bit was read.
  const unsigned emitted = zero | one;
  *l0.cursor = static_cast<char>('0' + (one & 1u));
  *l1.cursor = static_cast<char>('0' + (one >> 1u));
  l0.cursor += emitted & 1;
  l1.cursor += emitted >> 1;
  l0.head += turns & 1;
  l1.head += turns >> 1;
}

// The six windows 7 .. 2 over the whole list, in blocks of records.
void RunWindows(const PeakRecord* rec, std::int64_t n, double tolerance, Pair* pairs, Lane* lanes,
                char* spare) {
  static constexpr int kSizes[kWindowCount] = {7, 6, 5, 4, 3, 2};
  alignas(16) Shared sh;
  sh.tolerance = _mm_set1_pd(tolerance);
  sh.half = _mm_set1_pd(0.5);
  sh.threeHalves = _mm_set1_pd(1.5);
  auto step = [&](std::int64_t i, auto edge) {
    constexpr bool kEdge = decltype(edge)::value;
    const RecordView r = ViewRecord(rec, i);
    sh.e = _mm_set1_pd(r.e);
    sh.P = _mm_set1_pd(r.P);
    sh.S = _mm_set1_pd(r.S);
    sh.same = r.same ? 3 : 0;
    Step<7, 6, kEdge>(pairs[0], lanes[0], lanes[1], sh);
    Step<5, 4, kEdge>(pairs[1], lanes[2], lanes[3], sh);
    Step<3, 2, kEdge>(pairs[2], lanes[4], lanes[5], sh);
  };

  std::int64_t i = 0;
  while (i < n) {
    // A block in which no window can pass kMaxBits (a record adds one bit at most) and whose
    // history fits. A finished window writes on into the spare text, from its start each block.
    std::int64_t room = kBlock;
    bool anyOpen = false;
    for (int l = 0; l < kWindowCount; ++l) {
      Lane& lane = lanes[l];
      const int K = kSizes[l];
      std::memmove(lane.history, lane.head - K, sizeof(double) * static_cast<std::size_t>(K));
      lane.head = lane.history + K;
      if (lane.finished) {
        lane.cursor = spare;
      } else {
        anyOpen = true;
        const std::int64_t left = Track2Decoder::kMaxBits - (lane.cursor - lane.text);
        if (left < room) room = left;
      }
    }
    if (!anyOpen) break;
    const std::int64_t end = n - i < room ? n : i + room;
    if (i == 0) step(i++, std::true_type{});
    const std::int64_t inner = end < n ? end : n - 1;
    for (; i < inner; ++i) step(i, std::false_type{});
    if (i == n - 1 && end == n) step(i++, std::true_type{});
    for (int l = 0; l < kWindowCount; ++l) {
      Lane& lane = lanes[l];
      if (!lane.finished && lane.cursor - lane.text == Track2Decoder::kMaxBits) {
        lane.finished = true;
        lane.text[Track2Decoder::kMaxBits] = '\0';
      }
    }
  }
  for (int l = 0; l < kWindowCount; ++l) {
    if (!lanes[l].finished) *lanes[l].cursor = '\0';
  }
}

}  // namespace

#if SWIPE_CLASSIFY_WIDE
// ---------------------------------------------------------------------------------------------
// All six windows in one AVX-512 register
//
// The same steps as Step, on eight lanes: window 7 - l in lane l, and lanes 6 and 7 a copy of
// window 2 (which, unlike idle lanes, need no masking out). The rules' booleans are 8-bit masks
// straight from the comparisons (bit l for lane l), so one set of integer operations serves all
// six windows. Every arithmetic operation and comparison is the one Step makes on the same
// operands, in the same order (the predicates are the quiet forms of SSE2's: cmple is LE_OQ,
// cmplt LT_OQ, cmpnle NLE_UQ, cmpnlt NLT_UQ), so the texts are the same bit for bit. No lambdas
// here: a lambda's body would not get the function's target.
//
// The rings are registers: ring[d] holds, in every lane, the value written d turns ago, so the
// newest slot (Wp) is ring[0] for all windows and the oldest one of window K is ring[K - 1],
// a different register in each lane. A turn shifts the lanes that turn one register down.
namespace {

struct WideState {
  __m512d ring[Track2Decoder::kLargestWindow];
  __m512d mean;       // A = weighted / weightSum
  __m512d weighted;
  __m512d total;
  __m512d weightSum;  // K(K + 1) / 2
  __m512d size;       // K
  unsigned held;      // halfPending, bit l for lane l
};

struct WideShared {
  __m512d e;
  __m512d P;
  __m512d S;
  __m512d tolerance;
  __m512d half;
  __m512d threeHalves;
  unsigned same;  // 0xFF when the amplitudes of this record and the one before have one sign, else 0
};

// lo <= v && !(hi < v): v within lo .. hi, as InBand compares.
SWIPE_WIDE_TARGET inline unsigned WideInBand(__m512d lo, __m512d hi, __m512d v) {
  return _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(lo, v, _CMP_LE_OQ), hi, v, _CMP_NLT_UQ);
}

// One record for all six windows: `oneOut` gets the mask of the windows that read a one,
// `emittedOut` that of the windows that read a bit at all.
template <bool kEdge>
SWIPE_WIDE_TARGET inline void WideStep(WideState& w, const WideShared& sh, unsigned char* oneOut,
                                       unsigned char* emittedOut) {
  const __m512d A = w.mean;
  const __m512d T = _mm512_mul_pd(A, sh.tolerance);
  const __m512d H = _mm512_mul_pd(A, sh.half);
  const __m512d aLow = _mm512_sub_pd(A, T);
  const __m512d aHigh = _mm512_add_pd(A, T);
  const __m512d hLow = _mm512_sub_pd(H, T);
  const __m512d hHigh = _mm512_add_pd(H, T);
  const Bands bands{_mm512_cmp_pd_mask(aLow, sh.e, _CMP_LE_OQ), _mm512_cmp_pd_mask(aHigh, sh.e, _CMP_LT_OQ),
                    _mm512_cmp_pd_mask(hLow, sh.e, _CMP_NLE_UQ), _mm512_cmp_pd_mask(hHigh, sh.e, _CMP_NLT_UQ)};

  Decision decision;
  if (kEdge) {
    decision = EdgeRules<0xFFu>(bands, w.held);
  } else {
    const unsigned pNearA = WideInBand(aLow, aHigh, sh.P);
    const unsigned sNearA = WideInBand(aLow, aHigh, sh.S);
    const unsigned pNearH = WideInBand(hLow, hHigh, sh.P);
    const unsigned nearerWhole =
        _mm512_cmp_pd_mask(_mm512_sub_pd(A, sh.e), _mm512_sub_pd(sh.e, H), _CMP_LT_OQ);
    const __m512d Wp = w.ring[0];
    const __m512d wpLow = _mm512_sub_pd(Wp, T);
    const __m512d wpHigh = _mm512_add_pd(Wp, T);
    const unsigned eNearWp = WideInBand(wpLow, wpHigh, sh.e);
    const unsigned sNearWp = WideInBand(wpLow, wpHigh, sh.S);
    // (The zero-masking forms with every lane selected are the plain conversions; GCC 12's
    // plain ones start from an undefined register and warn about it.)
    const __m512d Q = _mm512_maskz_cvtepi32_pd(0xFF, _mm512_maskz_cvttpd_epi32(0xFF, _mm512_mul_pd(Wp, sh.half)));
    const unsigned eNearQ = WideInBand(_mm512_sub_pd(Q, T), _mm512_add_pd(Q, T), sh.e);
    const __m512d B = _mm512_mul_pd(sh.threeHalves, A);
    const __m512d wpe = _mm512_add_pd(Wp, sh.e);
    const unsigned wpeNearB = WideInBand(_mm512_sub_pd(B, T), _mm512_add_pd(B, T), wpe);

    const Neighbours n{pNearA | eNearWp, wpeNearB | sNearA | pNearH, sNearA | sNearWp | eNearQ, nearerWhole,
                       sh.same};
    decision = InnerRules<0xFFu>(bands, n, w.held);
  }
  w.held = decision.held;
  const unsigned zero = decision.zero;
  const unsigned one = decision.one;
  const unsigned turns = decision.turns;
  // The oldest slot of window 7 - l is ring[6 - l] (window 2 in lanes 5 to 7).
  __m512d oldest = w.ring[6];
  oldest = _mm512_mask_blend_pd(0x02, oldest, w.ring[5]);
  oldest = _mm512_mask_blend_pd(0x04, oldest, w.ring[4]);
  oldest = _mm512_mask_blend_pd(0x08, oldest, w.ring[3]);
  oldest = _mm512_mask_blend_pd(0x10, oldest, w.ring[2]);
  oldest = _mm512_mask_blend_pd(0xE0, oldest, w.ring[1]);
  // e for a zero, S for a one, else the oldest slot (a skip, or no turn at all).
  const __m512d x = _mm512_mask_blend_pd(static_cast<__mmask8>(zero),
                                         _mm512_mask_blend_pd(static_cast<__mmask8>(one), oldest, sh.S), sh.e);
  const __mmask8 turning = static_cast<__mmask8>(turns);
  // The next mean for each value the ring can turn with, divided before the rules have chosen
  // (the division is the longest step from one record to the next). Each is the quotient the
  // step would compute afresh: weighted + (K x - total) for a turn, the mean itself without.
  const __m512d byE = _mm512_add_pd(w.weighted, _mm512_sub_pd(_mm512_mul_pd(w.size, sh.e), w.total));
  const __m512d byS = _mm512_add_pd(w.weighted, _mm512_sub_pd(_mm512_mul_pd(w.size, sh.S), w.total));
  const __m512d byOldest = _mm512_add_pd(w.weighted, _mm512_sub_pd(_mm512_mul_pd(w.size, oldest), w.total));
  __m512d meanByE = _mm512_div_pd(byE, w.weightSum);
  __m512d meanByS = _mm512_div_pd(byS, w.weightSum);
  __m512d meanByOldest = _mm512_div_pd(byOldest, w.weightSum);
  // Left to itself the compiler turns the blend below into divisions under the masks, each
  // merging into the one before: three divisions in a row instead of side by side.
  __asm__("" : "+v"(meanByE), "+v"(meanByS), "+v"(meanByOldest));
  const __mmask8 byZero = static_cast<__mmask8>(zero);
  const __mmask8 byOne = static_cast<__mmask8>(one);
  w.weighted = _mm512_mask_blend_pd(
      byZero, _mm512_mask_blend_pd(byOne, _mm512_mask_blend_pd(turning, w.weighted, byOldest), byS), byE);
  w.mean = _mm512_mask_blend_pd(
      byZero, _mm512_mask_blend_pd(byOne, _mm512_mask_blend_pd(turning, w.mean, meanByOldest), meanByS), meanByE);
  w.total = _mm512_add_pd(w.total, _mm512_sub_pd(x, oldest));
  for (int d = Track2Decoder::kLargestWindow - 1; d > 0; --d) {
    w.ring[d] = _mm512_mask_mov_pd(w.ring[d], turning, w.ring[d - 1]);
  }
  w.ring[0] = _mm512_mask_mov_pd(w.ring[0], turning, x);

  *oneOut = static_cast<unsigned char>(one);
  *emittedOut = static_cast<unsigned char>(zero | one);
}

SWIPE_WIDE_TARGET inline void WideRecord(WideState& w, WideShared& sh, const PeakRecord* rec, std::int64_t i,
                                         unsigned char* oneOut, unsigned char* emittedOut, bool edge) {
  const RecordView r = ViewRecord(rec, i);
  sh.e = _mm512_set1_pd(r.e);
  sh.P = _mm512_set1_pd(r.P);
  sh.S = _mm512_set1_pd(r.S);
  sh.same = r.same ? 0xFFu : 0u;
  if (edge) {
    WideStep<true>(w, sh, oneOut, emittedOut);
  } else {
    WideStep<false>(w, sh, oneOut, emittedOut);
  }
}

constexpr int kChunk = 64;

// The bits of `count` records (at most kChunk) to the six texts. Record j's bytes hold bit l
// for window 7 - l: in `emitted` when it read a bit, in `ones` when that bit is a one. Each
// window's bits, as a 64-bit mask over the records, are packed down to the records that read
// one (pext) and spread out as characters.
SWIPE_WIDE_TARGET inline void WriteChunk(const unsigned char* ones, const unsigned char* emitted, int count,
                                         char** cursor) {
  const __mmask64 inChunk = count == kChunk ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
  const __m512i oneBytes = _mm512_load_si512(ones);
  const __m512i emittedBytes = _mm512_load_si512(emitted);
  const __m512i zeroChar = _mm512_set1_epi8('0');
  const __m512i oneChar = _mm512_set1_epi8('1');
  for (int l = 0; l < kWindowCount; ++l) {
    const __m512i bit = _mm512_set1_epi8(static_cast<char>(1 << l));
    const std::uint64_t read = _mm512_mask_test_epi8_mask(inChunk, emittedBytes, bit);
    const std::uint64_t one = _mm512_test_epi8_mask(oneBytes, bit);
    const std::uint64_t packed = _pext_u64(one, read);
    const int length = static_cast<int>(_mm_popcnt_u64(read));
    const __mmask64 stored = length == kChunk ? ~__mmask64{0} : (__mmask64{1} << length) - 1;
    _mm512_mask_storeu_epi8(cursor[l], stored, _mm512_mask_blend_epi8(packed, zeroChar, oneChar));
    cursor[l] += length;
  }
}

// The six windows over the whole list, in the blocks of RunWindows (for the bound on the texts;
// the rings need no history here).
SWIPE_WIDE_TARGET void RunWindowsWide(const PeakRecord* rec, std::int64_t n, double tolerance,
                                      const std::int64_t (*learned)[Track2Decoder::kLargestWindow],
                                      char* const* texts, char* spare) {
  WideState w;
  alignas(64) double ring[Track2Decoder::kLargestWindow][8];
  alignas(64) double weighted[8];
  alignas(64) double total[8];
  alignas(64) double weightSum[8];
  alignas(64) double size[8];
  for (int l = 0; l < 8; ++l) {
    for (int d = 0; d < Track2Decoder::kLargestWindow; ++d) ring[d][l] = 1;
    weighted[l] = total[l] = weightSum[l] = size[l] = 1;
  }
  for (int l = 0; l < kWindowCount; ++l) {
    const int K = Track2Decoder::kLargestWindow - l;
    std::int64_t wsum = 0;
    std::int64_t tsum = 0;
    for (int j = 0; j < K; ++j) {
      ring[K - 1 - j][l] = static_cast<double>(learned[l][j]);  // learned: oldest first
      wsum += (j + 1) * learned[l][j];
      tsum += learned[l][j];
    }
    weighted[l] = static_cast<double>(wsum);
    total[l] = static_cast<double>(tsum);
    weightSum[l] = K * (K + 1) / 2;
    size[l] = K;
  }
  for (int l = kWindowCount; l < 8; ++l) {
    for (int d = 0; d < Track2Decoder::kLargestWindow; ++d) ring[d][l] = ring[d][kWindowCount - 1];
    weighted[l] = weighted[kWindowCount - 1];
    total[l] = total[kWindowCount - 1];
    weightSum[l] = weightSum[kWindowCount - 1];
    size[l] = size[kWindowCount - 1];
  }
  for (int d = 0; d < Track2Decoder::kLargestWindow; ++d) w.ring[d] = _mm512_load_pd(ring[d]);
  w.weighted = _mm512_load_pd(weighted);
  w.total = _mm512_load_pd(total);
  w.weightSum = _mm512_load_pd(weightSum);
  w.size = _mm512_load_pd(size);
  w.mean = _mm512_div_pd(w.weighted, w.weightSum);
  w.held = 0;

  WideShared sh;
  sh.tolerance = _mm512_set1_pd(tolerance);
  sh.half = _mm512_set1_pd(0.5);
  sh.threeHalves = _mm512_set1_pd(1.5);
  alignas(64) unsigned char ones[kChunk];
  alignas(64) unsigned char emitted[kChunk];
  char* cursor[kWindowCount];
  bool finished[kWindowCount];
  for (int l = 0; l < kWindowCount; ++l) {
    cursor[l] = texts[l];
    finished[l] = false;
  }

  std::int64_t i = 0;
  while (i < n) {
    std::int64_t room = kBlock;
    bool anyOpen = false;
    for (int l = 0; l < kWindowCount; ++l) {
      if (finished[l]) {
        cursor[l] = spare;
      } else {
        anyOpen = true;
        const std::int64_t left = Track2Decoder::kMaxBits - (cursor[l] - texts[l]);
        if (left < room) room = left;
      }
    }
    if (!anyOpen) break;
    const std::int64_t end = n - i < room ? n : i + room;
    // In chunks of up to 64 records: the steps note which windows read which bit, and the
    // chunk's bits then go to each window's text at once.
    while (i < end) {
      const std::int64_t chunkEnd = end - i < kChunk ? end : i + kChunk;
      const int count = static_cast<int>(chunkEnd - i);
      int j = 0;
      if (i == 0) {
        WideRecord(w, sh, rec, i++, &ones[j], &emitted[j], true);
        ++j;
      }
      const std::int64_t inner = chunkEnd < n ? chunkEnd : n - 1;
      for (; i < inner; ++i, ++j) WideRecord(w, sh, rec, i, &ones[j], &emitted[j], false);
      if (i == n - 1 && chunkEnd == n) WideRecord(w, sh, rec, i++, &ones[j], &emitted[j], true);
      WriteChunk(ones, emitted, count, cursor);
    }
    for (int l = 0; l < kWindowCount; ++l) {
      if (!finished[l] && cursor[l] - texts[l] == Track2Decoder::kMaxBits) {
        finished[l] = true;
        texts[l][Track2Decoder::kMaxBits] = '\0';
      }
    }
  }
  for (int l = 0; l < kWindowCount; ++l) {
    if (!finished[l]) *cursor[l] = '\0';
  }
}

bool CpuHasWideClassify() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2") &&
                          __builtin_cpu_supports("popcnt");
  return has;
}

}  // namespace
#endif  // SWIPE_CLASSIFY_WIDE
#endif  // SWIPE_CLASSIFY_SSE2

bool Track2Decoder::HasWideClassify() {
#if SWIPE_CLASSIFY_WIDE
  return CpuHasWideClassify();
#else
  return false;
#endif
}

// ClassifyIntervals runs fast on a swipe's intervals, whose rules follow a pattern its branches
// learn, and slowly on noise, where every record's rule is a coin toss; ClassifyWindows costs
// the same on any list. The share of records whose interval is about half, once or twice the
// one before tells the two apart: 0.9 and more for a clean swipe, about 0.5 for noise. Below
// 3/4 the six windows together cost less than one at a time.
bool Track2Decoder::IntervalsLookLikeNoise() const {
  const std::size_t n = peakList_.size();
  std::size_t regular = 0;
  for (std::size_t i = 1; i < n; ++i) {
    // 4e within 3p .. 5p, 6p .. 10p or 1.5p .. 2.5p (a within b .. b + w: a - b, unsigned, at
    // most w), without a branch.
    const std::uint64_t e = static_cast<std::uint64_t>(static_cast<std::int64_t>(peakList_[i].interval));
    const std::uint64_t p = static_cast<std::uint64_t>(static_cast<std::int64_t>(peakList_[i - 1].interval));
    regular += static_cast<std::size_t>((4 * e - 3 * p <= 2 * p) | (4 * e - 6 * p <= 4 * p) |
                                        (8 * e - 3 * p <= 2 * p));
  }
  return n > 1 && 4 * regular < 3 * (n - 1);
}

char* Track2Decoder::WindowText(int windowSize) { return windowBits_[kLargestWindow - windowSize]; }

const char* Track2Decoder::WindowBits(int windowSize) const {
  if (windowSize < kSmallestWindow || windowSize > kLargestWindow) return "";
  return windowBits_[kLargestWindow - windowSize];
}

void Track2Decoder::ClassifyWindows() {
  for (char* text : windowBits_) text[0] = '\0';
  const std::int64_t n = static_cast<std::int64_t>(peakList_.size());
  if (n == 0) return;
  const PeakRecord* rec = peakList_.data();

  // Why one pass gives the same texts. FindPeaks makes positive intervals (positions
  // increase), so every ring value, learned or written, is a positive integer; with the learned
  // ones below 2^32 the ring holds learned values, intervals (int32) and sums of two intervals:
  // integers below 2^32, and the weighted sum of K of them is below 28 * 2^32 < 2^37. Doubles
  // hold all of these exactly and add, subtract and multiply them by K exactly, so the double
  // `weighted` equals ClassifyIntervals' int64 one and A = weighted / weightSum is the same
  // correctly rounded quotient. Every threshold and comparison is then the same IEEE operation
  // on the same operands (no reassociation, no reciprocal; the library is built without
  // contraction), so every decision is the same. A > 0 and a tolerance below 1/4 also order
  // the bands as Step expects. Lists outside this domain (hand-made ones) are read one window
  // at a time.
  constexpr std::int64_t kExactLimit = std::int64_t{1} << 32;
  // Without SSE2, too, the windows are read one at a time.
  bool exact = SWIPE_CLASSIFY_SSE2 != 0 && timingTolerance_ >= 0 && timingTolerance_ <= 0.24;
  for (std::int64_t i = 0; i < n && exact; ++i) exact = rec[i].interval >= 1;
  std::int64_t learned[kLargestWindow - kSmallestWindow + 1][kLargestWindow];
  for (int K = kLargestWindow; K >= kSmallestWindow && exact; --K) {
    std::int64_t* W = learned[kLargestWindow - K];
    LearnRing(rec, n, K, timingTolerance_, W);
    for (int j = 0; j < K; ++j) exact = exact && W[j] >= 1 && W[j] < kExactLimit;
  }
  if (!exact) {
    for (int K = kLargestWindow; K >= kSmallestWindow; --K) std::strcpy(WindowText(K), ClassifyIntervals(K));
    return;
  }

#if SWIPE_CLASSIFY_WIDE
  if (!narrowClassify_ && CpuHasWideClassify()) {
    char* texts[kWindowCount];
    for (int l = 0; l < kWindowCount; ++l) texts[l] = WindowText(kLargestWindow - l);
    RunWindowsWide(rec, n, timingTolerance_, learned, texts, spareBits_);
    return;
  }
#endif
#if SWIPE_CLASSIFY_SSE2
  Lane lanes[kWindowCount];
  Pair pairs[kWindowCount / 2];
  for (int l = 0; l < kWindowCount; ++l) {
    const int K = kLargestWindow - l;
    Lane& lane = lanes[l];
    const std::int64_t* W = learned[l];
    for (int j = 0; j < K; ++j) lane.history[j] = static_cast<double>(W[j]);  // oldest first
    lane.head = lane.history + K;
    lane.text = WindowText(K);
    lane.cursor = lane.text;
    lane.finished = false;
  }
  for (int p = 0; p < kWindowCount / 2; ++p) {
    double weighted[2];
    double total[2];
    double K[2];
    for (int h = 0; h < 2; ++h) {
      const int l = 2 * p + h;
      const int size = kLargestWindow - l;
      std::int64_t w = 0;
      std::int64_t t = 0;
      for (int j = 0; j < size; ++j) {
        w += (j + 1) * learned[l][j];
        t += learned[l][j];
      }
      weighted[h] = static_cast<double>(w);
      total[h] = static_cast<double>(t);
      K[h] = size;
    }
    pairs[p].weighted = _mm_set_pd(weighted[1], weighted[0]);
    pairs[p].total = _mm_set_pd(total[1], total[0]);
    pairs[p].held = 0;
    pairs[p].weightSum = _mm_set_pd(K[1] * (K[1] + 1) / 2, K[0] * (K[0] + 1) / 2);
    pairs[p].size = _mm_set_pd(K[1], K[0]);
  }
  RunWindows(rec, n, timingTolerance_, pairs, lanes, spareBits_);
#endif
}

}  // namespace swipe
