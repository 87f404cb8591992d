// Bit recovery: pulse intervals -> the F2F bit text.
#include <cstdint>

#include "track2_stages.h"

namespace swipe {
namespace {

// How far an interval may stray from a band's centre, as a share of the estimated bit period.
constexpr double kTimingTolerance = 0.2;

// An integer of the rules as a double (exactly, as the plain conversion). On 32-bit x86 a 64-bit
// integer is converted through the x87 unit and memory, a slow path on every record; the
// values almost always fit 32 bits, whose conversion is a single instruction.
inline double ToDouble(std::int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX ? static_cast<double>(static_cast<std::int32_t>(v))
                                          : static_cast<double>(v);
}

// A closed range X - T .. X + T.
inline bool InBand(double value, double centre, double tolerance) {
  return value >= centre - tolerance && value <= centre + tolerance;
}

// The weighted mean of W[0..c-1], weight 1 for W[0] up to c for W[c - 1]. Exact in 64 bits.
double WeightedMean(const std::int64_t* W, int c) {
  std::int64_t sum = 0;
  for (int j = 0; j < c; ++j) sum += (j + 1) * W[j];
  return static_cast<double>(sum) / (c * (c + 1) / 2);
}

// Learning: fill the ring W[0..K-1] before the first bit (record index = slot index). A record
// that is twice the estimate shows that the estimate was a half period: pairs of slots are
// merged and reading resumes there. Each merge grows slot 0 for the intervals FindPeaks makes
// (all positive); the step bound only matters for hand-made lists and stops the learning
// instead of looping.
void LearnRing(const PeakRecord* rec, std::ptrdiff_t n, int K, std::int64_t* W) {
  for (int j = 0; j < K; ++j) W[j] = rec[0].interval;
  std::int64_t steps = 0;
  const std::int64_t stepBound = 64 * (static_cast<std::int64_t>(n) + K) + 1024;
  for (int c = 1; c < K && c < n && steps < stepBound; ++c, ++steps) {
    const double A = WeightedMean(W, c);
    const double T = kTimingTolerance * A;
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

// F2F: every bit cell starts with a flux reversal and a one has a second one in its middle, so
// consecutive pulses are a whole bit period apart (a zero) or half of one (half of a one). The
// bit period follows the swipe's speed in a ring of the last K periods (K = windowSize).
//
// The symbols of the rules, recomputed for every record i with interval e:
//   A   the estimated bit period: the weighted mean of the ring, weight 1 for the oldest slot up
//       to K for the newest
//   T   the tolerance of every band: kTimingTolerance x A; band(X) is X - T .. X + T, closed
//   H   half a period, A / 2
//   P   the interval of record i - 1
//   S   P + e, the two intervals together: a whole period when both are halves
//   Wp  the newest slot of the ring (the period last written)
//   Q   Wp / 2, in integers, truncated
//   same  the pulses of records i - 1 and i have one polarity (the product of their amplitudes
//         is not negative); normally they alternate, so this marks a missed or an extra pulse
// To emit a bit with x is to append it and write x into the oldest slot, which becomes the
// newest; to skip is to turn the ring on without a bit (the oldest slot keeps its value); to
// hold is to note the first half of a one (halfPending), the ring unchanged.
const char* Track2Stages::ClassifyIntervals(int windowSize) {
  classified_[0] = '\0';
  const auto n = static_cast<std::ptrdiff_t>(peakList_.size());
  if (n == 0) return classified_;
  const int K = windowSize < kSmallestWindow ? kSmallestWindow
                : windowSize > kLargestWindow ? kLargestWindow : windowSize;
  const PeakRecord* rec = peakList_.data();

  // Bit-period ring, slot r written next and the oldest. 64-bit slots: sums of intervals can
  // never overflow them.
  std::int64_t W[kLargestWindow];
  LearnRing(rec, n, K, W);

  // The weighted sum of the ring is kept up to date as the ring turns: when slot r takes x and
  // becomes the newest (weight K), every other slot loses one weight, i.e. the sum loses the
  // plain total of the ring. Exact integer arithmetic: A is the same as summed afresh.
  const double weightSum = K * (K + 1) / 2;
  std::int64_t weighted = 0;
  std::int64_t total = 0;
  for (int j = 0; j < K; ++j) {
    weighted += (j + 1) * W[j];
    total += W[j];
  }
  int r = 0;
  bool halfPending = false;
  int length = 0;
  for (std::ptrdiff_t i = 0; i < n && length < kMaxBits; ++i) {
    const double A = ToDouble(weighted) / weightSum;
    const double T = kTimingTolerance * A;
    const double H = A / 2;
    // The integers of the rules, and the same values as doubles for the comparisons.
    const std::int64_t eValue = rec[i].interval;
    const std::int64_t pValue = i >= 1 ? rec[i - 1].interval : 0;
    const std::int64_t sValue = i >= 1 ? pValue + eValue : 0;
    const std::int64_t wpValue = W[r == 0 ? K - 1 : r - 1];
    const double e = ToDouble(eValue);
    const double P = ToDouble(pValue);
    const double S = ToDouble(sValue);
    const double Wp = ToDouble(wpValue);
    const double Q = ToDouble(wpValue / 2);
    const double WpPlusE = ToDouble(wpValue + eValue);
    const bool same = i >= 1 && static_cast<std::int64_t>(rec[i - 1].amplitude) * rec[i].amplitude >= 0;

    auto turn = [&](std::int64_t x) {
      weighted += K * x - total;
      total += x - W[r];
      W[r] = x;
      r = r + 1 == K ? 0 : r + 1;
    };
    auto emit = [&](char bit, std::int64_t x) {
      bitRecord_[length] = static_cast<std::int32_t>(i);
      bitPeriod_[length] = static_cast<float>(A);
      classified_[length++] = bit;
      turn(x);
    };
    auto skip = [&]() { turn(W[r]); };
    auto hold = [&]() { halfPending = true; };

    if (InBand(e, A, T)) {                                    // 1: a whole bit period
      emit('0', eValue);
      halfPending = false;
    } else if (InBand(e, H, T)) {                             // 2: half a period
      if (!halfPending) {
        hold();
      } else {
        emit('1', sValue);
        halfPending = false;
      }
    } else if (i == 0 || i == n - 1) {                        // 3: first or last record
      skip();
    } else if (e > A + T) {                                   // 4: too long for a zero
      if (halfPending || same) {
        skip();
      } else if (InBand(P, A, T)) {
        emit('0', eValue);
      } else if (InBand(e, Wp, T)) {
        emit('0', eValue);
      } else {
        skip();
      }
    } else if (H + T < e && e < A - T) {                      // 5, 6: between half and whole
      if (halfPending) {
        if (same) {
          emit('1', sValue);
          halfPending = false;
        } else if (InBand(S, A, T)) {
          emit('0', eValue);
        } else if (InBand(S, Wp, T)) {
          emit('0', eValue);
        } else if (InBand(e, Q, T)) {
          emit('0', eValue);
        } else if (e - H <= A - e) {
          emit('1', sValue);
          halfPending = false;
        } else {
          emit('0', eValue);
        }
      } else {
        if (InBand(P, A, T) || InBand(e, Wp, T)) {
          if (same) {
            emit('1', sValue);
            halfPending = true;
          } else {
            emit('0', eValue);
          }
        } else if (InBand(S, A, T)) {
          hold();
        } else if (InBand(P, H, T)) {
          hold();
        } else if (InBand(WpPlusE, 1.5 * A, T)) {
          hold();
        } else if (e - H > A - e) {
          emit('0', eValue);
        } else {
          hold();
        }
      }
    } else if (e < H - T) {                                   // 7, 8: too short for a half
      if (halfPending) {
        emit('1', sValue);
        halfPending = false;
      } else if (InBand(WpPlusE, 1.5 * A, T) || InBand(S, A, T) || InBand(P, H, T)) {
        halfPending = true;
        if (same) emit('1', sValue);
      } else {
        emit('1', sValue);
        halfPending = true;
      }
    }
  }
  classified_[length] = '\0';
  return classified_;
}

}  // namespace swipe
