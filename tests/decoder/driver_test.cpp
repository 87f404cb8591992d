// DecodeTrack2 as a whole: the sweep, its judging and result, and round trips through the
// swipe synthesizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "swipe_synth.h"
#include "track2_decoder.h"
#include "track2_stages.h"

namespace {

using swipe::SwipeParams;
using swipe::Track2Decoder;
using swipe::Track2Stages;

class CaptureSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

std::vector<unsigned char> Swipe(const std::string& text, const SwipeParams& p) {
  return swipe::ToBytes(swipe::SynthesizeSwipe(text, p));
}

SwipeParams Period(double start, double end = 0) {
  SwipeParams p;
  p.startPeriod = start;
  p.endPeriod = end > 0 ? end : start;
  return p;
}

template <class Decoder>
std::string Decode(Decoder& d, std::vector<unsigned char> bytes) {
  return d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

const std::string kCard = ";5413330089020011=2512101123456789?";

TEST(DecodeTrack2, ShortBuffersAreNotLookedAt) {
  CaptureSink sink;
  Track2Stages d(&sink);
  std::vector<unsigned char> buffer(400, 0x55);
  for (std::int32_t count : {-1, 0, 1, 50, 299}) {
    EXPECT_STREQ(d.DecodeTrack2(buffer.data(), count), "") << count;
    EXPECT_EQ(d.LastStats().passes, 0) << count;
  }
  EXPECT_EQ(buffer[0], 0x55) << "nothing is zeroed below 300 bytes";
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_STREQ(d.DecodeTrack2(nullptr, 1000), "");
}

TEST(DecodeTrack2, ZeroesTheFirstFiftyBytesAndRunsAllPassesOnSilence) {
  CaptureSink sink;
  Track2Stages d(&sink);
  std::vector<unsigned char> buffer(300, 0x01);  // 257 per sample: quiet
  EXPECT_STREQ(d.DecodeTrack2(buffer.data(), 300), "");
  for (int i = 0; i < 50; ++i) ASSERT_EQ(buffer[static_cast<std::size_t>(i)], 0) << i;
  EXPECT_EQ(buffer[50], 0x01);
  EXPECT_EQ(d.LastStats().passes, 10);
  EXPECT_EQ(d.LastStats().attemptsClassified, 0);
  EXPECT_TRUE(sink.lines.empty());
}

TEST(DecodeTrack2, CleanSwipeIsAcceptedOnTheFirstAttempt) {
  CaptureSink sink;
  Track2Stages d(&sink);
  EXPECT_EQ(Decode(d, Swipe(kCard, Period(25))), kCard);
  EXPECT_EQ(sink.lines, std::vector<std::string>{"Temp decoded: " + kCard});
  EXPECT_EQ(d.LastStats().passes, 1);
  EXPECT_EQ(d.LastStats().attemptsClassified, 1);
  EXPECT_TRUE(d.LastStats().accepted);
  EXPECT_EQ(d.LastStats().resultPass, 0);
  EXPECT_EQ(d.LastStats().resultWindow, 7);
}

TEST(DecodeTrack2, EachCallStartsAfreshAndTheTextLastsUntilTheNext) {
  CaptureSink sink;
  Track2Stages d(&sink);
  auto card = Swipe(kCard, Period(20));
  const char* first = d.DecodeTrack2(card.data(), static_cast<std::int32_t>(card.size()));
  const std::string copy = first;
  EXPECT_EQ(copy, kCard);
  EXPECT_EQ(Decode(d, swipe::ToBytes(swipe::SynthesizeNoise(20000, 40, 0, 3))), "");
  EXPECT_EQ(Decode(d, Swipe(kCard, Period(20))), kCard);
  card.resize(card.size() + 1, 0xFF);  // an odd last byte is ignored
  EXPECT_EQ(Decode(d, card), kCard);
}

// A sweep that never frames anything: every pass and every attempt run, nothing is written.
TEST(DecodeTrack2, NoiseRunsTheWholeSweepAndReturnsNothing) {
  CaptureSink sink;
  Track2Stages d(&sink);
  EXPECT_EQ(Decode(d, swipe::ToBytes(swipe::SynthesizeNoise(88200, 100, 0, 11))), "");
  EXPECT_EQ(d.LastStats().passes, 10);
  EXPECT_TRUE(sink.lines.empty());

  // Loud, clipping noise: every pass finds pulses, so all sixty attempts are classified.
  EXPECT_EQ(Decode(d, swipe::ToBytes(swipe::SynthesizeNoise(88200, 20000, 0, 11))), "");
  EXPECT_EQ(d.LastStats().passes, 10);
  EXPECT_EQ(d.LastStats().attemptsClassified, 60);
  EXPECT_FALSE(d.LastStats().accepted);
}

// One attempt of the sweep alone, through the driver's own pass and attempt: pass `pass`,
// window `window`. What the stages found, for the facts the sweep tests below rest on.
struct AttemptFacts {
  std::string text;  // empty when nothing framed
  bool parityError = false;
  bool lrcError = false;
  bool endedAtSentinel = false;
};

AttemptFacts Attempt(std::vector<unsigned char> bytes, int pass, int window) {
  // DecodeTrack2 zeroes the first bytes before its first pass; RunPass reads them as they are.
  std::fill_n(bytes.begin(), Track2Stages::kZeroedBytes, 0);
  Track2Stages s;
  s.RunPass(bytes.data(), static_cast<std::int32_t>(bytes.size()), pass);
  const std::string framed = s.RunAttempt(window);
  AttemptFacts f;
  if (framed.empty()) return f;
  f.text = s.BitsToCharacters(framed.c_str(), 5);
  f.parityError = !s.ParityErrors().empty();
  f.lrcError = !s.LrcErrors().empty();
  f.endedAtSentinel = s.FrameEndedAtSentinel();
  return f;
}

std::vector<unsigned char> NoiseBurstThenBackwardSwipe(std::uint64_t seed) {
  SwipeParams p = Period(25, 22);
  p.backward = true;
  p.leadingSilence = 500;
  p.seed = seed;
  std::vector<std::int16_t> samples(200, 0);
  const auto noise = swipe::SynthesizeNoise(8000, 8000, 0, seed);
  const auto card = swipe::SynthesizeSwipe(kCard, p);
  samples.insert(samples.end(), noise.begin(), noise.end());
  samples.insert(samples.end(), card.begin(), card.end());
  return swipe::ToBytes(samples);
}

SwipeParams Noisy(double start, double end, double noise, std::uint64_t seed, double pulseWidth = 0) {
  SwipeParams p = Period(start, end);
  p.noise = noise;
  p.seed = seed;
  if (pulseWidth > 0) p.pulseWidth = pulseWidth;
  return p;
}

const std::string kVisa = ";4111111111111111=2512101?";

// The sweep over recordings whose attempts were looked at one by one: what it returns, where
// it stops (the attempt whose text was written last) and the lines it writes, stated here.
struct SweepCase {
  const char* name;
  std::vector<unsigned char> bytes;
  std::string result;
  bool accepted;
  int stopPass;
  int stopWindow;
  std::size_t lines;
  std::vector<std::pair<std::size_t, std::string>> someLines;  // line index, text after the prefix
};

TEST(DecodeTrack2, StopsWhereTheJudgingSays) {
  const std::string misread = ";5413330089150132:4:342032469:=?02?";
  const std::string cutShort = ";4111111111111111=2512100";
  const std::vector<SweepCase> cases = {
      // Pass 0 frames only at window 2, with errors; pass 1 is accepted at once.
      {"clean", Swipe(kCard, Noisy(30, 30, 0, 1)), kCard, true, 1, 7, 2, {{0, ";;9<>18:7503?"}, {1, kCard}}},
      // Pass 1: windows 7..4 misread with parity errors, window 3 reads the card without an
      // error but is not accepted after them, window 2 is repaired; pass 2 accepts window 7.
      {"an error keeps the rest of its pass from being accepted", Swipe(kCard, Noisy(40, 40 / 1.2, 400, 266)),
       kCard, true, 2, 7, 7, {{0, misread}, {3, misread}, {4, kCard}, {5, kCard}, {6, kCard}}},
      // Read backwards after loud noise; pass 0 has LRC errors only.
      {"backward after noise, accepted at once", NoiseBurstThenBackwardSwipe(1), kCard, true, 0, 7, 1, {{0, kCard}}},
      {"backward after noise, LRC errors first", NoiseBurstThenBackwardSwipe(3), kCard, true, 1, 7, 7,
       {{0, kCard}, {5, kCard}, {6, kCard}}},
      // Pass 1 ends at a misaligned "11111" (a lost bit): every character passes parity and the
      // LRC is never checked, and the wrong card is still not accepted.
      {"a frame cut short is an error", Swipe(kVisa, Noisy(30, 30, 300, 12968, 0.20)), kVisa, true, 2, 7, 7,
       {{0, cutShort}, {5, cutShort}, {6, kVisa}}},
      // Nothing accepted: the text of the last framed attempt.
      {"nothing accepted, fast", Swipe(kCard, Noisy(12, 10, 800, 1)), ";5<420<000009<81<004=12730", false, 5, 2, 24,
       {{0, ";541389884<81880061:010848424:605;810000"}}},
      {"nothing accepted, slow", Swipe(kCard, Noisy(40, 40 / 1.2, 800, 2)), ";598;9884<81216468006483177090160014",
       false, 6, 2, 25, {{6, ";5413330089020011=25121011279:=?02?"}}},
      {"nothing accepted, the cut-short frame is not the result", Swipe(kVisa, Noisy(30, 30, 400, 174, 0.30)),
       ";411108440210111<2110001140000", false, 4, 4, 16, {{0, cutShort}, {4, cutShort}}},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSink sink;
    Track2Stages d(&sink);
    d.SetSecondReading(false);  // the sweep's own stops
    std::vector<unsigned char> bytes = c.bytes;
    EXPECT_EQ(d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size())), c.result);
    const swipe::DecodeStats& stats = d.LastStats();
    EXPECT_EQ(stats.accepted, c.accepted);
    EXPECT_EQ(stats.resultPass, c.stopPass);
    EXPECT_EQ(stats.resultWindow, c.stopWindow);
    EXPECT_EQ(stats.passes, c.accepted ? c.stopPass + 1 : Track2Stages::kPasses);
    EXPECT_EQ(stats.attemptsFramed, static_cast<int>(sink.lines.size()));
    ASSERT_EQ(sink.lines.size(), c.lines);
    EXPECT_EQ(sink.lines.back(), "Temp decoded: " + c.result);
    for (const auto& [index, text] : c.someLines) EXPECT_EQ(sink.lines[index], "Temp decoded: " + text) << index;
  }
}

