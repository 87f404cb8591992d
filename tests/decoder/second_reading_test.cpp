// The second reading: it reads what real heads send where the sweep reads nothing, it changes
// nothing where the sweep accepted, and it never gives a checked text that is not the card.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "distorted_swipe.h"
#include "swipe_synth.h"
#include "track2_decoder.h"
#include "track2_stages.h"

namespace {

using swipe::Track2Stages;
using swipe_test::Distortion;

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

Distortion Head(double start, double end, double pw50, double q, double ringHz, double noise, bool backward) {
  Distortion d;
  d.startPeriod = start;
  d.endPeriod = end;
  d.pw50 = pw50;
  d.ringQ = q;
  d.ringHz = ringHz;
  d.noise = noise;
  d.hum = 150;
  d.backward = backward;
  return d;
}

// What real heads send: read, checked. Where the sweep reads nothing, the second reading reads
// the card and says so in a line of its own after the sweep's.
TEST(SecondReading, ReadsWhatRealHeadsSend) {
  struct Case {
    const char* name;
    std::string card;
    Distortion d;
    bool sweepReads;  // whether the sweep alone accepts it
  };
  const std::vector<Case> cases = {
      // 140 down to 35 samples per bit, the pulses growing 4x, ringing lobes beside them.
      {"accelerating swipe, ringing", kCard, Head(140, 35, 0.3, 1.5, 5000, 60, false), true},
      {"accelerating swipe, crowded, ringing, backward", kVisa, Head(140, 35, 0.8, 2, 4000, 60, true), false},
      // About 32 samples per bit through a low-pass that rings hard: a lobe after every pulse.
      {"ringing at the fast end", kCard, Head(60, 32, 0.25, 3, 4400, 60, false), true},
      // A wide head: near-sinusoidal read-back with peak shift.
      {"low-passed head", kCard, Head(60, 50, 0.9, 0.7, 6000, 40, false), false},
      {"low-passed head, slow, backward", kVisa, Head(80, 60, 1.0, 0.7, 3000, 100, true), false},
      {"decelerating, crowded, ringing, backward", kVisa, Head(35, 140, 0.8, 2, 4000, 60, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = swipe::ToBytes(swipe_test::DistortedSwipe(c.card, c.d));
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

// What it exposes for the plot: alternating pulses, the bits, the frame and the clock.
TEST(SecondReading, ShowsWhatItFound) {
  const auto bytes = swipe::ToBytes(swipe_test::DistortedSwipe(kCard, Head(140, 35, 0.3, 1.5, 5000, 60, true)));
  Track2Stages s;
  s.SetSecondReading(true);
  ASSERT_EQ(std::string(s.RunSecondReading(bytes.data(), static_cast<std::int32_t>(bytes.size()))), kCard);
  const swipe::SecondReadingInfo& info = s.SecondReading();
  EXPECT_TRUE(info.read);
  EXPECT_TRUE(info.backward);
  EXPECT_STREQ(info.failure, "");
  const auto& pulses = s.SecondPulses();
  ASSERT_GT(pulses.size(), 300u);
  for (std::size_t i = 1; i < pulses.size(); ++i) {
    ASSERT_LT(pulses[i - 1].position, pulses[i].position);
    // Crest and trough by turns (hum moves both, so the sign of the value does not tell).
    if (i >= 2) {
      ASSERT_LT(static_cast<long long>(pulses[i].amplitude - pulses[i - 1].amplitude) *
                    (pulses[i - 1].amplitude - pulses[i - 2].amplitude), 0) << "pulses alternate, " << i;
    }
  }
  // The frame: start sentinel to LRC character, read backwards, so it runs down the bits.
  const std::string bits = s.SecondBits();
  const int chars = static_cast<int>(kCard.size()) + 1;
  EXPECT_EQ(info.frameFirstBit - info.frameLastBit + 1, 5 * chars);
  std::string frame(bits.rbegin() + (static_cast<int>(bits.size()) - 1 - info.frameFirstBit), bits.rbegin() + (static_cast<int>(bits.size()) - info.frameLastBit));
  EXPECT_EQ(frame, swipe::Track2Bits(kCard, 0, 0));
  // In recording order the swipe sped up from 140 to 35 samples per bit, with 25 clocking zeros
  // at each end: the clock followed it from about 128 to about 47 over the frame.
  EXPECT_NEAR(s.SecondBitPeriod(info.frameLastBit), 128, 10);
  EXPECT_NEAR(s.SecondBitPeriod(info.frameFirstBit), 47, 5);
  EXPECT_LT(s.SecondBitPosition(info.frameLastBit), s.SecondBitPosition(info.frameFirstBit));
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
    const auto bytes = swipe::ToBytes(swipe_test::DistortedBits(c.bits, Head(140, 35, 0.3, 1.5, 5000, 60, false)));
    const Decoded both = Decode(bytes, true);
    EXPECT_EQ(both.checked ? both.text : "", c.expected);
    // Where the sweep itself accepts, the text may stand, unchecked.
    const Decoded clean = Decode(swipe::ToBytes(swipe_test::DistortedBits(c.bits, Head(20, 20, 0.2, 0, 0, 0, false))), true);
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
          EXPECT_EQ(both.checked, sweep.checked);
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
  std::vector<int> chars = {size == 7 ? 5 : static_cast<int>(r.Next() % values)};  // "%" for Track 1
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

Distortion RandomHead(swipe::SynthRandom& r, std::uint64_t seed) {
  Distortion d;
  const double slow = 30 + 170 * r.Uniform();
  const double ratio = 1 + 3 * r.Uniform();
  d.startPeriod = slow;
  d.endPeriod = slow / ratio;
  if (r.Next() % 2) std::swap(d.startPeriod, d.endPeriod);
  d.pw50 = 0.2 + 1.0 * r.Uniform();
  d.ringQ = r.Next() % 4 == 0 ? 0 : 0.5 + 2.5 * r.Uniform();
  d.ringHz = 2000 + 6000 * r.Uniform();
  d.highpassHz = 10 + 90 * r.Uniform();
  d.height = 300 + 3000 * r.Uniform();
  const double snrDb = 6 + 34 * r.Uniform();
  d.noise = d.height / std::pow(10, snrDb / 20);
  d.hum = r.Uniform() * 1.5 * d.height;
  d.backward = r.Next() % 2 == 1;
  d.seed = seed;
  return d;
}

TEST(SecondReading, NeverAFalseCheckedRead) {
  const char* env = std::getenv("TRACK2_PROPERTY_CASES");
  const long cases = env != nullptr && std::atol(env) > 0 ? std::atol(env) : 2000;
  swipe::SynthRandom r(20261213);
  CaptureSink sink;
  Track2Stages d(&sink);
  long cards = 0, correct = 0, sweepCorrect = 0, others = 0;
  long secondFalse = 0, sweepFalse = 0, sweepFalseAccepts = 0;
  for (long i = 0; i < cases; ++i) {
    const Distortion head = RandomHead(r, static_cast<std::uint64_t>(i) + 1);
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
    std::vector<unsigned char> bytes = swipe::ToBytes(swipe_test::DistortedBits(bits, head));
    d.SetSecondReading(true);
    const std::string text = d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const bool checked = d.LastResultChecked();
    const bool byTheSecond = d.SecondReading().read;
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
    if (!card.empty()) {
      // The sweep alone on the same samples.
      bytes = swipe::ToBytes(swipe_test::DistortedBits(bits, head));
      d.SetSecondReading(false);
      const std::string alone = d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      sweepCorrect += alone == card;
      sweepFalseAccepts += d.LastStats().accepted && alone != card;
    }
  }
  std::printf("%ld cards: %ld read correctly with the second reading, %ld by the sweep alone; %ld recordings that "
              "are not Track 2; false checked reads: second reading %ld, sweep %ld; the sweep accepted a wrong card %ld "
              "times (not checked)\n",
              cards, correct, sweepCorrect, others, secondFalse, sweepFalse, sweepFalseAccepts);
  EXPECT_EQ(secondFalse, 0);
  EXPECT_GT(correct, sweepCorrect);
}

}  // namespace
