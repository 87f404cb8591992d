/*
 * Measures how well the decoder reads model-made swipes over a grid of noise level, speed profile,
 * PW50, direction and reader Q. AccuracySwipe derives every setting of a swipe from its cell
 * indices and seed alone. ComputeAccuracyMap synthesizes each swipe once, decodes it twice with
 * one shared decoder, and counts each result into the cell's Outcomes. It also keeps every false
 * checked read with a command that remakes that swipe. Cells are filled in the nested order
 * AccuracyMap::Cell indexes, and PrintAccuracyMap reads them back as one table per noise level
 * plus totals.
 */
#include "accuracy.h"

#include <cstdint>
#include <string>
#include <vector>

#include "swipe_synth.h"
#include "track2_stages.h"

namespace track2cli {
namespace {

// Drops every diagnostic line, so the decoder prints nothing during the grid run.
class NullSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char*) override {}
};

// A card text of the usual shape: account number, separator, expiry, service code and
// discretionary data, between the sentinels.
std::string CardText(swipe::SynthRandom& random) {
  // AccuracySwipe seeds random from the seed index alone, so the seed-th swipe of every cell
  // carries the same card.
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random.Next() % 10);
    return s;
  };
  // 1 + 16 + 1 + 4 + 3 + 9 + 1 = 35 characters.
  return ";" + digits(16) + "=" + digits(4) + "101" + digits(9) + "?";
}

std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Gives names such as "SNR 20 dB, constant, PW50 0.2, Q 0.5, forward"; an SNR of 200 or more reads
// "no noise".
std::string CellName(const AccuracyMap& map, std::size_t n, std::size_t p, std::size_t w, int dir, std::size_t q) {
  char text[200];
  std::snprintf(text, sizeof text, "%s, %s, PW50 %.1f, Q %g, %s",
                map.snrs[n] >= 200 ? "no noise" : Format("SNR %.0f dB", map.snrs[n]).c_str(),
                map.profiles[p].Label().c_str(), map.pw50s[w], map.qs[q], dir ? "backward" : "forward");
  return text;
}

}  // namespace

std::string SynthCommand(const swipe::SwipeModel& m, const std::string& card, const std::string& output) {
  std::string c = "track2 synth --model --text '" + card + "'";
  // %.17g gives enough significant digits for each double to read back as the same value, so the
  // command remakes the swipe's settings exactly.
  auto add = [&](const char* option, double value) { c += std::string(" ") + option + " " + Format("%.17g", value); };
  add("--speed", m.speed);
  c += std::string(" --profile ") + swipe::SpeedProfileName(m.profile);
  add("--speed-ratio", m.speedRatio);
  add("--pw50", m.pw50);
  add("--amplitude", m.amplitude);
  add("--jitter", m.jitter);
  // The hesitation width is written only for the hesitation profile, and the shoulder options only
  // when there is a shoulder.
  if (m.profile == swipe::SpeedProfile::hesitation) add("--hesitation-width", m.hesitationWidth);
  if (m.shoulder > 0) {
    add("--shoulder", m.shoulder);
    add("--shoulder-samples", m.shoulderSamples);
    add("--shoulder-spread", m.shoulderSpread);
    if (m.shoulderEitherSide) c += " --shoulder-either-side";
  }
  add("--lowpass", m.lowpassHz);
  add("--q", m.q);
  add("--hum", m.humVolts);
  add("--hum-hz", m.humHz);
  add("--preamp-offset", m.preampOffset);
  add("--highpass", m.highpassHz);
  add("--dc", m.dcOffset);
  add("--snr", m.snrDb);
  add("--clip", m.clipLevel);
  add("--lead", m.leadSeconds);
  add("--trail", m.trailSeconds);
  c += " --rate " + std::to_string(m.sampleRate) + " --leading-zeros " + std::to_string(m.leadingZeros) +
       " --trailing-zeros " + std::to_string(m.trailingZeros);
  if (m.backward) c += " --backward";
  if (!m.firstPulsePositive) c += " --negative-first";
  c += " --seed " + std::to_string(m.seed) + " -o " + output;
  return c;
}

