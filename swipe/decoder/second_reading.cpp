// The second reading: pulses that alternate, a clock that follows the swipe, a strict frame.
// (What it does and why is described in second_reading.h.)
#include "second_reading.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "track2_frame.h"

namespace swipe {
namespace {

// Pulses are looked for in the mean of kSmooth samples: a read head's pulses span many samples
// at the speeds the sweep misses, and the mean takes most of the noise away (7 samples: 8 dB of
// white noise, without losing the crest of a pulse 7 samples wide at half height).
constexpr int kSmooth = 7;
constexpr int kSmoothDelay = (kSmooth - 1) / 2;  // the mean's delay: pulses are moved back by it
constexpr int kBlock = 32;                       // samples per block of the swing
constexpr int kSwingReach = 8;                   // blocks on each side that make the local swing
// A turn counts once the signal came back this share of the swing (the hysteresis). With a
// depth, a pulse also counts only where the signal went from the pulse before it to this one by
// that share of the step between the two pulses before, or of the swing, whichever is less (0:
// any depth). The levels, in the order they are tried:
//   0.3         passes over ringing and secondary lobes smaller than that
//   0.3, 0.6    also passes over a shoulder of the pulse's own polarity as high as the hysteresis
//               or higher: the signal dips between the pulse and its shoulder, but not to the
//               other polarity, so the dip and the shoulder are no pulse pair. (A sharp pulse's
//               shoulder half-way between the two pulses of a one makes the cell look crowded,
//               and the clock falls onto half cells.)
//   0.2         a low-passed head, whose runs of ones come out far weaker than its zeros
//   0.5         the shoulders of two neighbouring sharp pulses meeting in a one's middle: the
//               first pulse's shoulder after it and the next one's before it, of opposite
//               polarities, are a dip and a crest as deep as the hysteresis and depth levels
//               let through, so the cell holds four pulses and the clock falls onto half cells.
//               Between two pulses so near, the two shoulders (30-60 % of a pulse) come back
//               by less than half the swing: coming back by half the swing passes over them.
//               Weak pulses (a low-passed head's ones) are lost at this level, so it comes
//               last, with the steady clock only, and only where the steady clock lost the
//               timing within a frame's length (a swipe it lost part of the way: there the
//               shoulders may have hidden even the start sentinel).
// The later levels run only where the first kept the clock steady for kSteadyRunForLaterLevels
// bits in a row (a swipe whose pulses it partly lost, not noise).
struct PulseLevel {
  double hysteresis;
  double depth;
  int clocks;          // the clocks run on its pulses (kClocks, the steady one first)
  bool whereLost;      // only where the steady clock lost a swipe's timing within a frame
};
constexpr PulseLevel kLevels[] = {{0.3, 0, 2, false}, {0.3, 0.6, 2, false}, {0.2, 0, 2, false}, {0.5, 0, 1, true}};
constexpr int kSteadyRunForLaterLevels = 40;
constexpr double kSwipeMargin = 4;         // bit periods before the first such run: the swipe's start
constexpr int kLeastHysteresis = 48;       // and at least this much (quantisation and hiss)

// The clock: the share of a boundary's timing error the phase and the period take, and the
// share the period's trend (its change per bit) takes. The steady clock first; the agile one on
// the same pulses where that read nothing: it follows a hesitation that halves the speed within
// a few bits, which the steady clock lags behind until the cell boundary is nearer to a
// half-cell pulse than to the true one.
struct ClockGains {
  double phase;
  double period;
  double trend;
};
constexpr ClockGains kClocks[] = {{0.5, 0.45, 0}, {0.9, 1.0, 0.7}};
constexpr double kLargestTrend = 0.25;     // the trend's limit, a share of the period per bit
// On the first level, where neither clock read (and, see Read, only where they lost a card's
// timing part of the way), the agile clock runs once more from the end of the swipe backwards. A clock follows a slowing more easily than a quickening (a boundary late
// by a third of the period still lies nearer than a one's middle pulse; one early by a fifth
// already takes the next cell's), so where a hesitation's recovery lost it, backwards the
// recovery is a slowing.
constexpr int kAgileClock = 1;
// Zeros, the longest text and its LRC character, zeros: a steady run this long lost no timing.
constexpr int kLongestFrameBits = SecondReader::kLeadingZeros + (SecondReader::kLongestText + 1) * track2::kCharBits +
                                  SecondReader::kTrailingZeros;

// Cells in a row on which both agile clocks agree, for joining them there; places tried at most.
constexpr int kJoinAgreement = 4;
constexpr int kMostJoins = 8;

constexpr int kRelockIntervals = 5;        // intervals whose median sets the period afresh
constexpr double kLeastPeriod = 3;
constexpr double kLongestPeriod = 4000;
constexpr double kSteadyError = 0.35;      // a boundary this near (share of the period) is steady
constexpr std::int64_t kMostSteps = 2;     // pulses in a steady cell: one, or two for a one
constexpr double kMiddleReach = 0.2;       // a one's middle pulse this near the middle of its cell

using track2::kCharBits;

inline int SampleAt(const unsigned char* bytes, std::int32_t k) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8));
}

