// The decoder's stages on small hand-made inputs whose results are worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "swipe_synth.h"
#include "track2_frame.h"
#include "track2_stages.h"

namespace {

using swipe::PeakRecord;
using swipe::Track2Stages;

// Packs each sample as a 16-bit little-endian two's-complement value, low byte first, in the form
// FindPeaks reads two bytes at a time. For example, -600 becomes 0xFDA8 and is pushed as 0xA8,
// then 0xFD.
std::vector<unsigned char> Bytes(const std::vector<int>& samples) {
  std::vector<unsigned char> b;
  for (int s : samples) {
    // Masking to 16 bits keeps negative samples in two's complement; a value outside the 16-bit
    // range would wrap rather than fail.
    const auto u = static_cast<unsigned>(s) & 0xFFFF;
    b.push_back(static_cast<unsigned char>(u & 0xFF));
    b.push_back(static_cast<unsigned char>(u >> 8));
  }
  return b;
}

// 40 quiet samples, then `pulses` placed at the given sample indices.
std::vector<int> Signal(std::initializer_list<std::pair<int, std::vector<int>>> pulses, int length = 120) {
  // Every sample that no pulse covers stays 0. Each pulse's values are written from its start
  // index onward, so a later pulse overwrites an earlier one where they overlap.
  std::vector<int> s(static_cast<std::size_t>(length), 0);
  for (const auto& [at, values] : pulses) {
    for (std::size_t i = 0; i < values.size(); ++i) s[static_cast<std::size_t>(at) + i] = values[i];
  }
  return s;
}

// Renders a list as "{position,amplitude,interval} " groups so that EXPECT_EQ compares whole lists
// and prints both sides readably; an empty list gives an empty string.
std::string Describe(const std::vector<PeakRecord>& list) {
  std::string s;
  for (const PeakRecord& r : list) {
    s += "{" + std::to_string(r.position) + "," + std::to_string(r.amplitude) + "," +
         std::to_string(r.interval) + "} ";
  }
  return s;
}

// --- FindPeaks ------------------------------------------------------------------------------

struct PeakCase {
  const char* name;
  // Passed to SetSensitivityFraction before the run; it scales how far the thresholds widen after
  // each recorded pulse.
  double fraction;
  std::vector<int> samples;
  std::vector<PeakRecord> expected;
};

TEST(FindPeaks, HandWorkedSignals) {
  const std::vector<int> negative = {-300, -900, -600, -100};  // recorded at -600, index 42
  // For the falling-sample case, the trough at 40..43 is recorded at 42, and the crest 300, 900,
  // 600 is recorded at 62, the first sample after 900. The first record is dropped, leaving {62,
  // 600, 20}, whose interval is 62 - 42. In the quiet-band case, samples of magnitude up to 175
  // give no record.
  const std::vector<PeakCase> cases = {
      {"silence", 0.05, Signal({}), {}},
      {"within the quiet band", 0.05, Signal({{40, {174, -174, 175, -175, 174}}}), {}},
      {"a single pulse is dropped with its interval from the buffer start", 0.05,
       Signal({{40, {300, 900, 600, 100}}}), {}},
      {"recorded at the first falling sample", 0.05,
       Signal({{40, negative}, {60, {300, 900, 600, 100}}}), {{62, 600, 20}}},
      {"a lower second crest leaves the record where it was", 0.05,
       Signal({{40, negative}, {60, {300, 900, 600, 850, 100}}}), {{62, 600, 20}}},
      {"a higher second crest moves the record", 0.05,
       Signal({{40, negative}, {60, {300, 900, 600, 950, 800, 100}}}), {{63, 950, 21}}},
      {"a deeper second trough moves the record", 0.05,
       Signal({{40, {300, 900, 600, 100}}, {60, {-300, -900, -600, -950, -800, -100}}}), {{63, -950, 21}}},
      {"a widened threshold hides a later weaker pulse", 0.5,
       Signal({{40, {1200, 1000}}, {50, {-1200, -1000}}, {60, {450, 400}}, {70, {1200, 1000}}}),
       {{51, -1000, 10}, {71, 1000, 20}}},
      {"the same weaker pulse is found at a low sensitivity", 0.05,
       Signal({{40, {1200, 1000}}, {50, {-1200, -1000}}, {60, {450, 400}}, {70, {1200, 1000}}}),
       {{51, -1000, 10}, {61, 400, 10}, {71, 1000, 10}}},
      {"a weak pulse between strong ones is filtered out, its interval carried on", 0.5,
       Signal({{40, {3000, 2000}}, {50, {-400, -300}}, {60, {-3000, -2000}}, {70, {3000, 2000}}}),
       {{61, -2000, 20}, {71, 2000, 10}}},
      {"a pulse still open at the end of the buffer is kept", 0.05,
       Signal({{40, negative}, {60, {300, 900, 600, 950}}}, 64), {{63, 950, 21}}},
  };
  // One object serves all cases, so each FindPeaks call must leave only its own buffer's records
  // in PeakList; each case expects nothing carried over from the one before.
  Track2Stages d;
  for (const PeakCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> bytes = Bytes(c.samples);
    d.SetSensitivityFraction(c.fraction);
    // The count passed is in bytes, twice the number of samples.
    d.FindPeaks(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(Describe(d.PeakList()), Describe(c.expected));
  }
}

TEST(FindPeaks, ThresholdsWidenWithTheBaselineSubtractedTwiceAbove) {
  Track2Stages d;
  d.SetSensitivityFraction(0.5);
  // Baseline 20 (samples 25..34 at 70, samples 0..24 zero: 700 / 35).
  std::vector<int> s(120, 0);
  // Samples 35..39 are also 70 but lie past the 35 leading samples that are averaged, so the
  // baseline is 700 / 35 whatever they hold.
  for (int k = 25; k < 40; ++k) s[static_cast<std::size_t>(k)] = 70;
  s[50] = 1200, s[51] = 1020;    // Thi = (1020 - 20) * 0.5 - 20 = 480
  s[60] = -1200, s[61] = -980;   // Tlo = 20 - (20 + 980) * 0.5 = -480
  const auto bytes = Bytes(s);
  d.FindPeaks(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // The thresholds come from the recorded samples 1020 and -980, each the first sample after its
  // extreme, not from the extremes 1200 and -1200.
  EXPECT_EQ(d.LastThresholds().baseline, 20);
  EXPECT_EQ(d.LastThresholds().upper, 480);
  EXPECT_EQ(d.LastThresholds().lower, -480);
}

TEST(FindPeaks, AThresholdRaisedAboveTheCrestStopsTheRecordMoving) {
  // Baseline -49 (samples 25..34 at -174): the crest 1050 after 1080 raises Thi to
  // (1050 + 49) * 0.95 + 49 = 1093, above the crest. The higher sample after it is then no
  // longer beyond Thi and moves nothing; the pulse ends back inside the thresholds.
  std::vector<int> s(35, 0);
  for (int k = 25; k < 35; ++k) s[static_cast<std::size_t>(k)] = -174;
  // The appended samples start at index 35. The trough -600 at 36 is recorded at 37 as -500, and
  // the crest 1080 at 40 is recorded at 41 as 1050. The first record is dropped, leaving an
  // interval of 41 - 37 = 4.
  for (int v : {0, -600, -500, 0, 0, 1080, 1050, 1200, 0, 0}) s.push_back(v);
  Track2Stages d;
  d.SetSensitivityFraction(0.95);
  const auto bytes = Bytes(s);
  d.FindPeaks(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(Describe(d.PeakList()), Describe({{41, 1050, 4}}));
  EXPECT_EQ(d.LastThresholds().upper, 1093);
}

TEST(FindPeaks, BaselineIsTheTruncatedMeanOfTheQuietLeadingSamples) {
  struct Case {
    const char* name;
    std::vector<int> first;  // samples 25, 26, ...; the rest of 25..34 repeat the last value
    int baseline;
  };
  const std::vector<Case> cases = {
      {"negative mean truncates toward zero", {-100}, -28},   // -1000 / 35
      {"loud sample 25 gives no baseline", {200}, 0},
      {"stops at the first sample at -175", {100, 100, 100, 100, 100, -175}, 16},  // 500 / 30
      {"largest quiet value", {174}, 49},                     // 1740 / 35
  };
  Track2Stages d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> s(60, 0);
    for (int k = 25; k <= 34; ++k) {
      const std::size_t i = static_cast<std::size_t>(k - 25);
      // Samples 25..34 take the case's values in turn and then repeat the last one, so {-100}
      // fills all ten with -100, a sum of -1000.
      s[static_cast<std::size_t>(k)] = i < c.first.size() ? c.first[i] : c.first.back();
    }
    const auto bytes = Bytes(s);
    d.FindPeaks(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(d.LastThresholds().baseline, c.baseline);
    // The upper threshold reported here is its starting width of 175 plus the baseline.
    EXPECT_EQ(d.LastThresholds().upper, 175 + c.baseline);
  }
}

TEST(FindPeaks, OddByteCountIgnoresTheLastByteAndShortBuffersAreSafe) {
  Track2Stages d;
  auto bytes = Bytes(Signal({{40, {300, 900, 600, 100}}, {60, {-300, -900, -600, -100}}}));
  // The stray byte is half a sample. The result must match the even-length buffer, where the crest
  // is recorded at 42 and the trough at 62 as -600, and the first record is dropped.
  bytes.resize(bytes.size() + 1, 0x7F);
  d.FindPeaks(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(Describe(d.PeakList()), Describe({{62, -600, 20}}));
  // Each count ends before the first pulse at sample 40 (byte 80). Reading must therefore stop at
  // the count even though the buffer is longer, and the list left by the previous call must not
  // survive.
  for (std::int32_t count : {0, 1, 2, 3, 69}) {
    d.FindPeaks(bytes.data(), count);
    EXPECT_TRUE(d.PeakList().empty()) << count;
  }
}

TEST(CapLeadingIntervals, ClampsTheFirstTwentyOnlyWhenMoreThanThirtyRecords) {
  // Records 0..9 hold intervals 500..509, records 10..19 hold 50..59, record 25 holds 900 and the
  // rest hold 40; each position equals its index.
  auto makeList = [](std::size_t n) {
    std::vector<PeakRecord> list;
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t interval = 40;
      if (i < 10) interval = 500 + static_cast<std::int32_t>(i);   // the gap before the swipe
      else if (i < 20) interval = 50 + static_cast<std::int32_t>(i % 10);  // largest: 59
      else if (i == 25) interval = 900;                             // beyond record 19: untouched
      list.push_back({static_cast<std::int32_t>(i), 1000, interval});
    }
    return list;
  };
  Track2Stages d;
  d.SetPeakList(makeList(30));
  d.CapLeadingIntervals();
  // With exactly 30 records nothing changes, checked against a freshly built list.
  EXPECT_EQ(Describe(d.PeakList()), Describe(makeList(30)));

  d.SetPeakList(makeList(31));
  d.CapLeadingIntervals();
  const auto& list = d.PeakList();
  // With 31 records, the leading intervals 500..509 come down to 59, the largest interval among
  // records 10..19, and those ten records stay as they were.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(list[i].interval, 59) << i;
  for (std::size_t i = 10; i < 20; ++i) EXPECT_EQ(list[i].interval, 50 + static_cast<int>(i % 10)) << i;
  EXPECT_EQ(list[25].interval, 900);
}

// --- ClassifyIntervals ----------------------------------------------------------------------

struct ClassifyCase {
  const char* name;
  int window;
  std::vector<int> intervals;
  std::vector<int> amplitudes;  // empty: alternating, starting positive
  // The expected bit text, one '0' or '1' per bit produced.
  const char* bits;
};

TEST(ClassifyIntervals, HandWorkedIntervalLists) {
  // For "two halves": records 0..2 give zeros, record 3 (50) leaves a half pending, record 4 (50)
  // completes it as a one, and record 5 gives a zero, so six records make five bits.
  const std::vector<ClassifyCase> cases = {
      {"two halves make a one whose slot gets the full period", 3, {100, 100, 100, 50, 50, 100}, {}, "00010"},
      {"equal intervals give one zero each, the first record included", 7,
       {80, 80, 80, 80, 80, 80, 80, 80, 80, 80}, {}, "0000000000"},
      {"a half at the last record only holds", 3, {100, 100, 100, 100, 50}, {}, "0000"},
      {"a misfit at the last record gives no bit", 3, {100, 100, 100, 100, 170}, {}, "0000"},
      {"a misfit at the first record moves the ring on", 2, {10, 100, 100, 100, 100}, {}, "000"},
      {"too long after a pulse of the same polarity: no bit", 3, {100, 100, 100, 250, 100, 100},
       {1, -1, 1, 1, -1, 1}, "00000"},
      {"too short, and the pair makes a whole period: half pending, no bit", 3,
       {100, 100, 100, 20, 80, 100, 100}, {}, "000000"},
      {"too short while a half is pending completes the one", 3, {100, 100, 100, 50, 20, 100}, {}, "00010"},
      {"learning re-reads a record after finding a half-period estimate", 3, {50, 100, 100}, {}, "00"},
      {"no records", 3, {}, {}, ""},
  };
  Track2Stages d;
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PeakRecord> list;
    std::int32_t position = 0;
    // Positions are running sums of the intervals, so each record's interval matches its gap to
    // the one before.
    for (std::size_t i = 0; i < c.intervals.size(); ++i) {
      position += c.intervals[i];
      // Given polarities are scaled by 1000; otherwise even records are positive and odd ones
      // negative.
      const int amplitude = c.amplitudes.empty() ? (i % 2 == 0 ? 1000 : -1000) : 1000 * c.amplitudes[i];
      list.push_back({position, amplitude, c.intervals[i]});
    }
    d.SetPeakList(list);
    // ClassifyIntervals returns C text, so STREQ compares contents.
    EXPECT_STREQ(d.ClassifyIntervals(c.window), c.bits);
  }
}

// Which record gave each bit, and the bit period the ring held there: two halves make one "1",
// given by the second half; a slower stretch moves the period along (window 2: the newest slot
// weighs twice the other).
TEST(ClassifyIntervals, EachBitKnowsItsRecordAndPeriod) {
  const struct {
    const char* name;
    int window;
    std::vector<int> intervals;
    const char* bits;
    std::vector<int> records;
    std::vector<double> periods;
  } cases[] = {
      {"two halves", 3, {100, 100, 100, 50, 50, 100}, "00010", {0, 1, 2, 4, 5}, {100, 100, 100, 100, 100}},
      {"slowing down", 2, {100, 100, 100, 120, 120, 120}, "000000", {0, 1, 2, 3, 4, 5},
       {100, 100, 100, 100, 340.0 / 3, 120}},
  };
  // In "slowing down", bit 3 still reports 100 because record 3's interval of 120 is not yet in
  // the ring. By bit 4 the ring holds 100 and 120; with the newest weighted twice, the period is
  // (2 * 120 + 100) / 3 = 340 / 3.
  Track2Stages d;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PeakRecord> list;
    std::int32_t position = 0;
    for (std::size_t i = 0; i < c.intervals.size(); ++i) {
      position += c.intervals[i];
      list.push_back({position, i % 2 == 0 ? 1000 : -1000, c.intervals[i]});
    }
    d.SetPeakList(list);
    // ASSERT ends the case on a wrong bit text, so the loop below never asks about bits that were
    // not produced.
    ASSERT_STREQ(d.ClassifyIntervals(c.window), c.bits);
    for (std::size_t b = 0; b < c.records.size(); ++b) {
      EXPECT_EQ(d.BitRecord(static_cast<int>(b)), c.records[b]) << b;
      // 340 / 3 has no exact double, hence the tolerance.
      EXPECT_NEAR(d.BitPeriod(static_cast<int>(b)), c.periods[b], 1e-4) << b;
    }
  }
}

TEST(ClassifyIntervals, StopsAtTheBitTextBound) {
  Track2Stages d;
  std::vector<PeakRecord> list;
  // 20000 equal intervals of 20 would give 20000 zeros, more than the bit text may hold.
  for (int i = 0; i < 20000; ++i) list.push_back({20 * (i + 1), i % 2 ? -1000 : 1000, 20});
  d.SetPeakList(list);
  const std::string bits = d.ClassifyIntervals(5);
  // The text is cut at exactly kMaxBits, and the cut adds no '1'.
  EXPECT_EQ(bits.size(), static_cast<std::size_t>(Track2Stages::kMaxBits));
  EXPECT_EQ(bits.find('1'), std::string::npos);
}

// --- FrameTrack2 and its checks -------------------------------------------------------------

std::string Chars(const std::string& text) {
  std::string bits;
  // Concatenates each character's five-bit pattern as CharacterBits gives it.
  for (char c : text) bits += swipe::CharacterBits(c);
  return bits;
}

std::string Reversed(const std::string& s) { return std::string(s.rbegin(), s.rend()); }

std::string Flip(std::string bits, std::size_t index) {
  // Toggles one bit on a copy, for building parity and LRC faults.
  bits[index] = bits[index] == '0' ? '1' : '0';
  return bits;
}

struct FrameCase {
  const char* name;
  std::string bits;
  std::string framed;
  // Indices of the characters failing parity, in frame order.
  std::vector<int> parity;
  // Wrong LRC columns 0..3, plus 5 when the LRC character's own parity bit is wrong.
  std::vector<int> lrc;
  // Whether the backward reading was used in this attempt.
  bool reversed;
  bool endedAtSentinel;
};

TEST(FrameTrack2, FramesChecksAndRepairs) {
  const std::string card = Chars(";1?");                 // 11010 10000 11111
  const std::string lrc = swipe::CharacterBits(swipe::LrcCharacter(";1?"));
  // The five zeros on either side stand for the quiet runs before and after the card's bits.
  const std::string clean = "00000" + card + lrc + "00000";
  // ";<7?": "00111" followed by "11100" holds "11111" off a character boundary.
  const std::string misaligned = Chars(";<7?");
  const std::string misalignedLrc = swipe::CharacterBits(swipe::LrcCharacter(";<7?"));
  const std::string card6 = Chars(";1234?");
  const std::string lrc6 = swipe::CharacterBits(swipe::LrcCharacter(";1234?"));
  // In the wrong-LRC case, flipping bit 0 of the LRC breaks column 0 and the LRC character's own
  // parity, giving {0, 5}. In the data-bit case, character 3 fails parity and column 2 disagrees,
  // which points the repair at bit 5 * 3 + 2.
  const std::vector<FrameCase> cases = {
      {"clean, LRC tested and dropped", clean, card, {}, {}, false, true},
      {"backward swipe frames on the second try", Reversed(clean), card, {}, {}, true, true},
      {"text beginning with 1 is read backwards at once", Reversed("0000" + card + lrc + "0001"), card, {}, {}, true, true},
      {"no start sentinel either way", "000001100100000", "", {}, {}, true, false},
      {"only ones", "11111", "", {}, {}, true, false},
      {"misaligned end sentinel passed over", "000" + misaligned + misalignedLrc + "000", misaligned, {}, {}, false, true},
      {"only a misaligned end sentinel: cut after it", "000" + Chars(";<7") + "0000",
       Chars(";<7").substr(0, 13), {}, {}, false, false},
      {"no end sentinel: runs to the end", "00" + Chars(";12") + "000", Chars(";12") + "000", {}, {}, false, false},
      {"fewer than 5 bits after the end sentinel: no LRC check", "0" + card + "000", card, {}, {}, false, true},
      {"wrong LRC character", "0" + card + Flip(lrc, 0) + "0", card, {}, {0, 5}, false, true},
      {"one flipped data bit is repaired", "00" + Flip(card6, 5 * 3 + 2) + lrc6 + "00", card6, {3}, {2}, false, true},
      {"one flipped parity bit is repaired", "00" + Flip(card6, 5 * 2 + 4) + lrc6 + "00", card6, {2}, {}, false, true},
      {"two bad characters are left alone", "00" + Flip(Flip(card6, 5 * 2 + 1), 5 * 3 + 1) + lrc6 + "00",
       Flip(Flip(card6, 5 * 2 + 1), 5 * 3 + 1), {2, 3}, {}, false, true},
  };
  Track2Stages d;
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a new attempt, since an attempt allows only one backward reading.
    d.BeginAttempt();
    EXPECT_EQ(std::string(d.FrameTrack2(c.bits.c_str())), c.framed);
    EXPECT_EQ(d.ParityErrors(), c.parity);
    EXPECT_EQ(d.LrcErrors(), c.lrc);
    EXPECT_EQ(d.ReversedOnce(), c.reversed);
    // Whether the frame ended at the end sentinel is checked only when a frame was found.
    if (!c.framed.empty()) {
      EXPECT_EQ(d.FrameEndedAtSentinel(), c.endedAtSentinel);
    }
  }
}

// Where the frame began in the text it framed, and which bit was flipped back.
TEST(FrameTrack2, TellsWhereTheFrameBeganAndWhatItRepaired) {
  const std::string card6 = Chars(";1234?");
  const std::string lrc6 = swipe::CharacterBits(swipe::LrcCharacter(";1234?"));
  const struct {
    const char* name;
    std::string bits;
    int start;
    int repaired;
  } cases[] = {
      {"clean", "00000" + card6 + lrc6 + "00", 5, -1},
      {"backward: counted in the reversed text", Reversed("000" + card6 + lrc6 + "0000000"), 3, -1},
      {"a data bit", "00" + Flip(card6, 5 * 3 + 2) + lrc6 + "00", 2, 17},
      {"a parity bit", "00" + Flip(card6, 5 * 2 + 4) + lrc6 + "00", 2, 14},
  };
  // For the backward case, the start is counted in the reversed text, which reads "000" + card6,
  // so it is 3. RepairedBit counts from the frame start, giving 17 = 5 * 3 + 2 and 14 = 5 * 2 + 4,
  // and -1 when nothing was repaired.
  Track2Stages d;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.BeginAttempt();
    EXPECT_EQ(std::string(d.FrameTrack2(c.bits.c_str())), card6);
    EXPECT_EQ(d.FrameStart(), c.start);
    EXPECT_EQ(d.RepairedBit(), c.repaired);
  }
}