// Exactly one counter rises per call, tested in this order. An empty text is a no read whatever
// checked says, and an unchecked text counts as unchecked even when it equals the card.
void Outcomes::Count(const std::string& text, bool checked, const std::string& card) {
  if (text.empty()) {
    ++noRead;
  } else if (!checked) {
    ++unchecked;
  } else if (text == card) {
    ++correct;
  } else {
    ++falseChecked;
  }
}

Outcomes& Outcomes::operator+=(const Outcomes& o) {
  correct += o.correct;
  unchecked += o.unchecked;
  falseChecked += o.falseChecked;
  noRead += o.noRead;
  return *this;
}

// For example, the shouldered row of ratio 3.6 gives "fast end 3.6x, shoulders", and a hesitation
// row of width 0.06 gets "short " before its name and ratio. The constant profile ignores its
// ratio.
std::string ProfileRow::Label() const {
  if (profile == swipe::SpeedProfile::constant) return "constant";
  // A shouldered swipe is the fast end of the preset of that name: it accelerates.
  if (shouldered) return Format("fast end %gx, shoulders", ratio);
  const std::string label = std::string(swipe::SpeedProfileName(profile)) + Format(" %gx", ratio);
  return profile == swipe::SpeedProfile::hesitation && hesitationWidth < 0.3 ? "short " + label : label;
}

// Noise levels × rows × 2 directions × Q values × seeds. With 10 seeds the full grid gives 4 × 35
// × 2 × 4 × 10 = 11200 swipes and the quick grid 2 × 4 × 2 × 2 × 10 = 320.
int AccuracyMap::Swipes() const {
  return static_cast<int>(snrs.size() * Rows() * 2 * qs.size()) * options.seeds;
}

// Divides by seeds, not by the outcome total, because each half of a cell counts exactly one
// decode per seed.
double PercentCorrect(const AccuracyMap& map, const Outcomes& outcomes) {
  return 100.0 * outcomes.correct / map.options.seeds;
}

swipe::SwipeModel AccuracySwipe(const AccuracyMap& map, std::size_t snr, std::size_t profile, std::size_t pw50,
                                int direction, std::size_t q, int seed, std::string& card) {
  // Everything of the swipe from its cell and seed, so that any swipe can be made again alone.
  const std::uint64_t id = ((((static_cast<std::uint64_t>(snr) * 64 + profile) * 64 + pw50) * 2 +
                             static_cast<std::uint64_t>(direction)) * 64 + q) * 100003 + static_cast<std::uint64_t>(seed);
  // id is a mixed-radix index, distinct per swipe while the profile, PW50 and Q indices stay below
  // 64 and seed below 100003. Every field below takes its draws from this one stream in a fixed
  // order, so inserting a draw shifts every later field.
  swipe::SynthRandom random(id * 0x9E3779B97F4A7C15ull + 12345);
  swipe::SynthRandom cardRandom(static_cast<std::uint64_t>(seed) * 7919 + 17);
  card = CardText(cardRandom);

  const ProfileRow& row = map.profiles[profile];
  swipe::SwipeModel m;
  m.profile = row.profile;
  m.speedRatio = row.ratio;
  // The row's start speed scaled by 0.8 to 1.25.
  m.speed = row.startSpeed * (0.8 + 0.45 * random.Uniform());
  m.pw50 = map.pw50s[pw50];
  m.jitter = 0.02;
  m.amplitude = 2000 + 3000 * random.Uniform();  // at 10 inches per second
  m.lowpassHz = 4000 + 4000 * random.Uniform();  // ringing periods of 5.5 to 11 samples
  m.q = map.qs[q];
  m.highpassHz = 10 + 90 * random.Uniform();
  m.humHz = random.Uniform() < 0.5 ? 50 : 60;
  // WeakestPulse is given m as filled up to this line; the hum is at most 3 % of its result.
  m.humVolts = 0.03 * swipe::WeakestPulse(m) * random.Uniform();
  // An integer from -200 to 199.
  m.dcOffset = static_cast<int>(400 * random.Uniform()) - 200;
  m.snrDb = map.snrs[snr];
  m.backward = direction == 1;
  m.firstPulsePositive = random.Uniform() < 0.5;
  m.leadSeconds = 0.05 + 0.1 * random.Uniform();
  m.trailSeconds = 0.05 + 0.1 * random.Uniform();
  m.seed = random.Next();
  m.hesitationWidth = row.hesitationWidth;
  if (row.shouldered) {
    // Drawn after everything else, so that the other rows' swipes stay as they were.
    m.shoulder = 0.3 + 0.3 * random.Uniform();
    m.shoulderSamples = 4 + 4 * random.Uniform();
    m.shoulderSpread = 0.2 * random.Uniform();
    m.shoulderEitherSide = random.Uniform() < 0.5;
    // When shoulderEitherSide is set, && skips this draw. Otherwise half of the swipes get a
    // negative shoulderSamples.
    if (!m.shoulderEitherSide && random.Uniform() < 0.5) m.shoulderSamples = -m.shoulderSamples;
    m.trailingZeros = 30;
  }
  return m;
}

