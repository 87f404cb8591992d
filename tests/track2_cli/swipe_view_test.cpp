// What `track2 plot` draws, gathered from the decoder's stages: checked against the decoder's
// own result for the same samples and against the bits the synthesizer put on the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "swipe_synth.h"
#include "swipe_view.h"
#include "track2_decoder.h"
#include "track2_stages.h"

namespace {

using track2cli::SwipeView;

const std::string kCard = ";5413330089020011=2512101123456789?";

class QuietSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char*) override {}
};

std::string Decode(const std::vector<std::int16_t>& samples) {
  QuietSink sink;
  swipe::Track2Decoder decoder(&sink);
  std::vector<unsigned char> bytes = swipe::ToBytes(samples);
  return decoder.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

SwipeView Gather(const std::vector<std::int16_t>& samples, int pass = -1, int window = 0) {
  SwipeView view;
  std::string error;
  EXPECT_TRUE(track2cli::GatherSwipeView(samples, pass, window, view, error)) << error;
  return view;
}

// The peak list of one pass, straight from the driver's pass.
std::vector<swipe::PeakRecord> PassPulses(const std::vector<std::int16_t>& samples, int pass,
                                          swipe::PeakThresholds* thresholds = nullptr) {
  QuietSink sink;
  swipe::Track2Stages stages(&sink);
  std::vector<unsigned char> bytes = swipe::ToBytes(samples);
  std::fill(bytes.begin(), bytes.begin() + swipe::Track2Stages::kZeroedBytes, 0);
  stages.RunPass(bytes.data(), static_cast<std::int32_t>(bytes.size()), pass);
  if (thresholds) *thresholds = stages.LastThresholds();
  return stages.PeakList();
}

// The five bits a character was read from, in reading order, with a repaired bit flipped back.
std::string CharacterBitsOf(const SwipeView& view, const track2cli::ViewCharacter& c) {
  std::string bits;
  const int step = c.lastBit >= c.firstBit ? 1 : -1;
  for (int b = c.firstBit;; b += step) {
    const track2cli::ViewBit& bit = view.bits[static_cast<std::size_t>(b)];
    bits += bit.repaired ? (bit.value == '0' ? '1' : '0') : bit.value;
    if (b == c.lastBit) break;
  }
  return bits;
}

// Every character sits on the bits the card holds for it, and the LRC character follows.
void ExpectCharactersOnTheirBits(const SwipeView& view, const std::string& text) {
  ASSERT_TRUE(view.framed);
  ASSERT_EQ(view.characters.size(), text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto& c = view.characters[i];
    EXPECT_FALSE(c.lrc);
    EXPECT_EQ(c.value, text[i]) << "character " << i;
    EXPECT_EQ(CharacterBitsOf(view, c), swipe::CharacterBits(text[i])) << "character " << i;
  }
  const auto& lrc = view.characters.back();
  EXPECT_TRUE(lrc.lrc);
  EXPECT_EQ(lrc.value, swipe::LrcCharacter(text));
  EXPECT_EQ(CharacterBitsOf(view, lrc), swipe::CharacterBits(swipe::LrcCharacter(text)));
}

TEST(SwipeView, CleanSwipesShowTheDecodersResultOnTheCardsBits) {
  struct Case {
    const char* name;
    bool backward;
    double endPeriod;
  };
  for (const Case& c : {Case{"forward", false, 20}, Case{"backward, slowing", true, 30}}) {
    SCOPED_TRACE(c.name);
    swipe::SwipeParams p;
    p.backward = c.backward;
    p.endPeriod = c.endPeriod;
    const auto samples = swipe::SynthesizeSwipe(kCard, p);
    const SwipeView view = Gather(samples);

    EXPECT_EQ(view.result, Decode(samples));
    EXPECT_EQ(view.result, kCard);
    EXPECT_TRUE(view.chosen);
    EXPECT_TRUE(view.stats.accepted);
    EXPECT_EQ(view.pass, view.stats.resultPass);
    EXPECT_EQ(view.window, view.stats.resultWindow);
    EXPECT_EQ(view.text, kCard);
    EXPECT_EQ(view.reversed, c.backward);
    EXPECT_TRUE(view.endedAtSentinel);
    EXPECT_TRUE(view.lrcChecked);
    EXPECT_TRUE(view.parityErrors.empty());
    EXPECT_TRUE(view.lrcErrors.empty());

    swipe::PeakThresholds thresholds;
    const auto pulses = PassPulses(samples, view.pass, &thresholds);
    ASSERT_EQ(view.pulses.size(), pulses.size());
    for (std::size_t i = 0; i < pulses.size(); ++i) EXPECT_EQ(view.pulses[i].position, pulses[i].position);
    EXPECT_EQ(view.thresholds.upper, thresholds.upper);
    EXPECT_EQ(view.thresholds.lower, thresholds.lower);
    EXPECT_EQ(view.thresholds.baseline, thresholds.baseline);

    // One bit per record at most, in time order, each at a pulse of the list.
    ASSERT_FALSE(view.bits.empty());
    for (std::size_t b = 1; b < view.bits.size(); ++b) EXPECT_GT(view.bits[b].pulse, view.bits[b - 1].pulse);
    EXPECT_LT(view.bits.back().pulse, static_cast<int>(view.pulses.size()));
    // The bit period learned follows the swipe: near the synthesized one at both ends (the
    // synthesizer's start period is that of the first bit recorded, either way).
    EXPECT_NEAR(view.bits[10].period, 20, 2);
    EXPECT_NEAR(view.bits[view.bits.size() - 10].period, c.endPeriod, c.endPeriod * 0.1);
    ExpectCharactersOnTheirBits(view, kCard);
    EXPECT_TRUE(std::none_of(view.bits.begin(), view.bits.end(), [](const auto& b) { return b.repaired; }));
  }
}

// Pulses of alternating polarity at the flux reversals of `bits` (card order).
std::vector<std::int16_t> RenderBits(const std::string& bits) {
  swipe::SwipeParams p;
  const auto reversals = swipe::FluxReversals(bits, p);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(reversals.back().time) + 4000, 0);
  int sign = 1;
  for (const auto& r : reversals) {
    const auto at = static_cast<std::size_t>(r.time);
    samples[at - 1] = static_cast<std::int16_t>(sign * 4000);
    samples[at] = static_cast<std::int16_t>(sign * 8000);
    samples[at + 1] = static_cast<std::int16_t>(sign * 4000);
    sign = -sign;
  }
  return samples;
}