// The attempts behind three of the stops above, one by one: an error-free read of the whole
// card after errors in its pass, a cut-short frame whose characters all pass parity, and a
// frame with LRC errors only.
TEST(DecodeTrack2, TheAttemptsBehindTheStops) {
  const auto errorFirst = Swipe(kCard, Noisy(40, 40 / 1.2, 400, 266));
  const AttemptFacts misread = Attempt(errorFirst, 1, 7);
  EXPECT_TRUE(misread.parityError);
  const AttemptFacts clean = Attempt(errorFirst, 1, 3);
  EXPECT_EQ(clean.text, kCard);
  EXPECT_FALSE(clean.parityError || clean.lrcError);
  EXPECT_TRUE(clean.endedAtSentinel);

  const AttemptFacts cut = Attempt(Swipe(kVisa, Noisy(30, 30, 300, 12968, 0.20)), 1, 7);
  EXPECT_EQ(cut.text, ";4111111111111111=2512100");
  EXPECT_FALSE(cut.parityError || cut.lrcError);
  EXPECT_FALSE(cut.endedAtSentinel);

  const AttemptFacts lrcOnly = Attempt(NoiseBurstThenBackwardSwipe(3), 0, 7);
  EXPECT_EQ(lrcOnly.text, kCard);
  EXPECT_FALSE(lrcOnly.parityError);
  EXPECT_TRUE(lrcOnly.lrcError);
}