AccuracyMap ComputeAccuracyMap(const AccuracyOptions& options, const std::function<void(int, int)>& progress) {
  using swipe::SpeedProfile;
  AccuracyMap map;
  map.options = options;
  if (options.quick) {
    // ProfileRow fields in order: profile, ratio and start speed in inches per second, then
    // optionally hesitation width and shouldered.
    map.profiles = {{SpeedProfile::constant, 1, 10}, {SpeedProfile::accelerating, 4, 4.2}};
    map.pw50s = {0.2, 0.8};
    map.qs = {0.5, 3};
    map.snrs = {200, 20};
  } else {
    map.profiles = {{SpeedProfile::constant, 1, 10},
                    {SpeedProfile::accelerating, 2, 6},
                    {SpeedProfile::accelerating, 4, 4.2},
                    {SpeedProfile::decelerating, 4, 16.8},
                    {SpeedProfile::hesitation, 3, 12},
                    // A swipe ending at a third of its starting bit period (115 to 32 samples)
                    // with shouldered pulses; a hesitation to 40 % of the speed for about 16 ms.
                    {SpeedProfile::accelerating, 3.6, 5.1, 0.3, true},
                    {SpeedProfile::hesitation, 2.5, 12, 0.06, false}};
    map.pw50s = {0.2, 0.4, 0.6, 0.8, 1.0};
    map.qs = {0.5, 1, 2, 3};
    map.snrs = {200, 30, 20, 14};
  }

  NullSink sink;
  // One decoder serves every swipe, and its reading mode is set before each decode.
  swipe::Track2Stages decoder(&sink);
  const int total = map.Swipes();
  int done = 0;
  for (std::size_t n = 0; n < map.snrs.size(); ++n) {
    // The n, p, w, dir, q loop order fills cells[n][p * pw50s.size() + w][dir * qs.size() + q],
    // the layout Cell reads. Each reference from emplace_back is used only until the next
    // emplace_back on the same vector, which may reallocate.
    auto& table = map.cells.emplace_back();
    for (std::size_t p = 0; p < map.profiles.size(); ++p) {
      for (std::size_t w = 0; w < map.pw50s.size(); ++w) {
        auto& row = table.emplace_back();
        for (int dir = 0; dir < 2; ++dir) {
          for (std::size_t q = 0; q < map.qs.size(); ++q) {
            AccuracyCell& cell = row.emplace_back();
            for (int seed = 0; seed < options.seeds; ++seed) {
              std::string card;
              const swipe::SwipeModel m = AccuracySwipe(map, n, p, w, dir, q, seed, card);
              const std::vector<unsigned char> bytes = swipe::ToBytes(swipe::SynthesizeModelSwipe(card, m));
              // The decoder writes into the buffer it reads: each reading gets its own copy.
              for (bool second : {false, true}) {
                std::vector<unsigned char> buffer = bytes;
                decoder.SetSecondReading(second);
                const std::string text =
                    decoder.DecodeTrack2(buffer.data(), static_cast<std::int32_t>(buffer.size()));
                const bool checked = decoder.LastResultChecked();
                (second ? cell.second : cell.sweep).Count(text, checked, card);
                if (checked && !text.empty() && text != card) {
                  map.falseReads.push_back(
                      FalseRead{CellName(map, n, p, w, dir, q), second, card, text, SynthCommand(m, card, "swipe.wav")});
                }
              }
              ++done;
              // done counts swipes, not decodes, so it ends at total = Swipes().
              if (progress) progress(done, total);
            }
          }
        }
      }
    }
  }
  return map;
}

