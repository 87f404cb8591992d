// DecodeTrack2 as a whole: the sweep, its judging and result, and round trips through the
// swipe synthesizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "attempt_trace.h"
#include "swipe_synth.h"
#include "track2_decoder.h"

namespace {

using swipe::SwipeParams;
using swipe::Track2Decoder;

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

std::string Decode(Track2Decoder& d, std::vector<unsigned char> bytes) {
  return d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

const std::string kCard = ";5413330089020011=2512101123456789?";

TEST(DecodeTrack2, ShortBuffersAreNotLookedAt) {
  CaptureSink sink;
  Track2Decoder d(&sink);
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
  Track2Decoder d(&sink);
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
  Track2Decoder d(&sink);
  EXPECT_EQ(Decode(d, Swipe(kCard, Period(25))), kCard);
  EXPECT_EQ(sink.lines, std::vector<std::string>{"Temp decoded: " + kCard});
  EXPECT_EQ(d.LastStats().passes, 1);
  EXPECT_EQ(d.LastStats().attemptsClassified, 1);
  EXPECT_TRUE(d.LastStats().accepted);
}

TEST(DecodeTrack2, EachCallStartsAfreshAndTheTextLastsUntilTheNext) {
  CaptureSink sink;
  Track2Decoder d(&sink);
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
  Track2Decoder d(&sink);
  EXPECT_EQ(Decode(d, swipe::ToBytes(swipe::SynthesizeNoise(88200, 100, 0, 11))), "");
  EXPECT_EQ(d.LastStats().passes, 10);
  EXPECT_TRUE(sink.lines.empty());

  // Loud, clipping noise: every pass finds pulses, so all sixty attempts are classified.
  EXPECT_EQ(Decode(d, swipe::ToBytes(swipe::SynthesizeNoise(88200, 20000, 0, 11))), "");
  EXPECT_EQ(d.LastStats().passes, 10);
  EXPECT_EQ(d.LastStats().attemptsClassified, 60);
  EXPECT_FALSE(d.LastStats().accepted);
}

// The decoder's lines and result against the attempts traced stage by stage and judged
// independently: the sweep writes one line per framed attempt up to where it stops, an error
// keeps the rest of its pass from being accepted, and without an accepted attempt the text of
// the last framed one is returned when it is long enough.
struct SweepCase {
  const char* name;
  double startPeriod, endPeriod, noise;
  std::uint64_t seed;
  bool accepted;
};

TEST(DecodeTrack2, FollowsTheJudgingOfEveryAttempt) {
  const std::vector<SweepCase> cases = {
      {"clean", 30, 30, 0, 1, true},
      {"error then an error-free attempt in the same pass", 40, 40 / 1.2, 400, 266, true},
      {"no attempt accepted: the last framed text", 12, 10, 800, 1, false},
      {"no attempt accepted, slow swipe", 40, 40 / 1.2, 800, 2, false},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    SwipeParams p = Period(c.startPeriod, c.endPeriod);
    p.noise = c.noise;
    p.seed = c.seed;
    const auto bytes = Swipe(kCard, p);
    CaptureSink sink;
    Track2Decoder d(&sink);
    Track2Decoder tracer;
    const std::vector<swipetest::Attempt> attempts = swipetest::TraceAttempts(tracer, bytes);
    const swipetest::SweepChoice choice = swipetest::ChooseResult(attempts, true);
    ASSERT_EQ(choice.accepted, c.accepted) << "the fixture no longer shows this case";

    EXPECT_EQ(Decode(d, bytes), choice.result);
    EXPECT_EQ(d.LastStats().accepted, c.accepted);
    ASSERT_EQ(sink.lines.size(), choice.linesWritten);
    for (std::size_t i = 0; i < sink.lines.size(); ++i) {
      EXPECT_EQ(sink.lines[i], "Temp decoded: " + attempts[i].text) << i;
    }
    if (!c.accepted) {
      EXPECT_EQ(sink.lines.size(), attempts.size());
      EXPECT_EQ("Temp decoded: " + choice.result, sink.lines.back());
    }
  }
}

// Peak lists that look like noise (most intervals unrelated to the one before) are read for
// all six windows in one pass; the lines, the result and the stop must be those of the attempts
// traced one window at a time. A backward swipe after a burst of loud noise frames from the
// reversed text although most of its pulses are noise; the noisy swipe only ever frames
// misreads.
TEST(DecodeTrack2, NoiseLikeListsGiveTheSameAttempts) {
  const struct {
    const char* name;
    std::uint64_t seed;
    bool burst;
    bool accepted;
    int stopPass;  // where the sweep stops, when accepted
  } cases[] = {
      {"accepted at the first attempt of the first pass", 1, true, true, 0},
      {"errors in the first pass, accepted in the second", 3, true, true, 1},
      {"no attempt accepted: the last framed text", 3, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bytes;
    if (c.burst) {
      SwipeParams p = Period(25, 22);
      p.backward = true;
      p.leadingSilence = 500;
      p.seed = c.seed;
      std::vector<std::int16_t> samples(200, 0);
      const auto noise = swipe::SynthesizeNoise(8000, 8000, 0, c.seed);
      const auto card = swipe::SynthesizeSwipe(kCard, p);
      samples.insert(samples.end(), noise.begin(), noise.end());
      samples.insert(samples.end(), card.begin(), card.end());
      bytes = swipe::ToBytes(samples);
    } else {
      SwipeParams p = Period(40);
      p.noise = 2000;
      p.seed = c.seed;
      bytes = Swipe(kCard, p);
    }
    Track2Decoder tracer;
    const std::vector<swipetest::Attempt> attempts = swipetest::TraceAttempts(tracer, bytes);
    const swipetest::SweepChoice choice = swipetest::ChooseResult(attempts, true);
    ASSERT_EQ(choice.accepted, c.accepted) << "the fixture no longer shows this case";
    ASSERT_FALSE(choice.result.empty()) << "the fixture no longer frames a long text";
    if (c.accepted) {
      ASSERT_EQ(attempts[choice.linesWritten - 1].pass, c.stopPass) << "the fixture stops elsewhere";
    }

    CaptureSink sink;
    Track2Decoder d(&sink);
    EXPECT_EQ(Decode(d, bytes), choice.result);
    EXPECT_EQ(d.LastStats().accepted, c.accepted);
    EXPECT_EQ(d.LastStats().passes, c.accepted ? c.stopPass + 1 : Track2Decoder::kPasses);
    EXPECT_EQ(d.LastStats().attemptsFramed, static_cast<int>(sink.lines.size()));
    ASSERT_EQ(sink.lines.size(), choice.linesWritten);
    for (std::size_t i = 0; i < sink.lines.size(); ++i) {
      EXPECT_EQ(sink.lines[i], "Temp decoded: " + attempts[i].text) << i;
    }
  }
}

TEST(DecodeTrack2, AnErrorKeepsTheRestOfItsPassFromBeingAccepted) {
  SwipeParams p = Period(40, 40 / 1.2);
  p.noise = 400;
  p.seed = 266;
  const auto bytes = Swipe(kCard, p);
  Track2Decoder tracer;
  const auto attempts = swipetest::TraceAttempts(tracer, bytes);
  // Fixture check: the first pass that frames has an attempt with an error, followed by one
  // that passes every check with the whole card.
  ASSERT_FALSE(attempts.empty());
  const int firstPass = attempts[0].pass;
  std::size_t clean = 0;
  bool errorBefore = false;
  for (std::size_t i = 0; i < attempts.size() && attempts[i].pass == firstPass; ++i) {
    const auto& a = attempts[i];
    const bool error = a.parityError || a.lrcError || !a.endedAtSentinel;
    if (error) errorBefore = true;
    if (!error && errorBefore && a.text == kCard) {
      clean = i;
      break;
    }
  }
  ASSERT_GT(clean, 0u) << "the fixture no longer shows an error before a clean attempt";

  CaptureSink sink;
  Track2Decoder d(&sink);
  EXPECT_EQ(Decode(d, bytes), kCard);
  EXPECT_GT(d.LastStats().passes, firstPass + 1) << "accepted within the pass that had an error";
  EXPECT_GT(sink.lines.size(), clean + 1);
}

// A frame that did not end at an end sentinel on a character boundary is an error. In these
// swipes (30 samples per bit, mild noise) a lost bit near the end leaves a misaligned "11111":
// the characters before it pass parity, and accepting them would return a wrong card number as
// a clean read. The fixture check shows that judging by parity and LRC alone accepts it.
TEST(DecodeTrack2, AFrameCutShortIsNotAnErrorFreeRead) {
  const std::string card = ";4111111111111111=2512101?";
  const std::string wrong = ";4111111111111111=2512100";
  const struct {
    double noise;
    double pulseWidth;
    std::uint64_t seed;
    bool laterAttemptReadsTheCard;
  } cases[] = {
      {300, 0.20, 12968, true},
      {400, 0.30, 174, false},  // nothing passes every check: a fallback text, not the wrong card
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    SwipeParams p = Period(30);
    p.noise = c.noise;
    p.pulseWidth = c.pulseWidth;
    p.seed = c.seed;
    const auto bytes = Swipe(card, p);

    Track2Decoder tracer;
    const auto attempts = swipetest::TraceAttempts(tracer, bytes);
    const auto lenient = swipetest::ChooseResult(attempts, false);
    ASSERT_TRUE(lenient.accepted);
    ASSERT_EQ(lenient.result, wrong) << "the fixture no longer reproduces the cut-short frame";

    CaptureSink sink;
    Track2Decoder d(&sink);
    const std::string got = Decode(d, bytes);
    EXPECT_NE(got, wrong);
    if (c.laterAttemptReadsTheCard) {
      EXPECT_EQ(got, card);
      EXPECT_TRUE(d.LastStats().accepted);
    }
    // The cut-short frame is still written out as an attempt.
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "Temp decoded: " + wrong), sink.lines.end());
  }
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
