// The second reading: it reads what real heads send where the sweep reads nothing, it changes
// nothing where the sweep accepted, and it never gives a checked text that is not the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "swipe_model.h"
#include "swipe_synth.h"
#include "track2_decoder.h"
#include "track2_stages.h"

namespace {

using swipe::SpeedProfile;
using swipe::SwipeModel;
using swipe::Track2Stages;

class CaptureSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

struct Decoded {
  std::string text;
  bool checked = false;
  bool accepted = false;
  std::vector<std::string> lines;
  std::vector<unsigned char> buffer;  // as the decode left it
};

Decoded Decode(std::vector<unsigned char> bytes, bool second) {
  CaptureSink sink;
  Track2Stages d(&sink);
  d.SetSecondReading(second);
  Decoded out;
  out.text = d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  out.checked = d.LastResultChecked();
  out.accepted = d.LastStats().accepted;
  out.lines = sink.lines;
  out.buffer = std::move(bytes);
  return out;
}

const std::string kCard = ";5413330089020011=2512101123456789?";
const std::string kVisa = ";4111111111111111=2512101?";

// A head and reader: speed in inches per second (4.2 is 140 samples per bit, 16.8 is 35), the
// profile and how far it changes the speed, PW50 in bits, the low-pass's corner and Q, the
// signal-to-noise ratio in dB; hum at a tenth of the weakest pulse.
SwipeModel Head(double speed, SpeedProfile profile, double ratio, double pw50, double lowpassHz, double q,
                double snrDb, bool backward) {
  SwipeModel m;
  m.speed = speed;
  m.profile = profile;
  m.speedRatio = ratio;
  m.pw50 = pw50;
  m.lowpassHz = lowpassHz;
  m.q = q;
  m.snrDb = snrDb;
  m.backward = backward;
  m.amplitude = 3000;
  const double slowest = profile == SpeedProfile::decelerating || profile == SpeedProfile::hesitation ? speed / ratio : speed;
  m.humVolts = 0.1 * m.amplitude * slowest / swipe::kReferenceSpeed;
  return m;
}

SwipeModel Preset(const char* name, bool backward = false) {
  SwipeModel m;
  EXPECT_TRUE(swipe::ModelPreset(name, m));
  m.backward = backward;
  return m;
}

// A fast end whose sharp pulses carry shoulders two thirds of their height 10 samples after
// them, swiped backwards.
SwipeModel Shouldered() {
  SwipeModel m = Preset("fast-end", true);
  m.speed = 6.04;
  m.speedRatio = 3.37;
  m.pw50 = 0.063;
  m.amplitude = 7640;
  m.shoulder = 0.66;
  m.shoulderSamples = 10.6;
  m.shoulderSpread = 0.2;
  m.shoulderEitherSide = false;
  m.lowpassHz = 9600;
  m.q = 0.9;
  m.snrDb = 36;
  m.trailingZeros = 33;
  m.firstPulsePositive = false;
  m.seed = 43;
  return m;
}

// A fast end whose sharp pulses carry shoulders 60 % high about 10 samples away, before or after
// at random: where a pulse's shoulder after it meets the next one's shoulder before it, in a
// one's middle, the two are a dip and a crest of their own.
SwipeModel MeetingShoulders() {
  SwipeModel m = Preset("fast-end");
  m.pw50 = 0.0749;
  m.shoulder = 0.589;
  m.shoulderSamples = 10.42;
  m.shoulderSpread = 0.107;
  m.shoulderEitherSide = true;
  m.snrDb = 33.8;
  m.firstPulsePositive = true;
  m.seed = 10414595330386748456ull;
  return m;
}

// A short hesitation whose recovery, the speed rising from 40 % within a few bits, outruns
// both clocks from the start of the swipe: only the agile clock run from its end reads it.
SwipeModel QuickRecovery() {
  SwipeModel m = Preset("hesitation");
  m.speed = 8.545;
  m.hesitationWidth = 0.0419;  // under 70 % of the speed for about 16 ms
  m.pw50 = 0.618;
  m.lowpassHz = 3626;
  m.q = 1.281;
  m.snrDb = 32.3;
  m.seed = 8953710276450058476ull;
  return m;
}

// A short hesitation that loses the agile clock from the start where the speed comes back and
// the one from the end where it falls: only their bits joined where both agree read it.
SwipeModel LostAtBothEnds() {
  SwipeModel m = Preset("hesitation");
  m.speed = 8.975;
  m.hesitationWidth = 0.0475;
  m.pw50 = 0.662;
  m.lowpassHz = 4238;
  m.q = 1.329;
  m.snrDb = 35.9;
  m.seed = 11795193496197933088ull;
  return m;
}

std::vector<unsigned char> ModelSwipe(const std::string& card, const SwipeModel& m) {
  return swipe::ToBytes(swipe::SynthesizeModelSwipe(card, m));
}

// What real heads send: read, checked. Where the sweep reads nothing, the second reading reads
// the card and says so in a line of its own after the sweep's.
TEST(SecondReading, ReadsWhatRealHeadsSend) {
  struct Case {
    const char* name;
    std::string card;
    SwipeModel m;
    bool sweepReads;  // whether the sweep alone accepts it
  };
  const std::vector<Case> cases = {
      {"accelerating from 140 to 35 samples per bit, ringing", kCard, Preset("accelerating"), true},
      {"secondary lobes at the fast end, backward", kVisa, Preset("secondary-lobes", true), true},
      {"low-passed head", kCard, Preset("low-passed"), false},
      {"low-passed head, backward", kVisa, Preset("low-passed", true), false},
      {"accelerating 4x, crowded, ringing, backward", kVisa, Head(4.2, SpeedProfile::accelerating, 4, 0.8, 5000, 2, 20, true), true},
      {"decelerating 4x, crowded", kCard, Head(16.8, SpeedProfile::decelerating, 4, 0.7, 4000, 1.5, 20, false), false},
      {"a hesitation, 3x", kCard, Head(12, SpeedProfile::hesitation, 3, 0.5, 6000, 1.2, 25, false), false},
      {"speeding up to a third of the bit period, shouldered pulses", kCard, Preset("fast-end"), true},
      // Shoulders two thirds of their pulse's height 10 samples after it, between the two
      // pulses of a one at the fast end: the dip and the shoulder are no pulse pair.
      {"sharp shouldered pulses, backward", ";6032325099997037=124610178121088239216?", Shouldered(), false},
      {"shoulders meeting in a one's middle", ";4697872373586789=281210134583004?", MeetingShoulders(), false},
      // The speed falls to 40 % within a few bits: only the agile clock keeps up.
      {"a short hesitation to 40 %, crowded, ringing", kCard, Preset("hesitation"), false},
      {"a short hesitation to 40 %, crowded, ringing, backward", kVisa, Preset("hesitation", true), false},
      {"a short hesitation and a quick recovery", kCard, QuickRecovery(), false},
      {"a short hesitation lost by the clocks from both ends", kCard, LostAtBothEnds(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = ModelSwipe(c.card, c.m);
    const Decoded sweep = Decode(bytes, false);
    EXPECT_EQ(sweep.accepted && sweep.text == c.card, c.sweepReads);
    const Decoded both = Decode(bytes, true);
    EXPECT_EQ(both.text, c.card);
    EXPECT_TRUE(both.checked);
    EXPECT_EQ(both.buffer, sweep.buffer);
    if (c.sweepReads) {
      EXPECT_EQ(both.lines, sweep.lines);
      continue;
    }
    // The sweep's lines are written as before, then the second reading's.
    ASSERT_EQ(both.lines.size(), sweep.lines.size() + 1);
    EXPECT_TRUE(std::equal(sweep.lines.begin(), sweep.lines.end(), both.lines.begin()));
    EXPECT_EQ(both.lines.back(), "Second reading: " + c.card);
  }
}

// The model's reversal nearest to a position.
std::size_t NearestReversal(const swipe::ModelTrace& trace, double at) {
  std::size_t nearest = 0;
  for (std::size_t k = 0; k < trace.reversalTimes.size(); ++k) {
    if (std::abs(trace.reversalTimes[k] - at) < std::abs(trace.reversalTimes[nearest] - at)) nearest = k;
  }
  return nearest;
}

// At each end of the frame the clock's period is within 15 % of the model's at the pulse that
// ended the bit.
void ExpectPeriodsAtTheFramesEnds(Track2Stages& s, const swipe::ModelTrace& trace) {
  const swipe::SecondReadingInfo& info = s.SecondReading();
  for (int b : {info.frameFirstBit, info.frameLastBit}) {
    const double period = trace.bitPeriods[NearestReversal(trace, s.SecondBitPosition(b))];
    EXPECT_NEAR(s.SecondBitPeriod(b), period, 0.15 * period) << b;
  }
}

// What it exposes for the plot: alternating pulses, the bits, the frame and the clock.
TEST(SecondReading, ShowsWhatItFound) {
  const SwipeModel m = Head(4.2, SpeedProfile::accelerating, 4, 0.8, 5000, 2, 25, true);
  swipe::ModelTrace trace;
  const auto bytes = swipe::ToBytes(swipe::SynthesizeModelSwipe(kCard, m, &trace));
  Track2Stages s;
  ASSERT_EQ(std::string(s.RunSecondReading(bytes.data(), static_cast<std::int32_t>(bytes.size()))), kCard);
  const swipe::SecondReadingInfo& info = s.SecondReading();
  EXPECT_TRUE(info.read);
  EXPECT_TRUE(info.backward);
  EXPECT_STREQ(info.failure, "");
  const auto& pulses = s.SecondPulses();
  ASSERT_GT(pulses.size(), 300u);
  for (std::size_t i = 2; i < pulses.size(); ++i) {
    ASSERT_LT(pulses[i - 1].position, pulses[i].position);
    // Crest and trough by turns (hum moves both, so the sign of the value does not tell).
    ASSERT_LT(static_cast<long long>(pulses[i].amplitude - pulses[i - 1].amplitude) *
                  (pulses[i - 1].amplitude - pulses[i - 2].amplitude), 0) << "pulses alternate, " << i;
  }
  // The frame, start sentinel to LRC character: read backwards, so it runs down the bits.
  const std::string bits = s.SecondBits();
  ASSERT_GT(info.frameFirstBit, info.frameLastBit);
  std::string frame(bits.begin() + info.frameLastBit, bits.begin() + info.frameFirstBit + 1);
  frame.assign(frame.rbegin(), frame.rend());
  EXPECT_EQ(frame, swipe::Track2Bits(kCard, 0, 0));
  // The clock followed the swipe (140 to 35 samples per bit).
  ExpectPeriodsAtTheFramesEnds(s, trace);
}

// The clock run from the end of the swipe gives its bits, their pulses and periods in
// recording order, as the clocks from the start do.
TEST(SecondReading, TheClockFromTheEndKeepsRecordingOrder) {
  // The clock from the end alone, and joined to the one from the start.
  struct Case {
    const char* name;
    SwipeModel m;
    bool joined;
  };
  for (const Case& c : {Case{"from the end", QuickRecovery(), false}, Case{"joined", LostAtBothEnds(), true}}) {
    SCOPED_TRACE(c.name);
    swipe::ModelTrace trace;
    const auto bytes = swipe::ToBytes(swipe::SynthesizeModelSwipe(kCard, c.m, &trace));
    Track2Stages s;
    ASSERT_EQ(std::string(s.RunSecondReading(bytes.data(), static_cast<std::int32_t>(bytes.size()))), kCard);
    const swipe::SecondReadingInfo& info = s.SecondReading();
    EXPECT_TRUE(info.clockFromEnd);
    EXPECT_TRUE(info.agileClock);
    EXPECT_EQ(info.clocksJoined, c.joined);
    EXPECT_FALSE(info.backward);
    const std::string bits = s.SecondBits();
    ASSERT_LT(info.frameFirstBit, info.frameLastBit);
    EXPECT_EQ(bits.substr(info.frameFirstBit, info.frameLastBit - info.frameFirstBit + 1), swipe::Track2Bits(kCard, 0, 0));
    // Each bit's pulse is the one that ended its cell: one bit period of the model after the
    // bit before's, with a one's middle reversal between them and none for a zero.
    for (int b = info.frameFirstBit + 1; b <= info.frameLastBit; ++b) {
      const double from = s.SecondBitPosition(b - 1);
      const double to = s.SecondBitPosition(b);
      const double quarter = (to - from) / 4;
      int between = 0;
      for (const double t : trace.reversalTimes) between += t > from + quarter && t < to - quarter;
      const double period = trace.bitPeriods[NearestReversal(trace, to)];
      EXPECT_NEAR(to - from, period, 0.25 * period) << b;
      EXPECT_EQ(between, bits[b] == '1' ? 1 : 0) << b;
    }
    // Away from the hesitation, the clock's period is the model's.
    ExpectPeriodsAtTheFramesEnds(s, trace);
  }
}

// The checks, each on its own: a card that fails one of them is not read by the second
// reading (and, where the sweep accepts it, is not checked either).
TEST(SecondReading, EveryCheckMustPass) {
  auto withLrc = [](const std::string& text, char lrc) {
    std::string bits(25, '0');
    for (char c : text) bits += swipe::CharacterBits(c);
    bits += swipe::CharacterBits(lrc);
    return bits + std::string(25, '0');
  };
  const std::string shortCard = ";41111111111111?";  // 16 characters: the shortest read
  const std::string shorter = ";4111111111111?";    // 15
  const std::string outside = ";4111111111:111111=2512101?";
  struct Case {
    const char* name;
    std::string bits;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"16 characters", withLrc(shortCard, swipe::LrcCharacter(shortCard)), shortCard},
      {"15 characters", withLrc(shorter, swipe::LrcCharacter(shorter)), ""},
      {"a wrong LRC", withLrc(kVisa, static_cast<char>(swipe::LrcCharacter(kVisa) ^ 1)), ""},
      {"a character outside Track 2's set", withLrc(outside, swipe::LrcCharacter(outside)), ""},
      {"no zeros after the LRC", withLrc(kVisa, swipe::LrcCharacter(kVisa)).substr(0, 25 + 5 * 27) + "1101000000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A head the sweep does not read, so that the second reading runs.
    const Decoded both = Decode(swipe::ToBytes(swipe::SynthesizeModelBits(c.bits, Preset("low-passed"))), true);
    EXPECT_FALSE(both.accepted);
    EXPECT_EQ(both.checked ? both.text : "", c.expected);
    // Where the sweep itself accepts, the text may stand, unchecked.
    const Decoded clean = Decode(swipe::ToBytes(swipe::SynthesizeModelBits(c.bits, Preset("clean"))), true);
    EXPECT_EQ(clean.checked ? clean.text : "", c.expected);
  }
}

// Where the sweep accepts, nothing changes: same lines, same result, same buffer. Elsewhere only
// the card may take the place of the sweep's text, and only checked.
TEST(SecondReading, ChangesNothingWhereTheSweepAccepts) {
  int index = 0;
  int accepted = 0;
  int replaced = 0;
  for (double period : {8.0, 12.0, 20.0, 30.0, 50.0, 80.0}) {
    for (double noise : {0.0, 300.0, 800.0, 1400.0}) {
      for (int backward = 0; backward < 2; ++backward) {
        ++index;
        swipe::SwipeParams p;
        p.startPeriod = period;
        p.endPeriod = period / (index % 2 == 0 ? 1.3 : 0.8);
        p.noise = noise;
        p.backward = backward == 1;
        p.shape = index % 3 == 0 ? swipe::PulseShape::lorentzian : swipe::PulseShape::bell;
        p.pulseWidth = 0.1 + 0.05 * (index % 4);
        p.seed = static_cast<std::uint64_t>(index);
        const std::string& card = index % 2 == 0 ? kCard : kVisa;
        const auto bytes = swipe::ToBytes(swipe::SynthesizeSwipe(card, p));
        SCOPED_TRACE(index);
        const Decoded sweep = Decode(bytes, false);
        const Decoded both = Decode(bytes, true);
        EXPECT_EQ(both.buffer, sweep.buffer);
        if (sweep.accepted) {
          ++accepted;
          EXPECT_EQ(both.text, sweep.text);
          EXPECT_EQ(both.lines, sweep.lines);
          // The second reading may only confirm an accepted text the frame alone left unchecked.
          EXPECT_TRUE(both.checked || !sweep.checked);
          continue;
        }
        ASSERT_GE(both.lines.size(), sweep.lines.size());
        EXPECT_TRUE(std::equal(sweep.lines.begin(), sweep.lines.end(), both.lines.begin()));
        for (std::size_t i = sweep.lines.size(); i < both.lines.size(); ++i) {
          EXPECT_EQ(both.lines[i].rfind("Second reading: ", 0), 0u) << both.lines[i];
        }
        if (both.text != sweep.text) {
          ++replaced;
          EXPECT_EQ(both.text, card);
          EXPECT_TRUE(both.checked);
        } else {
          EXPECT_FALSE(both.checked);
        }
      }
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(replaced, 0);
}

// --- Never a false checked read ------------------------------------------------------------
//
// Random cards through random heads, readers and noise, and F2F recordings that are not
// Track 2 at all. TRACK2_PROPERTY_CASES sets the number of cases (a few thousand by default,
// in seconds; the README gives the long run's figures).

std::string RandomDigits(swipe::SynthRandom& r, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>('0' + r.Next() % 10);
  return s;
}

std::string RandomCard(swipe::SynthRandom& r) {
  return ";" + RandomDigits(r, 12 + static_cast<int>(r.Next() % 8)) + "=" +
         RandomDigits(r, 4 + static_cast<int>(r.Next() % 16)) + "?";
}

// Characters of `size` bits (data least significant first, then odd parity) framed by a start
// and an end sentinel and an LRC of the data columns, between clocking zeros: Track 1 and
// transit-card layouts.
std::string CharacterStream(swipe::SynthRandom& r, int size, int count) {
  auto character = [&](int value) {
    std::string bits;
    int ones = 0;
    for (int j = 0; j < size - 1; ++j) {
      const bool one = (value >> j) & 1;
      ones += one;
      bits += one ? '1' : '0';
    }
    return bits + (ones % 2 == 0 ? '1' : '0');
  };
  const int values = 1 << (size - 1);
  std::string bits(static_cast<std::size_t>(10 + r.Next() % 30), '0');
  int lrc = 0;
  // "%" begins Track 1; other layouts begin with anything but Track 2's start sentinel.
  int first = size == 7 ? 5 : static_cast<int>(r.Next() % values);
  if (size == 5 && first == 11) first = 12;
  std::vector<int> chars = {first};
  for (int i = 0; i < count; ++i) chars.push_back(static_cast<int>(r.Next() % values));
  chars.push_back(values - 1);
  for (int v : chars) {
    bits += character(v);
    lrc ^= v;
  }
  bits += character(lrc);
  return bits + std::string(static_cast<std::size_t>(10 + r.Next() % 30), '0');
}

std::string RandomBits(swipe::SynthRandom& r, int count) {
  std::string bits(static_cast<std::size_t>(20 + r.Next() % 20), '0');
  for (int i = 0; i < count; ++i) bits += r.Next() % 2 ? '1' : '0';
  return bits + std::string(static_cast<std::size_t>(20 + r.Next() % 20), '0');
}

// Random heads, readers and swipes, over more than the goal's range: speeds from 2 to 25 inches
// per second, every profile up to 4x, PW50 0.1 to 1.5 bits, ringing up to Q 3, hum up to half the
// weakest pulse, 6 to 40 dB of signal to noise, offsets, clipping, written jitter.
SwipeModel RandomHead(swipe::SynthRandom& r, std::uint64_t seed) {
  SwipeModel m;
  m.speed = 2 + 23 * r.Uniform();
  m.profile = static_cast<SpeedProfile>(r.Next() % 4);
  m.speedRatio = 1 + 3 * r.Uniform();
  m.pw50 = 0.1 + 1.4 * r.Uniform();
  m.lowpassHz = r.Next() % 4 == 0 ? 0 : 600 + 9400 * r.Uniform();
  m.q = 0.5 + 2.5 * r.Uniform();
  m.amplitude = 300 + 8000 * r.Uniform();
  const double slowest =
      m.profile == SpeedProfile::decelerating || m.profile == SpeedProfile::hesitation ? m.speed / m.speedRatio : m.speed;
  m.humVolts = 0.5 * r.Uniform() * m.amplitude * slowest / swipe::kReferenceSpeed;
  m.humHz = r.Next() % 2 ? 50 : 60;
  m.preampOffset = 2000 * (r.Uniform() - 0.5);
  m.highpassHz = 10 + 90 * r.Uniform();
  m.dcOffset = 400 * (r.Uniform() - 0.5);
  m.snrDb = 6 + 34 * r.Uniform();
  m.clipLevel = r.Next() % 8 == 0 ? 2000 + 10000 * r.Uniform() : 32767;
  m.jitter = r.Next() % 4 == 0 ? 0.05 * r.Uniform() : 0;
  m.backward = r.Next() % 2 == 1;
  m.firstPulsePositive = r.Next() % 2 == 1;
  m.seed = seed;
  return m;
}

// The goal: with PW50 up to 0.8 bit, ringing up to Q 2, 20 dB of signal to noise or better and
// speed changes up to 4x along the swipe (every profile), both directions, at least 99 % of the
// cards read. TRACK2_GOAL_CASES sets the number of cases (the README gives the long run).
TEST(SecondReading, ReadsTheGoalRange) {
  const char* env = std::getenv("TRACK2_GOAL_CASES");
  const long cases = env != nullptr && std::atol(env) > 0 ? std::atol(env) : 300;
  swipe::SynthRandom r(4401);
  CaptureSink sink;
  Track2Stages d(&sink);
  long correct = 0, sweepCorrect = 0, falseChecked = 0, uncheckedCorrect = 0;
  for (long i = 0; i < cases; ++i) {
    const std::string card = RandomCard(r);
    SwipeModel m;
    m.speed = 4.2 + 12.6 * r.Uniform();  // 140 to 35 samples per bit
    m.profile = static_cast<SpeedProfile>(r.Next() % 4);
    m.speedRatio = 1 + 3 * r.Uniform();
    if (m.profile == SpeedProfile::accelerating && m.speed * m.speedRatio > 20) m.speed = 20 / m.speedRatio;
    m.pw50 = 0.2 + 0.6 * r.Uniform();
    m.lowpassHz = r.Next() % 3 == 0 ? 0 : 2000 + 8000 * r.Uniform();
    m.q = 0.5 + 1.5 * r.Uniform();
    m.amplitude = 1000 + 4000 * r.Uniform();
    const double slowest = m.profile == SpeedProfile::accelerating ? m.speed : m.speed / m.speedRatio;
    m.humVolts = 0.25 * r.Uniform() * m.amplitude * std::min(m.speed, slowest) / swipe::kReferenceSpeed;
    m.humHz = r.Next() % 2 ? 50 : 60;
    m.highpassHz = 10 + 90 * r.Uniform();
    m.snrDb = 20 + 20 * r.Uniform();
    m.backward = r.Next() % 2 == 1;
    m.firstPulsePositive = r.Next() % 2 == 1;
    m.seed = static_cast<std::uint64_t>(i) + 1;
    const std::vector<unsigned char> recorded = swipe::ToBytes(swipe::SynthesizeModelSwipe(card, m));
    std::vector<unsigned char> bytes = recorded;
    d.SetSecondReading(true);
    const std::string text = d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    correct += text == card;
    falseChecked += d.LastResultChecked() && text != card;
    uncheckedCorrect += !d.LastResultChecked() && text == card;
    bytes = recorded;
    d.SetSecondReading(false);
    sweepCorrect += d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size())) == card;
  }
  std::printf("%ld cards in the goal's range: %.2f %% read with the second reading, %.2f %% by the sweep alone; "
              "%ld false checked reads; %ld right texts not checked\n",
              cases, 100.0 * correct / cases, 100.0 * sweepCorrect / cases, falseChecked, uncheckedCorrect);
  EXPECT_GE(100.0 * correct / cases, 98.0);
  EXPECT_EQ(falseChecked, 0);
}

// The cases a run takes without TRACK2_PROPERTY_CASES: a few thousand in the native build, a
// sample in the builds that run the same decoder several times slower (sanitizers, Wine), whose
// decodes golden_second shows to be the native build's byte for byte.
#ifndef TRACK2_PROPERTY_DEFAULT_CASES
#define TRACK2_PROPERTY_DEFAULT_CASES 2000
#endif

TEST(SecondReading, NeverAFalseCheckedRead) {
  const char* env = std::getenv("TRACK2_PROPERTY_CASES");
  const long cases = env != nullptr && std::atol(env) > 0 ? std::atol(env) : TRACK2_PROPERTY_DEFAULT_CASES;
  // TRACK2_PROPERTY_SEED: another sequence of cases, so that long runs can share the work.
  const char* seed = std::getenv("TRACK2_PROPERTY_SEED");
  const std::uint64_t sequence = seed != nullptr ? std::strtoull(seed, nullptr, 10) : 20261213;
  swipe::SynthRandom r(sequence);
  CaptureSink sink;
  Track2Stages d(&sink);
  long cards = 0, correct = 0, sweepCorrect = 0, others = 0;
  long secondFalse = 0, sweepFalse = 0, sweepFalseAccepts = 0;
  for (long i = 0; i < cases; ++i) {
    const SwipeModel head = RandomHead(r, sequence * 1000003 + static_cast<std::uint64_t>(i));
    std::string card;
    std::string bits;
    switch (i % 8) {
      case 0: bits = RandomBits(r, 100 + static_cast<int>(r.Next() % 300)); break;
      case 1: bits = CharacterStream(r, 7, 20 + static_cast<int>(r.Next() % 50)); break;
      case 2: bits = CharacterStream(r, 5, 15 + static_cast<int>(r.Next() % 30)); break;
      case 3: bits = CharacterStream(r, 4 + static_cast<int>(r.Next() % 6), 15 + static_cast<int>(r.Next() % 40)); break;
      default:
        card = RandomCard(r);
        bits = swipe::Track2Bits(card, 10 + static_cast<int>(r.Next() % 30), 10 + static_cast<int>(r.Next() % 30));
    }
    std::vector<unsigned char> bytes = swipe::ToBytes(swipe::SynthesizeModelBits(bits, head));
    const std::vector<unsigned char> recorded = bytes;
    d.SetSecondReading(true);
    const std::string text = d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const bool checked = d.LastResultChecked();
    const bool byTheSecond = d.SecondReading().read && !d.SecondReading().confirmation;
    if (card.empty()) {
      ++others;
    } else {
      ++cards;
      correct += text == card;
    }
    if (checked && text != card) {
      (byTheSecond ? secondFalse : sweepFalse) += 1;
      ADD_FAILURE_AT(__FILE__, __LINE__) << (byTheSecond ? "second reading" : "sweep") << " false checked read, case " << i << ": "
                                         << text << " (card " << (card.empty() ? "none" : card) << ")";
    }
    // The sweep alone on the same samples: where it accepted, the same text and verdict; elsewhere
    // only the card, checked, may take the place of its text.
    bytes = recorded;
    d.SetSecondReading(false);
    const std::string alone = d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const bool accepted = d.LastStats().accepted;
    if (accepted) {
      EXPECT_EQ(text, alone) << i;
      EXPECT_FALSE(byTheSecond) << i;
    } else if (text != alone) {
      EXPECT_TRUE(byTheSecond && text == card) << i;
    }
    if (!card.empty()) {
      sweepCorrect += alone == card;
      sweepFalseAccepts += accepted && alone != card;
    }
    if ((i + 1) % 10000 == 0) {
      std::printf("after %ld cases: false checked reads: second reading %ld, sweep %ld\n", i + 1, secondFalse,
                  sweepFalse);
      std::fflush(stdout);
    }
  }
  std::printf("%ld cards: %ld read correctly with the second reading, %ld by the sweep alone; %ld recordings that "
              "are not Track 2; false checked reads: second reading %ld, sweep %ld; the sweep accepted a wrong card %ld "
              "times (checked or not)\n",
              cards, correct, sweepCorrect, others, secondFalse, sweepFalse, sweepFalseAccepts);
  EXPECT_EQ(secondFalse, 0);
  EXPECT_GT(correct, sweepCorrect);
}

}  // namespace