struct RoundTrip {
  const char* name;
  SwipeParams params;
};

RoundTrip Case(const char* name, double start, double end, void (*tweak)(SwipeParams&) = nullptr) {
  SwipeParams p = Period(start, end);
  if (tweak) tweak(p);
  return {name, p};
}

TEST(DecodeTrack2, RoundTripsThroughTheSynthesizer) {
  const std::vector<RoundTrip> cases = {
      Case("forward", 20, 20),
      Case("backward", 20, 20, [](SwipeParams& p) { p.backward = true; }),
      Case("slow", 80, 80),
      Case("slow backward", 80, 80, [](SwipeParams& p) { p.backward = true; }),
      Case("fast", 10, 10),
      Case("fast backward", 10, 10, [](SwipeParams& p) { p.backward = true; }),
      Case("speeding up 40 %", 30, 30 / 1.4),
      Case("slowing down 40 %", 30, 30 / 0.6),
      Case("slowing down, backward", 30, 30 / 0.8, [](SwipeParams& p) { p.backward = true; }),
      Case("wobble", 25, 25, [](SwipeParams& p) { p.wobbleDepth = 0.08; p.wobbleCycles = 3; }),
      Case("noise 5 %", 25, 25, [](SwipeParams& p) { p.noise = 400; p.seed = 7; }),
      Case("noise and ramp, backward", 20, 20 / 1.2, [](SwipeParams& p) { p.noise = 300; p.backward = true; }),
      Case("DC offset", 25, 25, [](SwipeParams& p) { p.dcOffset = 120; }),
      Case("large DC offset", 25, 25, [](SwipeParams& p) { p.dcOffset = -1500; }),
      Case("negative first pulse", 25, 25, [](SwipeParams& p) { p.firstPulsePositive = false; }),
      Case("Lorentzian pulses", 25, 25, [](SwipeParams& p) { p.shape = swipe::PulseShape::lorentzian; }),
      Case("weak signal", 25, 25, [](SwipeParams& p) { p.amplitude = 600; }),
      Case("clipped signal", 25, 25, [](SwipeParams& p) { p.amplitude = 60000; }),
  };
  CaptureSink sink;
  Track2Decoder d(&sink);
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(d, Swipe(kCard, c.params)), kCard);
  }
}

// More pulses than a bit text holds: the text stops at its bound and nothing overruns. A card
// at the start of the recording still decodes; one at the end lies beyond the bound.
TEST(DecodeTrack2, ClockRunsLongerThanTheBitTextBound) {
  CaptureSink sink;
  Track2Decoder d(&sink);
  SwipeParams p = Period(8);
  p.leadingZeros = 25;
  p.trailingZeros = 20000;
  EXPECT_EQ(Decode(d, Swipe(kCard, p)), kCard);
  p.backward = true;
  EXPECT_EQ(Decode(d, Swipe(kCard, p)), "");
}

}  // namespace
