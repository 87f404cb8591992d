#include "accuracy.h"

#include <string>
#include <vector>

#include "swipe_synth.h"
#include "track2_stages.h"

namespace track2cli {
namespace {

class NullSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char*) override {}
};

// A card text of the usual shape: account number, separator, expiry, service code and
// discretionary data, between the sentinels.
std::string CardText(swipe::SynthRandom& random) {
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random.Next() % 10);
    return s;
  };
  return ";" + digits(16) + "=" + digits(4) + "101" + digits(9) + "?";
}

}  // namespace

int AccuracyMap::Decodes() const {
  return static_cast<int>(noiseLevels.size() * periods.size() * 2 * speedChanges.size()) * options.seeds;
}

double PercentRead(const AccuracyMap& map, const AccuracyCell& cell) {
  return 100.0 * cell.good / map.options.seeds;
}

AccuracyMap ComputeAccuracyMap(const AccuracyOptions& options, const std::function<void(int, int)>& progress) {
  AccuracyMap map;
  map.options = options;
  map.periods = options.quick ? std::vector<double>{8, 20, 80}
                              : std::vector<double>{8, 10, 12, 15, 20, 25, 30, 40, 50, 60, 80};
  map.speedChanges = options.quick ? std::vector<int>{-40, 0, 40} : std::vector<int>{-40, -20, 0, 20, 40};
  map.noiseLevels = options.quick ? std::vector<double>{0, 0.05} : std::vector<double>{0, 0.02, 0.05, 0.10, 0.20};
  map.amplitude = 8000;

  NullSink sink;
  swipe::Track2Stages decoder(&sink);  // the driver, with what it chose
  const int total = map.Decodes();
  int done = 0;
  for (double noise : map.noiseLevels) {
    auto& table = map.cells.emplace_back();
    for (double period : map.periods) {
      auto& row = table.emplace_back();
      for (int dir = 0; dir < 2; ++dir) {
        for (int change : map.speedChanges) {
          AccuracyCell& cell = row.emplace_back();
          for (int seed = 0; seed < options.seeds; ++seed) {
            swipe::SynthRandom cardRandom(static_cast<std::uint64_t>(seed) * 7919 + 17);
            const std::string text = CardText(cardRandom);
            swipe::SwipeParams p;
            p.startPeriod = period;
            p.endPeriod = period / (1 + change / 100.0);
            p.wobbleDepth = options.wobble;
            p.amplitude = map.amplitude;
            p.noise = noise * map.amplitude;
            p.backward = dir == 1;
            p.firstPulsePositive = seed % 2 == 0;
            p.seed = static_cast<std::uint64_t>(seed) * 1000003 + static_cast<std::uint64_t>(period * 10) +
                     static_cast<std::uint64_t>(change + 100) * 31;
            std::vector<unsigned char> bytes = swipe::ToBytes(swipe::SynthesizeSwipe(text, p));
            const std::string got =
                decoder.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
            if (got == text) {
              ++cell.good;
            } else if (!got.empty()) {
              ++cell.wrong;
              if (decoder.LastStats().accepted) ++cell.accepted;
            }
            ++done;
            if (progress) progress(done, total);
          }
        }
      }
    }
  }
  return map;
}

int PrintAccuracyMap(const AccuracyMap& map, std::FILE* out) {
  const AccuracyOptions& options = map.options;
  int wrongTotal = 0;
  int wrongAccepted = 0;

  std::fprintf(out, "Accuracy map: %d swipes per cell, pulse amplitude %.0f, wobble %.0f %%\n",
               options.seeds, map.amplitude, options.wobble * 100);
  std::fprintf(out, "cell = %% of swipes decoded to exactly their card; speed change = end speed "
                    "vs start speed along the card\n");
  for (std::size_t n = 0; n < map.noiseLevels.size(); ++n) {
    std::fprintf(out, "\nnoise RMS %.0f %% of pulse amplitude\n", map.noiseLevels[n] * 100);
    std::fprintf(out, "period |");
    for (int dir = 0; dir < 2; ++dir) {
      for (int change : map.speedChanges) std::fprintf(out, " %s%+4d%%", dir ? "B" : "F", change);
      std::fprintf(out, " |");
    }
    std::fprintf(out, "\n");
    std::vector<std::string> acceptedCells;
    int tableWrong = 0;
    int tableDecodes = 0;
    for (std::size_t r = 0; r < map.periods.size(); ++r) {
      std::fprintf(out, "%6.0f |", map.periods[r]);
      for (int dir = 0; dir < 2; ++dir) {
        for (std::size_t c = 0; c < map.speedChanges.size(); ++c) {
          const AccuracyCell& cell = map.Cell(n, r, dir, c);
          std::fprintf(out, " %6.0f", PercentRead(map, cell));
          tableWrong += cell.wrong;
          tableDecodes += options.seeds;
          wrongTotal += cell.wrong;
          wrongAccepted += cell.accepted;
          if (cell.accepted > 0) {
            char text[128];
            std::snprintf(text, sizeof text, "period %.0f, %s, speed %+d %%: %d of %d", map.periods[r],
                          dir ? "backward" : "forward", map.speedChanges[c], cell.accepted, options.seeds);
            acceptedCells.push_back(text);
          }
        }
        std::fprintf(out, " |");
      }
      std::fprintf(out, "\n");
    }
    // A wrong text is either the last framed attempt of a sweep in which nothing passed every
    // check (the decoder's fallback), or one that passed every check: listed, as the worse kind.
    std::fprintf(out, "wrong texts returned: %d of %d decodes; after passing every check: %zu cells\n",
                 tableWrong, tableDecodes, acceptedCells.size());
    for (const std::string& cell : acceptedCells) std::fprintf(out, "  %s\n", cell.c_str());
  }
  std::fprintf(out, "\n%d decodes, %d wrong texts returned, %d of them after passing every check\n", map.Decodes(),
               wrongTotal, wrongAccepted);
  return wrongTotal;
}

}  // namespace track2cli
