// Accuracy map: the decoder run over a grid of synthesized swipes, success rate per cell.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace track2cli {

struct AccuracyOptions {
  int seeds = 10;             // swipes per cell, each with its own card number and noise
  double wobble = 0.0;        // relative speed wobble added to every swipe
  bool quick = false;         // a smaller grid, for a smoke run
};

// The swipes of one cell.
struct AccuracyCell {
  int good = 0;       // decoded to exactly their card text
  int wrong = 0;      // a text came out that is not the card's
  int accepted = 0;   // of those, texts that passed every check
};

struct AccuracyMap {
  AccuracyOptions options;
  double amplitude = 0;
  std::vector<double> periods;        // rows
  std::vector<int> speedChanges;      // columns, per direction (percent)
  std::vector<double> noiseLevels;    // one table each (RMS as a fraction of the amplitude)
  // cells[noise][period][direction * speedChanges.size() + change], direction 0 forward
  std::vector<std::vector<std::vector<AccuracyCell>>> cells;

  const AccuracyCell& Cell(std::size_t noise, std::size_t period, int direction, std::size_t change) const {
    return cells[noise][period][static_cast<std::size_t>(direction) * speedChanges.size() + change];
  }
  int Decodes() const;
};

// The cell's share of swipes read correctly, as the table and the picture show it (percent).
double PercentRead(const AccuracyMap& map, const AccuracyCell& cell);

// Decodes every swipe of the grid; `progress` (if any) hears (done, total) after each decode.
AccuracyMap ComputeAccuracyMap(const AccuracyOptions& options,
                               const std::function<void(int done, int total)>& progress = {});

// Prints one table per noise level: rows are bit periods, columns speed changes and
// directions, cells the percentage of swipes decoded to exactly their card text. Also counts
// wrong texts returned (a text that is not the card's), the failure a user can't see.
// Returns the number of wrong texts.
int PrintAccuracyMap(const AccuracyMap& map, std::FILE* out);

// The map as a picture: a heatmap per noise level, forward and backward side by side.
bool WriteAccuracyPlot(const std::string& path, const AccuracyMap& map, std::string& error);

}  // namespace track2cli