// The card's bits with data bit `bit` of each character in `characters` flipped.
std::string FlippedBits(const std::vector<int>& characters, int bit) {
  std::string bits = swipe::Track2Bits(kCard, 25, 25);
  const std::size_t start = bits.find("11010");
  for (int c : characters) {
    const std::size_t flipped = start + 5 * static_cast<std::size_t>(c) + static_cast<std::size_t>(bit);
    bits[flipped] = bits[flipped] == '0' ? '1' : '0';
  }
  return bits;
}

TEST(SwipeView, AFlippedBitIsShownFailingParityAndRepaired) {
  const auto samples = RenderBits(FlippedBits({3}, 1));  // character 3, data bit 1
  // The sweep accepts no attempt with errors; the second reading reads the card, repairing the
  // same bit, and is what the picture shows.
  const SwipeView second = Gather(samples);
  EXPECT_EQ(second.result, Decode(samples));
  EXPECT_EQ(second.result, kCard) << "the repair gives the card back";
  EXPECT_FALSE(second.stats.accepted) << "an attempt with errors is never accepted";
  EXPECT_TRUE(second.secondRead);
  EXPECT_TRUE(second.showingSecond);
  ExpectCharactersOnTheirBits(second, kCard);
  EXPECT_TRUE(second.characters[3].repaired);
  EXPECT_EQ(std::count_if(second.bits.begin(), second.bits.end(), [](const auto& b) { return b.repaired; }), 1);
  EXPECT_TRUE(second.bits[static_cast<std::size_t>(second.characters[3].firstBit + 1)].repaired);

  // The sweep's attempt, asked for: the character failing parity and the bit it repaired.
  const SwipeView view = Gather(samples, second.stats.resultPass, second.stats.resultWindow);
  EXPECT_TRUE(view.chosen);
  EXPECT_FALSE(view.showingSecond);
  EXPECT_EQ(view.text, kCard);
  EXPECT_EQ(view.parityErrors, std::vector<int>{3});
  EXPECT_EQ(view.lrcErrors, std::vector<int>{1});
  const auto repaired = std::count_if(view.bits.begin(), view.bits.end(), [](const auto& b) { return b.repaired; });
  EXPECT_EQ(repaired, 1);
  ASSERT_GT(view.characters.size(), 3u);
  EXPECT_TRUE(view.characters[3].parityFailed);
  EXPECT_TRUE(view.characters[3].repaired);
  EXPECT_FALSE(view.characters[2].parityFailed || view.characters[2].repaired);
  // The bit shown as repaired is the one flipped on the card, read as it was recorded.
  const auto& c3 = view.characters[3];
  EXPECT_EQ(view.bits[static_cast<std::size_t>(c3.firstBit + 1)].repaired, true);
  ExpectCharactersOnTheirBits(view, kCard);
}