// The mean of the kSmooth samples up to sample k, kept as a running sum.
class Smoother {
 public:
  Smoother(const unsigned char* bytes, std::int32_t first) : bytes_(bytes) {
    for (std::int32_t k = first - kSmooth + 1; k <= first; ++k) sum_ += SampleAt(bytes, k);
    next_ = first + 1;
  }
  int Current() const { return sum_ / kSmooth; }
  // Moves on to the next sample and returns its mean.
  int Next() {
    sum_ += SampleAt(bytes_, next_) - SampleAt(bytes_, next_ - kSmooth);
    ++next_;
    return sum_ / kSmooth;
  }

 private:
  const unsigned char* bytes_;
  int sum_ = 0;
  std::int32_t next_ = 0;
};

inline double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

const char* Describe(SecondFailure failure) {
  switch (failure) {
    case SecondFailure::none: return "";
    case SecondFailure::noStart: return "no start sentinel after clocking zeros";
    case SecondFailure::noEndSentinel: return "no end sentinel on a character boundary";
    case SecondFailure::tooShort: return "fewer than 16 characters";
    case SecondFailure::noTail: return "no LRC character and clocking zeros after the end sentinel";
    case SecondFailure::unsteady: return "the bits' timing is not steady";
    case SecondFailure::parityOrLrc: return "parity or LRC wrong";
    case SecondFailure::outsideCharset: return "a character outside Track 2's set";
  }
  return "";
}

SecondReader::SecondReader() { bits_[0] = work_[0] = text_[0] = keptBits_[0] = joinedBits_[0] = '\0'; }

void SecondReader::Clear() { info_ = SecondReadingInfo{}; }

void SecondReader::Fail(SecondFailure failure) {
  if (notesFailure_ && failure > furthest_) furthest_ = failure;
}

// Room for the pulses of `sampleCount` samples (each at a sample of its own), their running
// mean and the swing of their blocks.
void SecondReader::Reserve(std::int32_t sampleCount) {
  const std::size_t samples = sampleCount > 0 ? static_cast<std::size_t>(sampleCount) : 0;
  if (samples + 2 > pulses_.max_size()) throw std::bad_alloc();
  pulses_.reserve(samples + 2);
  mean_.reserve(samples);
  swing_.reserve(3 * ((samples + kBlock - 1) / kBlock));
}