TEST(FrameTrack2, ReadsBackwardsOnlyOncePerAttempt) {
  Track2Stages d;
  const std::string backward = Reversed("00000" + Chars(";1?") + "00000");
  d.BeginAttempt();
  EXPECT_STRNE(d.FrameTrack2(backward.c_str()), "");
  // The second call would need the backward reading again and finds it already used, so it returns
  // empty text.
  EXPECT_STREQ(d.FrameTrack2(backward.c_str()), "") << "the attempt has had its backward read";
  // A new attempt allows the backward reading once more.
  d.BeginAttempt();
  EXPECT_STRNE(d.FrameTrack2(backward.c_str()), "");
}

TEST(FrameTrack2, LongestTextsStayWithinTheBuffers) {
  Track2Stages d;
  // A frame that never ends, longer than any bit text: read up to the bound only.
  std::string bits = "0" + Chars(";");
  while (bits.size() < 20000) bits += Chars("1");
  d.BeginAttempt();
  // "1" is 10000, so the text after the start sentinel never holds the end sentinel.
  const std::string framed = d.FrameTrack2(bits.c_str());
  // The frame stops one short of kMaxBits.
  EXPECT_EQ(framed.size(), static_cast<std::size_t>(Track2Stages::kMaxBits - 1));
  EXPECT_FALSE(d.FrameEndedAtSentinel());
  const std::string text = d.BitsToCharacters(framed.c_str(), 5);
  // Only whole groups of five become characters.
  EXPECT_EQ(text.size(), framed.size() / 5);
}

