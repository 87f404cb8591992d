// Accuracy map: the decoder run over a grid of swipes made by the physical swipe model, with what
// came out counted per cell: for the sweep alone and with the second reading.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "swipe_model.h"

namespace track2cli {

struct AccuracyOptions {
  int seeds = 10;      // swipes per cell, each with its own card, speed, reader and noise
  bool quick = false;  // a smaller grid, for a smoke run
};

// What the decodes of one cell gave.
struct Outcomes {
  int correct = 0;       // a text that passed every check and is the card
  int unchecked = 0;     // a text that did not pass every check (returned all the same)
  int falseChecked = 0;  // a text that passed every check and is not the card: the worst
  int noRead = 0;        // no text
  void Count(const std::string& text, bool checked, const std::string& card);
  Outcomes& operator+=(const Outcomes& o);
};

struct AccuracyCell {
  Outcomes sweep;   // the specified sweep alone
  Outcomes second;  // with the second reading where the sweep accepted nothing
};

// A row of the speed-profile axis: the profile, how far it changes the speed, and the speed the
// swipe starts at (each swipe scales it by a random factor of 0.8 to 1.25).
struct ProfileRow {
  swipe::SpeedProfile profile;
  double ratio;
  double startSpeed;  // inches per second
  double hesitationWidth = 0.3;  // the share of the stripe a hesitation's dip spans
  bool shouldered = false;  // each pulse with a same-polarity shoulder, 30 to 60 % of its height,
                            // 4 to 8 samples before or after it (its trailing zeros: 30)
  std::string Label() const;
};

// A checked text that is not the card, with what makes that swipe again.
struct FalseRead {
  std::string cell;     // noise, profile, PW50, Q, direction
  bool second;          // given with the second reading (otherwise by the sweep alone)
  std::string card;
  std::string text;
  std::string command;  // the `track2 synth` command line that writes the same swipe
};

// The `track2 synth --model` command line that writes the swipe `model` makes of `card`.
std::string SynthCommand(const swipe::SwipeModel& model, const std::string& card, const std::string& output);

struct AccuracyMap {
  AccuracyOptions options;
  std::vector<FalseRead> falseReads;
  std::vector<ProfileRow> profiles;  // rows, outer
  std::vector<double> pw50s;         // rows, inner (bits)
  std::vector<double> qs;            // columns, per direction (the reader's low-pass Q)
  std::vector<double> snrs;          // one table each (dB; 200 = no noise)
  // cells[snr][profile * pw50s.size() + pw50][direction * qs.size() + q], direction 0 forward
  std::vector<std::vector<std::vector<AccuracyCell>>> cells;

  const AccuracyCell& Cell(std::size_t snr, std::size_t profile, std::size_t pw50, int direction,
                           std::size_t q) const {
    return cells[snr][profile * pw50s.size() + pw50][static_cast<std::size_t>(direction) * qs.size() + q];
  }
  std::size_t Rows() const { return profiles.size() * pw50s.size(); }
  int Swipes() const;
};

// The model of one swipe of the grid (and its card), from the cell and the seed alone.
swipe::SwipeModel AccuracySwipe(const AccuracyMap& map, std::size_t snr, std::size_t profile, std::size_t pw50,
                                int direction, std::size_t q, int seed, std::string& card);

// Decodes every swipe of the grid twice (the sweep alone, then with the second reading);
// `progress` (if any) hears (done, total) after each swipe.
AccuracyMap ComputeAccuracyMap(const AccuracyOptions& options,
                               const std::function<void(int done, int total)>& progress = {});

// The share of a cell's swipes read correctly (percent).
double PercentCorrect(const AccuracyMap& map, const Outcomes& outcomes);

// Prints one table per noise level (rows: speed profile and PW50; columns: Q and direction;
// each cell the share read correctly by the sweep alone / with the second reading), the cells
// with false checked reads, and the totals of every outcome. Returns the false checked reads
// with the second reading.
int PrintAccuracyMap(const AccuracyMap& map, std::FILE* out);

// The map as a picture: a heatmap per noise level, each cell split into the sweep alone and with
// the second reading.
bool WriteAccuracyPlot(const std::string& path, const AccuracyMap& map, std::string& error);

}  // namespace track2cli