TEST(SwipeView, AFailureShowsTheAttemptTheTextCameFrom) {
  // Two characters wrong on the card: nothing can check it, the sweep's last framed text stands.
  const auto samples = RenderBits(FlippedBits({3, 7}, 2));
  const SwipeView view = Gather(samples);
  ASSERT_FALSE(view.result.empty());
  EXPECT_NE(view.result, kCard);
  EXPECT_EQ(view.result, Decode(samples));
  EXPECT_TRUE(view.chosen);
  EXPECT_FALSE(view.stats.accepted);
  EXPECT_TRUE(view.secondRan);
  EXPECT_FALSE(view.secondRead);
  EXPECT_FALSE(view.showingSecond);
  EXPECT_FALSE(view.secondFailure.empty()) << "why the second reading read nothing";
  EXPECT_EQ(view.text, view.result);
  EXPECT_EQ(view.parityErrors, (std::vector<int>{3, 7}));
  for (std::size_t i = 0; i < view.characters.size(); ++i) {
    const bool listed = std::count(view.parityErrors.begin(), view.parityErrors.end(), static_cast<int>(i)) > 0;
    EXPECT_EQ(view.characters[i].parityFailed, listed) << "character " << i;
  }
  EXPECT_EQ(view.pulses.size(), PassPulses(samples, view.pass).size());
}

TEST(SwipeView, TheSecondReadingShownWhereItReadWhatTheSweepDidNot) {
  swipe::SwipeParams p;
  p.noise = 900;
  p.seed = 8;
  const std::string flipped = FlippedBits({5}, 0);
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    bool backward;
  } cases[] = {
      {"noisy", swipe::SynthesizeSwipe(kCard, p), false},
      {"a flipped bit, backward", RenderBits(std::string(flipped.rbegin(), flipped.rend())), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SwipeView view = Gather(c.samples);
    ASSERT_FALSE(view.stats.accepted) << "the sweep no longer fails this fixture";
    ASSERT_TRUE(view.secondRead);
    EXPECT_EQ(view.result, Decode(c.samples));
    EXPECT_EQ(view.result, kCard);
    EXPECT_TRUE(view.showingSecond);
    EXPECT_EQ(view.text, kCard);
    EXPECT_EQ(view.reversed, c.backward);
    // Each bit ends at one of its pulses, later than the bit before.
    for (std::size_t i = 1; i < view.pulses.size(); ++i) EXPECT_GT(view.pulses[i].position, view.pulses[i - 1].position);
    for (std::size_t b = 1; b < view.bits.size(); ++b) EXPECT_GT(view.bits[b].pulse, view.bits[b - 1].pulse);
    EXPECT_LT(view.bits.back().pulse, static_cast<int>(view.pulses.size()));
    EXPECT_NEAR(view.bits[view.bits.size() / 2].period, 20, 2) << "the clock's period is the swipe's";
    ExpectCharactersOnTheirBits(view, kCard);
  }
}

TEST(SwipeView, AnAttemptAskedForAndRecordingsWithNothingOnThem) {
  const auto samples = swipe::SynthesizeSwipe(kCard, swipe::SwipeParams{});
  SwipeView view = Gather(samples, 6, 3);
  EXPECT_EQ(view.pass, 6);
  EXPECT_EQ(view.window, 3);
  EXPECT_FALSE(view.chosen);
  EXPECT_EQ(view.result, kCard);
  EXPECT_DOUBLE_EQ(view.sensitivity, 0.65);
  EXPECT_EQ(view.pulses.size(), PassPulses(samples, 6).size());
  EXPECT_EQ(view.text, kCard);

  // Silence: every attempt ran, none framed; the first one is shown.
  view = Gather(std::vector<std::int16_t>(44100, 0));
  EXPECT_EQ(view.result, "");
  EXPECT_FALSE(view.chosen);
  EXPECT_EQ(view.stats.passes, 10);
  EXPECT_EQ(view.pass, 0);
  EXPECT_EQ(view.window, 7);
  EXPECT_TRUE(view.pulses.empty());
  EXPECT_TRUE(view.bits.empty());
  EXPECT_FALSE(view.framed);

  // Too short to be looked at.
  view = Gather(std::vector<std::int16_t>(149, 1000));
  EXPECT_FALSE(view.decoded);
  EXPECT_EQ(view.pass, -1);

  std::string error;
  EXPECT_FALSE(track2cli::GatherSwipeView(samples, 10, 7, view, error));
  EXPECT_NE(error.find("--pass"), std::string::npos);
  EXPECT_FALSE(track2cli::GatherSwipeView(samples, 0, 8, view, error));
  EXPECT_NE(error.find("--window"), std::string::npos);
}

}  // namespace