// Track 2's frame, written once for both readings: the sentinels' bits, the card's characters
// and which bit the single-bit repair flips for each verdict of the LRC.
TEST(Track2Frame, SentinelsCharactersAndTheRepair) {
  namespace t2 = swipe::track2;
  EXPECT_STREQ(t2::kStartSentinel.bits, "11010");
  EXPECT_STREQ(t2::kEndSentinel.bits, "11111");
  // Covers all 16 four-bit values: each pattern must have odd parity and read back to its own
  // value.
  for (int v = 0; v < 16; ++v) {
    EXPECT_TRUE(t2::OddParity(t2::BitsOf(v).bits)) << v;
    EXPECT_EQ(t2::CharValue(t2::BitsOf(v).bits), v);
  }
  // Accepted text starts with ';' and ends with '?'. Below, a ':' inside, a missing sentinel, a
  // '?' inside and a lone ';' are each rejected.
  EXPECT_TRUE(t2::IsCardText(";4111=25?", 9));
  for (const char* text : {";41:1=25?", "41111=25?", ";4111=25", ";?4?", ";"}) {
    EXPECT_FALSE(t2::IsCardText(text, static_cast<int>(std::string(text).size()))) << text;
  }
  struct Case {
    int wrongColumns;
    bool lrcParity;
    int column;  // flipped in the one character that fails parity; -1: none
  };
  // wrongColumns acts as a mask of LRC columns. One set bit names its column (1 gives 0, 8 gives
  // 3), and 0 with lrcParity true points at the parity bit, column 4. Two set bits, or lrcParity
  // false, give -1.
  for (const Case& c : {Case{0, true, 4}, Case{1, true, 0}, Case{8, true, 3}, Case{3, true, -1}, Case{0, false, -1},
                        Case{2, false, -1}}) {
    EXPECT_EQ(t2::RepairedColumn(c.wrongColumns, c.lrcParity), c.column) << c.wrongColumns << " " << c.lrcParity;
  }
  // The LRC's columns: ";1?" has the values 11, 1, 15, whose LRC is 11 ^ 1 ^ 15 = 5.
  const std::string frame = std::string(t2::BitsOf(11).bits) + t2::BitsOf(1).bits + t2::BitsOf(15).bits;
  // Since 5 ^ 4 = 1, a stored LRC of 4 differs from the computed 5 in column 0 only, the mask 1.
  EXPECT_EQ(t2::LrcWrongColumns(frame.c_str(), 3, t2::BitsOf(5).bits), 0);
  EXPECT_EQ(t2::LrcWrongColumns(frame.c_str(), 3, t2::BitsOf(4).bits), 1);
}

