// The accuracy map as a picture: the same cells the table prints, coloured by the share read.
#include <algorithm>
#include <cstdio>

#include "accuracy.h"
#include "picture_file.h"

namespace track2cli {
namespace {

constexpr double kCellWidth = 62, kCellHeight = 30;
constexpr double kLabelWidth = 60;   // period labels left of a block
constexpr double kGap = 24;          // between forward and backward
constexpr double kBlockGap = 50;     // between noise levels
constexpr double kBlockTitle = 54;   // noise level line and direction headers
constexpr double kTop = 70;
constexpr double kMargin = 20;

// Red (nothing read) through yellow to green (every swipe read).
void ShareColour(cairo_t* cr, double share) {
  share = std::clamp(share, 0.0, 1.0);
  const double lo[3] = {0.86, 0.24, 0.2};
  const double mid[3] = {0.99, 0.86, 0.35};
  const double hi[3] = {0.36, 0.76, 0.38};
  const double* a = share < 0.5 ? lo : mid;
  const double* b = share < 0.5 ? mid : hi;
  const double t = share < 0.5 ? share * 2 : (share - 0.5) * 2;
  cairo_set_source_rgb(cr, a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t);
}

std::string Printf(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

struct Layout {
  double blockWidth, blockHeight;
  int columns;
  double width, height;
};

Layout MakeLayout(const AccuracyMap& map) {
  Layout l{};
  const double panel = kCellWidth * static_cast<double>(map.speedChanges.size());
  l.blockWidth = kLabelWidth + 2 * panel + kGap;
  l.blockHeight = kBlockTitle + kCellHeight * static_cast<double>(map.periods.size()) + 30;
  l.columns = map.noiseLevels.size() > 1 ? 2 : 1;
  // One slot more than there are noise levels: the key.
  const int rows = static_cast<int>((map.noiseLevels.size() + 1 + l.columns - 1) / l.columns);
  l.width = 2 * kMargin + l.columns * l.blockWidth + (l.columns - 1) * kBlockGap;
  l.height = kTop + rows * l.blockHeight + (rows - 1) * 20 + kMargin;
  return l;
}

void DrawBlock(cairo_t* cr, const AccuracyMap& map, std::size_t n, double x, double y) {
  int wrong = 0;
  int accepted = 0;
  for (std::size_t r = 0; r < map.periods.size(); ++r) {
    for (const AccuracyCell& c : map.cells[n][r]) {
      wrong += c.wrong;
      accepted += c.accepted > 0 ? 1 : 0;
    }
  }
  const int decodes = static_cast<int>(map.periods.size() * 2 * map.speedChanges.size()) * map.options.seeds;
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  Font(cr, 13, true);
  Text(cr, x, y + 14, Printf("noise RMS %.0f %% of pulse amplitude", map.noiseLevels[n] * 100));
  Font(cr, 11);
  Text(cr, x, y + 29,
       "wrong texts: " + std::to_string(wrong) + " of " + std::to_string(decodes) + " decodes; after passing every check: " +
           std::to_string(accepted) + " cells");

  const double panel = kCellWidth * static_cast<double>(map.speedChanges.size());
  const double gridTop = y + kBlockTitle + 14;
  Font(cr, 10);
  Text(cr, x + kLabelWidth - 6, gridTop - 4, "period", 1);
  for (std::size_t r = 0; r < map.periods.size(); ++r) {
    Text(cr, x + kLabelWidth - 6, gridTop + (static_cast<double>(r) + 0.5) * kCellHeight + 4,
         Printf("%.0f", map.periods[r]), 1);
  }
  for (int dir = 0; dir < 2; ++dir) {
    const double px = x + kLabelWidth + dir * (panel + kGap);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Font(cr, 11, true);
    Text(cr, px + panel / 2, gridTop - 18, dir ? "backward" : "forward", 0.5);
    Font(cr, 10);
    for (std::size_t c = 0; c < map.speedChanges.size(); ++c) {
      Text(cr, px + (static_cast<double>(c) + 0.5) * kCellWidth, gridTop - 4,
           Printf("%+.0f %%", map.speedChanges[c]), 0.5);
    }
    for (std::size_t r = 0; r < map.periods.size(); ++r) {
      for (std::size_t c = 0; c < map.speedChanges.size(); ++c) {
        const AccuracyCell& cell = map.Cell(n, r, dir, c);
        const double percent = PercentRead(map, cell);
        const double cx = px + static_cast<double>(c) * kCellWidth;
        const double cy = gridTop + static_cast<double>(r) * kCellHeight;
        ShareColour(cr, percent / 100);
        cairo_rectangle(cr, cx, cy, kCellWidth, kCellHeight);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        if (cell.accepted > 0) {  // a wrong text that passed every check: the worst failure
          cairo_set_source_rgb(cr, 0.45, 0, 0.45);
          cairo_set_line_width(cr, 3);
          cairo_rectangle(cr, cx + 2, cy + 2, kCellWidth - 4, kCellHeight - 4);
          cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
        Font(cr, 12, true);
        const bool marks = cell.wrong > 0;
        Text(cr, cx + (marks ? 6 : kCellWidth / 2), cy + kCellHeight / 2 + 5, Printf("%.0f", percent), marks ? 0 : 0.5);
        if (marks) {
          Font(cr, 10, true);
          cairo_set_source_rgb(cr, 0.25, 0, 0.3);
          std::string mark = "\u2717" + std::to_string(cell.wrong);
          if (cell.accepted > 0) mark += "!" + std::to_string(cell.accepted);
          Text(cr, cx + kCellWidth - 5, cy + kCellHeight / 2 + 5, mark, 1);
        }
      }
    }
    Font(cr, 10);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Text(cr, px + panel / 2, gridTop + static_cast<double>(map.periods.size()) * kCellHeight + 14,
         "speed change (end vs start)", 0.5);
  }
}

void DrawKey(cairo_t* cr, double x, double y) {
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  Font(cr, 13, true);
  Text(cr, x, y + 14, "How to read it");
  Font(cr, 11);
  const char* lines[] = {
      "rows: bit period at the start of the swipe (samples at 44100 Hz)",
      "columns: speed at the end against the start, per direction",
      "number: % of the swipes read to exactly their card (as the table)",
      "\u2717n: n wrong texts returned (a text that is not the card's)",
      "!n and a purple frame: n of them passed every check",
  };
  double ly = y + 36;
  for (const char* line : lines) {
    Text(cr, x, ly, line);
    ly += 17;
  }
  const double barWidth = 300;
  for (int i = 0; i < 100; ++i) {
    ShareColour(cr, i / 99.0);
    cairo_rectangle(cr, x + i * barWidth / 100, ly + 4, barWidth / 100 + 0.5, 16);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  Font(cr, 10);
  for (int p : {0, 25, 50, 75, 100}) Text(cr, x + p * barWidth / 100, ly + 34, std::to_string(p) + " %", 0.5);
}

}  // namespace

bool WriteAccuracyPlot(const std::string& path, const AccuracyMap& map, std::string& error) {
  const Layout l = MakeLayout(map);
  int wrong = 0;
  for (const auto& table : map.cells) {
    for (const auto& row : table) {
      for (const AccuracyCell& c : row) wrong += c.wrong;
    }
  }
  char title[160];
  std::snprintf(title, sizeof title, "Accuracy map: %d swipes per cell, pulse amplitude %.0f, wobble %.0f %%",
                map.options.seeds, map.amplitude, map.options.wobble * 100);
  const std::string summary = std::to_string(map.Decodes()) + " decodes, " + std::to_string(wrong) + " wrong texts returned";
  return WritePicture(path, l.width, l.height, title,
                      [&](cairo_t* cr) {
                        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
                        Font(cr, 16, true);
                        Text(cr, kMargin, 28, title);
                        Font(cr, 12);
                        Text(cr, kMargin, 48, summary);
                        const std::size_t slots = map.noiseLevels.size() + 1;
                        for (std::size_t i = 0; i < slots; ++i) {
                          const double x = kMargin + static_cast<double>(i % l.columns) * (l.blockWidth + kBlockGap);
                          const double y = kTop + static_cast<double>(i / l.columns) * (l.blockHeight + 20);
                          if (i < map.noiseLevels.size()) {
                            DrawBlock(cr, map, i, x, y);
                          } else {
                            DrawKey(cr, x + kLabelWidth, y);
                          }
                        }
                      },
                      error);
}

}  // namespace track2cli