// Pulses: the samples followed up and down with a hysteresis of a share of the local swing.
void SecondReader::MeasureSwing(const unsigned char* samples, std::int32_t n) {
  Reserve(n);
  const std::int32_t blocks = (n + kBlock - 1) / kBlock;
  if (swing_.size() < 3 * static_cast<std::size_t>(blocks)) swing_.resize(3 * static_cast<std::size_t>(blocks));
  std::int32_t* high = swing_.data();
  std::int32_t* low = high + blocks;
  std::int32_t* swing = low + blocks;
  for (std::int32_t b = 0; b < blocks; ++b) {
    high[b] = -32768;
    low[b] = 32767;
  }
  // The running mean, kept for every level's pulses (from sample kSmooth - 1 on).
  mean_.resize(static_cast<std::size_t>(n));
  if (n >= kSmooth) {
    Smoother mean(samples, kSmooth - 1);
    for (std::int32_t k = kSmooth - 1; k < n; ++k) {
      const int s = k == kSmooth - 1 ? mean.Current() : mean.Next();
      mean_[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(s);
      std::int32_t& hi = high[k / kBlock];
      std::int32_t& lo = low[k / kBlock];
      hi = s > hi ? s : hi;
      lo = s < lo ? s : lo;
    }
  }
  for (std::int32_t b = 0; b < blocks; ++b) {
    int hi = -32768;
    int lo = 32767;
    const std::int32_t from = b - kSwingReach < 0 ? 0 : b - kSwingReach;
    const std::int32_t to = b + kSwingReach >= blocks ? blocks - 1 : b + kSwingReach;
    for (std::int32_t j = from; j <= to; ++j) {
      hi = high[j] > hi ? high[j] : hi;
      lo = low[j] < lo ? low[j] : lo;
    }
    swing[b] = hi > lo ? hi - lo : 0;
  }
}

void SecondReader::FindPulses(std::int32_t n, double fraction, double depthShare, std::int32_t from,
                              std::int32_t to) {
  pulses_.clear();
  from = from < kSmooth - 1 ? kSmooth - 1 : from;
  to = to > n ? n : to;
  if (to <= from + 1) return;
  const std::int32_t blocks = (n + kBlock - 1) / kBlock;
  const std::int32_t* swing = swing_.data() + 2 * blocks;
  // The hysteresis and the depth of each block go where its high and low values were (no
  // longer needed).
  std::int32_t* hysteresis = swing_.data();
  std::int32_t* depth = hysteresis + blocks;
  for (std::int32_t b = 0; b < blocks; ++b) {
    const int h = static_cast<int>(fraction * swing[b]);
    hysteresis[b] = h > kLeastHysteresis ? h : kLeastHysteresis;
    depth[b] = static_cast<std::int32_t>(depthShare * swing[b]);
  }
  // A turn whose pulse is not the depth away from the pulse before it: that pulse was not over
  // (the signal dipped between it and a shoulder, or a lobe, of its own polarity). It is taken
  // back and followed on, so that the higher of its crests is kept. The depth is a share of the
  // step between the two pulses before (where the swipe starts out of silence, or grows, that
  // step is the smaller) or of the local swing, whichever is less.
  auto shallow = [&](std::int32_t k, int value) {
    const std::size_t count = pulses_.size();
    if (depthShare <= 0 || count < 2) return false;
    const int last = pulses_[count - 1].amplitude;
    const double step = std::abs(last - pulses_[count - 2].amplitude);
    const double least = depthShare * step < depth[k / kBlock] ? depthShare * step : depth[k / kBlock];
    return std::abs(value - last) < least;
  };

  // Before the first turn both a crest and a trough are followed; afterwards only the one the
  // signal is heading for.
  int direction = 0;  // +1: following a crest, -1: a trough
  const std::int16_t* mean = mean_.data();
  int top = mean[from];
  int bottom = top;
  std::int32_t topAt = from;
  std::int32_t bottomAt = from;
  for (std::int32_t k = from + 1; k < to; ++k) {
    const int s = mean[k];
    const int h = hysteresis[k / kBlock];
    if (direction >= 0) {
      if (s > top) {
        top = s;
        topAt = k;
      } else if (top - s > h) {
        if (direction != 0 && shallow(k, top)) {
          // Back to the trough before it, which was not over.
          bottom = pulses_.back().amplitude;
          bottomAt = pulses_.back().position + kSmoothDelay;
          pulses_.pop_back();
          direction = -1;
          if (s < bottom) {
            bottom = s;
            bottomAt = k;
          }
          continue;
        }
        pulses_.push_back({topAt - kSmoothDelay, top});
        direction = -1;
        bottom = s;
        bottomAt = k;
        continue;
      }
    }
    if (direction <= 0) {
      if (s < bottom) {
        bottom = s;
        bottomAt = k;
      } else if (s - bottom > h) {
        if (direction != 0 && shallow(k, bottom)) {
          // Back to the crest before it, which was not over.
          top = pulses_.back().amplitude;
          topAt = pulses_.back().position + kSmoothDelay;
          pulses_.pop_back();
          direction = 1;
          if (s > top) {
            top = s;
            topAt = k;
          }
          continue;
        }
        if (direction == 0 && topAt < bottomAt) {
          // Both moved: the crest came first, so it is the first pulse.
          pulses_.push_back({topAt - kSmoothDelay, top});
        }
        pulses_.push_back({bottomAt - kSmoothDelay, bottom});
        direction = 1;
        top = s;
        topAt = k;
      }
    }
  }
}

// Bits: a clock that expects each cell boundary one period after the last one. The pulse
// nearest to that is the boundary; the polarity tells the bit.
void SecondReader::TrackBits(int clock, bool fromEnd) {
  // From the end: on the pulses in reverse order, their positions negated, and the bits turned
  // back into recording order afterwards.
  auto reversePulses = [this] {
    std::reverse(pulses_.begin(), pulses_.end());
    for (SecondPulse& pulse : pulses_) pulse.position = -pulse.position;
  };
  if (fromEnd) reversePulses();
  TrackBitsForward(clock, fromEnd);
  if (fromEnd) {
    reversePulses();
    for (int b = 0, e = bitCount_ - 1; b < e; ++b, --e) {
      std::swap(bits_[b], bits_[e]);
      std::swap(bitPosition_[b], bitPosition_[e]);
      std::swap(bitPeriod_[b], bitPeriod_[e]);
      std::swap(bitSteady_[b], bitSteady_[e]);
    }
    for (int b = 0; b < bitCount_; ++b) bitPosition_[b] = -bitPosition_[b];
  }
}

// `cellStart`: each bit's position is the pulse that began its cell (from the end of the swipe,
// the one that ends it in recording order).
void SecondReader::TrackBitsForward(int clock, bool cellStart) {
  const ClockGains& gains = kClocks[clock];
  bitCount_ = 0;
  bits_[0] = '\0';
  const auto m = static_cast<std::int64_t>(pulses_.size());
  const SecondPulse* p = pulses_.data();

  // The median of the next few intervals from pulse i: on the clocking zeros, the period.
  auto relock = [&](std::int64_t i) {
    double v[kRelockIntervals];
    int count = 0;
    for (std::int64_t j = i; j + 1 < m && count < kRelockIntervals; ++j) {
      const double d = p[j + 1].position - p[j].position;
      int at = count++;
      while (at > 0 && v[at - 1] > d) {
        v[at] = v[at - 1];
        --at;
      }
      v[at] = d;
    }
    return count == 0 ? 0.0 : Clamp(v[count / 2], kLeastPeriod, kLongestPeriod);
  };

  std::int64_t current = 0;  // the pulse at the last boundary
  if (m < 2) return;
  double boundary = p[0].position;
  double period = relock(0);
  bool continuous = false;  // no gap since the last bit
  std::int64_t relockedAt = -1;  // the pulse the clock last started afresh from
  double trend = 0;  // the period's change per bit
  while (current + 1 < m && bitCount_ < kMaxBits) {
    period = Clamp(period + trend, kLeastPeriod, kLongestPeriod);
    const double target = boundary + period;
    std::int64_t best = -1;
    double bestError = 0;
    for (std::int64_t j = current + 1; j < m && p[j].position <= boundary + 1.5 * period; ++j) {
      const double error = p[j].position - target;
      if (best < 0 || std::abs(error) < std::abs(bestError)) {
        best = j;
        bestError = error;
      }
    }
    if (best < 0) {
      // A gap: no pulse where the next boundary could be. Start afresh at the next pulse.
      current += 1;
      boundary = p[current].position;
      period = relock(current);
      relockedAt = current;
      continuous = false;
      trend = 0;
      continue;
    }
    const std::int64_t steps = best - current;
    if (steps > kMostSteps && current != relockedAt) {
      // A cell crowded with pulses: the period may be a multiple of the true one (as when the
      // clock came from hum or noise before the swipe). Start afresh from its first pulse, once.
      boundary = p[current].position;
      period = relock(current);
      relockedAt = current;
      continuous = false;
      trend = 0;
      continue;
    }
    const bool samePolarity = steps % 2 == 0;
    // Steady: the clock ran on from the last bit, the boundary came near where it expected it,
    // and the cell held one pulse (a zero) or one in its middle third (a one), no more.
    bool steady = continuous && std::abs(bestError) <= kSteadyError * period && steps <= kMostSteps;
    if (steady && steps == 2) {
      const double cell = p[best].position - p[current].position;
      const double middle = (p[current + 1].position - p[current].position) / cell;
      steady = middle >= 0.5 - kMiddleReach && middle <= 0.5 + kMiddleReach;
    }
    bits_[bitCount_] = samePolarity ? '1' : '0';
    bitPosition_[bitCount_] = p[cellStart ? current : best].position;
    bitPeriod_[bitCount_] = static_cast<float>(period);
    bitSteady_[bitCount_] = steady;
    ++bitCount_;
    continuous = true;
    boundary = target + gains.phase * bestError;
    period = Clamp(period + gains.period * bestError, kLeastPeriod, kLongestPeriod);
    trend = Clamp(trend + gains.trend * bestError, -kLargestTrend * period, kLargestTrend * period);
    current = best;
  }
  bits_[bitCount_] = '\0';
}

// Frames `bits` (recording order, or backwards when `backward`): the first start sentinel after
// enough zeros whose frame passes every check.
bool SecondReader::Frame(const char* bits, const bool* steadyBits, int length, bool backward) {
  auto recordingIndex = [&](int b) { return backward ? length - 1 - b : b; };
  auto steady = [&](int b) { return steadyBits[recordingIndex(b)]; };

  char frame[(kLongestText + 1) * kCharBits];
  for (int s = kLeadingZeros; s + kCharBits <= length; ++s) {
    if (!track2::IsStartSentinel(bits + s)) continue;
    bool zeros = true;
    for (int z = s - kLeadingZeros; z < s && zeros; ++z) zeros = bits[z] == '0';
    if (!zeros) continue;
    ++info_.candidates;

    // The end sentinel: the first on a character boundary.
    int chars = 0;  // characters up to the end sentinel, both sentinels included
    for (int c = 1; c < kLongestText && s + kCharBits * (c + 1) <= length; ++c) {
      if (track2::IsEndSentinel(bits + s + kCharBits * c)) {
        chars = c + 1;
        break;
      }
    }
    if (chars == 0) {
      Fail(SecondFailure::noEndSentinel);
      continue;
    }
    if (chars < Track2Decoder::kMinResultLength) {
      Fail(SecondFailure::tooShort);
      continue;
    }
    const int lrcAt = s + kCharBits * chars;
    const int frameEnd = lrcAt + kCharBits;  // one past the LRC character
    bool tail = frameEnd + kTrailingZeros <= length;
    for (int z = frameEnd; z < frameEnd + kTrailingZeros && tail; ++z) tail = bits[z] == '0';
    if (!tail) {
      Fail(SecondFailure::noTail);
      continue;
    }
    bool timing = true;
    for (int b = s; b < frameEnd && timing; ++b) timing = steady(b);
    if (!timing) {
      Fail(SecondFailure::unsteady);
      continue;
    }

    std::memcpy(frame, bits + s, static_cast<std::size_t>(frameEnd - s));
    // Parity of every character before the LRC; the LRC's columns and its own parity.
    int parityErrors = 0;
    int wrongChar = -1;
    for (int c = 0; c < chars; ++c) {
      if (!track2::OddParity(frame + kCharBits * c)) {
        ++parityErrors;
        wrongChar = c;
      }
    }
    const char* lrc = frame + kCharBits * chars;
    const int lrcColumns = track2::LrcWrongColumns(frame, chars, lrc);
    const bool lrcParity = track2::OddParity(lrc);
    int repaired = -1;
    if (parityErrors == 1) {
      const int column = track2::RepairedColumn(lrcColumns, lrcParity);
      if (column >= 0) {
        repaired = kCharBits * wrongChar + column;
        frame[repaired] = frame[repaired] == '0' ? '1' : '0';
      }
    }
    if (!(parityErrors == 0 && lrcColumns == 0 && lrcParity) && repaired < 0) {
      Fail(SecondFailure::parityOrLrc);
      continue;
    }
    // After a repair the frame is checked again whole: the flipped bit must leave it right.
    bool right = true;
    for (int c = 0; c <= chars && right; ++c) right = track2::OddParity(frame + kCharBits * c);
    if (!right || track2::LrcWrongColumns(frame, chars, lrc) != 0) {
      Fail(SecondFailure::parityOrLrc);
      continue;
    }
    bool charset = track2::CharValue(frame) == track2::kStartValue &&
                   track2::CharValue(frame + kCharBits * (chars - 1)) == track2::kEndValue;
    for (int c = 1; c + 1 < chars && charset; ++c) {
      charset = track2::IsDataValue(track2::CharValue(frame + kCharBits * c));
    }
    if (!charset) {
      Fail(SecondFailure::outsideCharset);
      continue;
    }

    for (int c = 0; c < chars; ++c) text_[c] = track2::CharacterOf(track2::CharValue(frame + kCharBits * c));
    text_[chars] = '\0';
    info_.read = true;
    info_.backward = backward;
    info_.frameFirstBit = recordingIndex(s);
    info_.frameLastBit = recordingIndex(frameEnd - 1);
    info_.repairedBit = repaired >= 0 ? recordingIndex(s + repaired) : -1;
    info_.reason = SecondFailure::none;
    info_.failure = "";
    return true;
  }
  return false;
}

void SecondReader::KeepBits() {
  keptCount_ = bitCount_;
  std::memcpy(keptBits_, bits_, static_cast<std::size_t>(bitCount_) + 1);
  std::memcpy(keptPosition_, bitPosition_, sizeof bitPosition_[0] * static_cast<std::size_t>(bitCount_));
  std::memcpy(keptPeriod_, bitPeriod_, sizeof bitPeriod_[0] * static_cast<std::size_t>(bitCount_));
  std::memcpy(keptSteady_, bitSteady_, sizeof bitSteady_[0] * static_cast<std::size_t>(bitCount_));
}

// A hesitation can lose both clocks: the one from the start where the speed comes back, the one
// from the end where it falls. Between the two places both are right, and they agree there: the
// same cells, ended by the same pulses, with the same bits. Each stretch of kJoinAgreement such
// cells or more within the swipe (kMostJoins at most) is a place to join them: the kept bits
// (from the start) up to the stretch's middle, the bits from the end after it. The joined bits
// are framed like any reading's, every check held.
bool SecondReader::JoinAndFrame(std::int32_t swipeFrom, std::int32_t swipeTo) {
  const int fromEndCount = bitCount_;
  int tries = 0;
  int run = 0;
  int j = 0;
  for (int i = 0; i <= keptCount_ && tries < kMostJoins; ++i) {
    bool same = false;
    if (i < keptCount_) {
      while (j < fromEndCount && bitPosition_[j] < keptPosition_[i]) ++j;
      same = j < fromEndCount && bitPosition_[j] == keptPosition_[i] && bits_[j] == keptBits_[i] &&
             bitSteady_[j] && keptSteady_[i] && (run == 0 || bitPosition_[j - 1] == keptPosition_[i - 1]);
    }
    if (same) {
      ++run;
      continue;
    }
    if (run < kJoinAgreement) {
      run = 0;
      continue;
    }
    // The middle cell of the stretch, in both readings. A stretch before the swipe or after it
    // (in noise) would give one of the two readings again.
    const int at = i - 1 - run / 2;
    run = 0;
    if (keptPosition_[at] < swipeFrom || keptPosition_[at] > swipeTo) continue;
    ++tries;
    int atEnd = j - 1;  // before the first cell at or after kept cell i
    while (bitPosition_[atEnd] > keptPosition_[at]) --atEnd;
    const int tail = fromEndCount - atEnd - 1;
    const int length = at + 1 + tail;
    if (length > kMaxBits) continue;
    std::memcpy(joinedBits_, keptBits_, static_cast<std::size_t>(at) + 1);
    std::memcpy(joinedBits_ + at + 1, bits_ + atEnd + 1, static_cast<std::size_t>(tail));
    joinedBits_[length] = '\0';
    std::memcpy(joinedSteady_, keptSteady_, static_cast<std::size_t>(at) + 1);
    std::memcpy(joinedSteady_ + at + 1, bitSteady_ + atEnd + 1, static_cast<std::size_t>(tail));
    bool read = Frame(joinedBits_, joinedSteady_, length, false);
    if (!read) {
      for (int b = 0; b < length; ++b) work_[b] = joinedBits_[length - 1 - b];
      work_[length] = '\0';
      read = Frame(work_, joinedSteady_, length, true);
    }
    if (!read) continue;
    // What it read with: the joined bits and their timing.
    std::memmove(bitPosition_ + at + 1, bitPosition_ + atEnd + 1, sizeof bitPosition_[0] * static_cast<std::size_t>(tail));
    std::memmove(bitPeriod_ + at + 1, bitPeriod_ + atEnd + 1, sizeof bitPeriod_[0] * static_cast<std::size_t>(tail));
    std::memcpy(bitPosition_, keptPosition_, sizeof bitPosition_[0] * (static_cast<std::size_t>(at) + 1));
    std::memcpy(bitPeriod_, keptPeriod_, sizeof bitPeriod_[0] * (static_cast<std::size_t>(at) + 1));
    std::memcpy(bits_, joinedBits_, static_cast<std::size_t>(length) + 1);
    std::memcpy(bitSteady_, joinedSteady_, static_cast<std::size_t>(length));
    bitCount_ = length;
    info_.clocksJoined = true;
    return true;
  }
  return false;
}

int SecondReader::LongestSteadyRun(std::int32_t* swipeFrom, std::int32_t* swipeTo) const {
  int longest = 0;
  int run = 0;
  *swipeFrom = 0;
  *swipeTo = 0;
  bool found = false;
  for (int b = 0; b < bitCount_; ++b) {
    run = bitSteady_[b] ? run + 1 : 0;
    longest = run > longest ? run : longest;
    if (!found && run == kSteadyRunForLaterLevels) {
      // Where the swipe starts: a few periods before the first cell of its first steady run.
      const int first = b + 1 - run;
      const double period = bitPeriod_[first];
      const double at = bitPosition_[first] - kSwipeMargin * period;
      *swipeFrom = at > 0 ? static_cast<std::int32_t>(at) : 0;
      // And where it ends at the latest: the longest frame with its zeros, twice over at the
      // speed it started with (a swipe that slows to half its speed on average).
      const double end = bitPosition_[first] + 2.0 * kLongestFrameBits * period;
      *swipeTo = end < 2147483647.0 ? static_cast<std::int32_t>(end) : 2147483647;
      found = true;
    }
  }
  return longest;
}

const char* SecondReader::Read(const unsigned char* samples, std::int32_t byteCount, bool confirming) {
  info_ = SecondReadingInfo{};
  info_.ran = true;
  info_.confirmation = confirming;
  furthest_ = SecondFailure::noStart;
  text_[0] = '\0';
  bits_[0] = '\0';
  bitCount_ = 0;
  const std::int32_t n = samples == nullptr || byteCount < 2 ? 0 : byteCount / 2;
  MeasureSwing(samples, n);
  int firstSteadyRun = 0;  // of the first level with the steady clock
  std::int32_t swipeFrom = 0;  // where its first steady run begins, a few periods before
  std::int32_t swipeTo = 0;    // and where the swipe ends at the latest
  for (const PulseLevel& level : kLevels) {
    // The later levels, and the agile clock, only where the first level's steady clock ran
    // steadily for a while: a swipe whose pulses it partly lost or whose speed it lost, not
    // noise.
    if (&level != kLevels && firstSteadyRun < kSteadyRunForLaterLevels) break;
    if (level.whereLost && firstSteadyRun >= kLongestFrameBits) break;
    info_.hysteresis = level.hysteresis;
    info_.depth = level.depth;
    // The levels that run only where a card's timing was lost look for pulses only where the
    // swipe is: the noise before and after it holds no card.
    FindPulses(n, level.hysteresis, level.depth, level.whereLost ? swipeFrom : 0, level.whereLost ? swipeTo : n);
    // The clocks: each from the start of the swipe, then the agile one from its end (on the
    // first level only).
    const int forwardClocks = level.clocks;
    const int readings = &level == kLevels ? forwardClocks + 1 : forwardClocks;
    for (int reading = 0; reading < readings; ++reading) {
      if (reading > 0 && firstSteadyRun < kSteadyRunForLaterLevels) break;
      const bool fromEnd = reading >= forwardClocks;
      // From the end only where the clocks from the start framed a start sentinel after
      // clocking zeros that failed, and the steady clock lost the timing within the length of
      // the longest frame: a card whose timing they lost part of the way.
      if (fromEnd && (info_.candidates == 0 || firstSteadyRun >= kLongestFrameBits)) break;
      const int clock = fromEnd ? kAgileClock : reading;
      info_.agileClock = clock > 0;
      info_.clockFromEnd = fromEnd;
      // Why nothing was read is told by the plain readings (no depth, the steady clock, the
      // levels that always run): the others only add reads, and the line written when none
      // read stays as it was.
      notesFailure_ = level.depth == 0 && !level.whereLost && clock == 0;
      if (fromEnd) KeepBits();  // the agile clock's bits from the start, to join
      TrackBits(clock, fromEnd);
      if (&level == kLevels && reading == 0) firstSteadyRun = LongestSteadyRun(&swipeFrom, &swipeTo);
      const int length = bitCount_;
      if (Frame(bits_, bitSteady_, length, false)) return text_;
      for (int b = 0; b < length; ++b) work_[b] = bits_[length - 1 - b];
      work_[length] = '\0';
      if (Frame(work_, bitSteady_, length, true)) return text_;
      if (fromEnd && JoinAndFrame(swipeFrom, swipeTo)) return text_;
    }
  }
  info_.reason = furthest_;
  info_.failure = Describe(furthest_);
  return text_;
}

}  // namespace swipe