TEST(CheckParityAndLrc, IncompleteCharactersAndOwnParity) {
  Track2Stages d;
  d.CheckParity((Chars(";1") + "1110").c_str());  // the 4 trailing bits are not a character
  EXPECT_TRUE(d.ParityErrors().empty());
  d.CheckParity((Chars(";") + "11000" + Chars("1") + "00000").c_str());
  // ";" passes, "11000" holds two ones (even), "1" passes and "00000" holds none, so indices 1 and
  // 3 fail.
  EXPECT_EQ(d.ParityErrors(), (std::vector<int>{1, 3}));

  d.CheckLrc((Chars(";1?") + "1").c_str());  // not a whole number of characters
  EXPECT_TRUE(d.LrcErrors().empty());
  const std::string lrc = swipe::CharacterBits(swipe::LrcCharacter(";1?"));
  d.CheckLrc((Chars(";1?") + lrc).c_str());
  EXPECT_TRUE(d.LrcErrors().empty());
  d.CheckLrc((Chars(";1?") + Flip(lrc, 4)).c_str());  // columns right, own parity wrong
  EXPECT_EQ(d.LrcErrors(), (std::vector<int>{5}));
  // Two flips leave the LRC's own parity right, so only columns 1 and 3 are reported.
  d.CheckLrc((Chars(";1?") + Flip(Flip(lrc, 1), 3)).c_str());
  EXPECT_EQ(d.LrcErrors(), (std::vector<int>{1, 3}));
}

// Each group's first four bits are its value, least significant first, and its character is '0'
// plus that value. For example, 11010 gives 1 + 2 + 8 = 11, which is ';'.
TEST(BitsToCharacters, GroupsOfFiveParityIgnored) {
  const struct {
    const char* bits;
    const char* text;
  } cases[] = {
      {"110101000011111", ";1?"},
      {"11010", ""},                    // 5 bits or fewer: nothing
      {"1101", ""},
      {"110101", ";"},                  // an incomplete last group is dropped
      {"0000100000101011111001111", "005?>"},   // parity bits ignored; 15 is "?", 14 is ">"
  };
  Track2Stages d;
  for (const auto& c : cases) EXPECT_STREQ(d.BitsToCharacters(c.bits, 5), c.text) << c.bits;
}

}  // namespace
