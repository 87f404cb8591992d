// Bit recovery: pulse intervals -> the F2F bit text.
#include "track2_decoder.h"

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

}  // namespace swipe