int PrintAccuracyMap(const AccuracyMap& map, std::FILE* out) {
  const int seeds = map.options.seeds;
  std::fprintf(out, "Accuracy map over the swipe model: %d swipes per cell, %d swipes, each decoded by the sweep "
                    "alone and with the second reading\n",
               seeds, map.Swipes());
  std::fprintf(out, "cell = %% read correctly (a checked text that is the card): sweep alone / with the second "
                    "reading\n");
  std::fprintf(out, "rows: speed profile and PW50 (bits); columns: direction and the reader's low-pass Q\n");

  Outcomes sweepTotal;
  Outcomes secondTotal;
  Outcomes goalSweep;   // PW50 up to 0.8, Q up to 2, SNR 20 dB or better
  Outcomes goalSecond;
  std::vector<std::string> falseCells;
  for (std::size_t n = 0; n < map.snrs.size(); ++n) {
    std::fprintf(out, "\n%s\n", map.snrs[n] >= 200 ? "no noise" : Format("SNR %.0f dB", map.snrs[n]).c_str());
    std::fprintf(out, "%-18s %4s |", "profile", "PW50");
    for (int dir = 0; dir < 2; ++dir) {
      for (double q : map.qs) std::fprintf(out, " %s Q%-7g", dir ? "B" : "F", q);
      std::fprintf(out, " |");
    }
    std::fprintf(out, "\n");
    for (std::size_t p = 0; p < map.profiles.size(); ++p) {
      for (std::size_t w = 0; w < map.pw50s.size(); ++w) {
        std::fprintf(out, "%-18s %4.1f |", map.profiles[p].Label().c_str(), map.pw50s[w]);
        for (int dir = 0; dir < 2; ++dir) {
          for (std::size_t q = 0; q < map.qs.size(); ++q) {
            const AccuracyCell& cell = map.Cell(n, p, w, dir, q);
            // Each entry is printed as sweep / second, percents of the cell's seeds.
            std::fprintf(out, " %3.0f/%-6.0f", PercentCorrect(map, cell.sweep), PercentCorrect(map, cell.second));
            sweepTotal += cell.sweep;
            secondTotal += cell.second;
            if (map.pw50s[w] <= 0.8 && map.qs[q] <= 2 && map.snrs[n] >= 20) {
              goalSweep += cell.sweep;
              goalSecond += cell.second;
            }
            if (cell.sweep.falseChecked + cell.second.falseChecked > 0) {
              falseCells.push_back(CellName(map, n, p, w, dir, q) + ": sweep " + std::to_string(cell.sweep.falseChecked) +
                                   ", with the second reading " + std::to_string(cell.second.falseChecked));
            }
          }
          std::fprintf(out, " |");
        }
        std::fprintf(out, "\n");
      }
    }
  }
  std::fprintf(out, "\nfalse checked reads (a checked text that is not the card), by cell:%s\n",
               falseCells.empty() ? " none" : "");
  for (const std::string& c : falseCells) std::fprintf(out, "  %s\n", c.c_str());
  if (!map.falseReads.empty()) std::fprintf(out, "each of them, and the command that makes the swipe again:\n");
  for (const FalseRead& f : map.falseReads) {
    std::fprintf(out, "  %s, %s: card %s, read %s\n    %s\n", f.cell.c_str(),
                 f.second ? "with the second reading" : "sweep alone", f.card.c_str(), f.text.c_str(), f.command.c_str());
  }
  // Unlike the cell percents, these totals divide by all decodes counted, and print 0 when there
  // are none.
  auto line = [&](const char* what, const Outcomes& o) {
    const int all = o.correct + o.unchecked + o.falseChecked + o.noRead;
    std::fprintf(out, "%-24s %6d decodes: %6d correct (%.2f %%), %5d unchecked texts, %4d false checked reads, %5d no reads\n",
                 what, all, o.correct, all > 0 ? 100.0 * o.correct / all : 0.0, o.unchecked, o.falseChecked, o.noRead);
  };
  std::fprintf(out, "\nall cells\n");
  line("sweep alone", sweepTotal);
  line("with the second reading", secondTotal);
  std::fprintf(out, "PW50 up to 0.8 bit, Q up to 2, SNR 20 dB or better (every profile, both directions)\n");
  line("sweep alone", goalSweep);
  line("with the second reading", goalSecond);
  // The sweep-alone false checked reads are printed above but not counted in the return value.
  return secondTotal.falseChecked;
}

}  // namespace track2cli
