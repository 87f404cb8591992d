// The accuracy map as a picture: the same cells the table prints, each split into the sweep alone
// (left) and with the second reading (right), coloured by the share read correctly, with the
// counts of the other outcomes.
#include <algorithm>
#include <cstdio>

#include "accuracy.h"
#include "picture_file.h"

namespace track2cli {
namespace {

// A cell is two halves of kHalfWidth side by side: the sweep alone on the left, the second reading
// on the right.
constexpr double kHalfWidth = 34, kCellHeight = 28;
constexpr double kCellWidth = 2 * kHalfWidth;
constexpr double kProfileLabel = 118;  // profile labels left of a block
constexpr double kPwLabel = 34;        // PW50 labels
constexpr double kGap = 20;            // between forward and backward
constexpr double kBlockGap = 44;       // between noise levels
constexpr double kBlockTitle = 62;     // noise level, its counts, direction and Q headers
constexpr double kTop = 86;
constexpr double kMargin = 20;
// The key slot is at least this tall. Its nine lines and colour bar end near y + 223, so even a
// small grid leaves room for it.
constexpr double kKeyHeight = 250;

// Red (nothing read) through yellow to green (every swipe read).
void ShareColour(cairo_t* cr, double share) {
  // Interpolates linearly from red at 0 to yellow at 0.5 to green at 1. For example, 0.25 lies
  // halfway from red to yellow, giving (0.925, 0.55, 0.275). Shares outside [0, 1] are clamped to
  // the end colours.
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

// The same convention as the table: an SNR of 200 or more means no noise.
std::string SnrLabel(double snr) { return snr >= 200 ? "no noise" : Printf("SNR %.0f dB", snr); }

struct Layout {
  double blockWidth, blockHeight;
  int columns;
  double width, height;
};

// With the full grid (4 Q values, 35 rows), a block is 118 + 34 + 2 × 272 + 20 = 716 wide and 62 +
// 980 + 28 = 1070 tall. The quick grid's 202 is raised to the key's 250.
Layout MakeLayout(const AccuracyMap& map) {
  Layout l{};
  const double panel = kCellWidth * static_cast<double>(map.qs.size());
  l.blockWidth = kProfileLabel + kPwLabel + 2 * panel + kGap;
  l.blockHeight = std::max(kBlockTitle + kCellHeight * static_cast<double>(map.Rows()) + 28, kKeyHeight);
  l.columns = map.snrs.size() > 1 ? 2 : 1;
  // One slot more than there are noise levels: the key.
  const int rows = static_cast<int>((map.snrs.size() + 1 + l.columns - 1) / l.columns);
  l.width = 2 * kMargin + l.columns * l.blockWidth + (l.columns - 1) * kBlockGap;
  // The 20 between slot rows must match the 20 that WriteAccuracyPlot adds when it places each
  // slot.
  l.height = kTop + rows * l.blockHeight + (rows - 1) * 20 + kMargin;
  return l;
}

std::string CountsLine(const char* what, const Outcomes& o) {
  return std::string(what) + ": " + std::to_string(o.correct) + " correct, " + std::to_string(o.unchecked) +
         " unchecked, " + std::to_string(o.falseChecked) + " false checked, " + std::to_string(o.noRead) + " no read";
}

// One half of a cell: the share read correctly, and the unchecked (?) and false checked (!)
// counts under it.
void DrawHalf(cairo_t* cr, const AccuracyMap& map, const Outcomes& o, double x, double y) {
  // The fill and the number both come from the same percent, which is taken over the cell's seeds.
  const double percent = PercentCorrect(map, o);
  ShareColour(cr, percent / 100);
  cairo_rectangle(cr, x, y, kHalfWidth, kCellHeight);
  cairo_fill(cr);
  if (o.falseChecked > 0) {  // a wrong card reported as a good read: the worst failure
    cairo_set_source_rgb(cr, 0.45, 0, 0.45);
    cairo_set_line_width(cr, 3);
    cairo_rectangle(cr, x + 2, y + 2, kHalfWidth - 4, kCellHeight - 4);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
  Font(cr, 10, true);
  Text(cr, x + kHalfWidth / 2, y + 12, Printf("%.0f", percent), 0.5);
  std::string marks;
  if (o.unchecked > 0) marks += "?" + std::to_string(o.unchecked);
  // Both marks share one line, for example "?2 !1" for two unchecked texts and one false checked
  // read.
  if (o.falseChecked > 0) marks += (marks.empty() ? "!" : " !") + std::to_string(o.falseChecked);
  if (!marks.empty()) {
    Font(cr, 8, true);
    cairo_set_source_rgb(cr, 0.25, 0, 0.3);
    Text(cr, x + kHalfWidth / 2, y + 23, marks, 0.5);
  }
}

void DrawBlock(cairo_t* cr, const AccuracyMap& map, std::size_t n, double x, double y) {
  Outcomes sweep;
  Outcomes second;
  // These totals cover only this noise level's cells, for the two count lines under its title.
  for (const auto& row : map.cells[n]) {
    for (const AccuracyCell& c : row) {
      sweep += c.sweep;
      second += c.second;
    }
  }
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  Font(cr, 13, true);
  Text(cr, x, y + 14, SnrLabel(map.snrs[n]));
  Font(cr, 10);
  Text(cr, x, y + 28, CountsLine("sweep alone", sweep));
  Text(cr, x, y + 41, CountsLine("with the second reading", second));

  const double panel = kCellWidth * static_cast<double>(map.qs.size());
  // The grid starts 14 units below the title area, leaving room for the direction and Q headers.
  // Of the 28 units blockHeight adds under the rows, 14 remain below the grid.
  const double gridTop = y + kBlockTitle + 14;
  const double gridLeft = x + kProfileLabel + kPwLabel;
  Font(cr, 9);
  Text(cr, gridLeft - 4, gridTop - 4, "PW50", 1);
  for (std::size_t p = 0; p < map.profiles.size(); ++p) {
    const double top = gridTop + static_cast<double>(p * map.pw50s.size()) * kCellHeight;
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Font(cr, 10, true);
    Text(cr, x, top + kCellHeight / 2 + 4, map.profiles[p].Label());
    Font(cr, 9);
    Text(cr, x, top + kCellHeight / 2 + 16, Printf("from %.1f ips", map.profiles[p].startSpeed));
    for (std::size_t w = 0; w < map.pw50s.size(); ++w) {
      Text(cr, gridLeft - 4, top + (static_cast<double>(w) + 0.5) * kCellHeight + 4, Printf("%.1f", map.pw50s[w]), 1);
    }
  }
  for (int dir = 0; dir < 2; ++dir) {
    const double px = gridLeft + dir * (panel + kGap);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Font(cr, 11, true);
    Text(cr, px + panel / 2, gridTop - 17, dir ? "backward" : "forward", 0.5);
    Font(cr, 9);
    for (std::size_t q = 0; q < map.qs.size(); ++q) {
      Text(cr, px + (static_cast<double>(q) + 0.5) * kCellWidth, gridTop - 4, Printf("Q %g", map.qs[q]), 0.5);
    }
    for (std::size_t p = 0; p < map.profiles.size(); ++p) {
      for (std::size_t w = 0; w < map.pw50s.size(); ++w) {
        // The same row index AccuracyMap::Cell uses, so the picture lines up with the printed
        // table.
        const std::size_t r = p * map.pw50s.size() + w;
        for (std::size_t q = 0; q < map.qs.size(); ++q) {
          const AccuracyCell& cell = map.Cell(n, p, w, dir, q);
          const double cx = px + static_cast<double>(q) * kCellWidth;
          const double cy = gridTop + static_cast<double>(r) * kCellHeight;
          DrawHalf(cr, map, cell.sweep, cx, cy);
          DrawHalf(cr, map, cell.second, cx + kHalfWidth, cy);
          // The white frame is drawn after both halves, so it separates neighbouring cells.
          cairo_set_source_rgb(cr, 1, 1, 1);
          cairo_set_line_width(cr, 1.5);
          cairo_rectangle(cr, cx, cy, kCellWidth, kCellHeight);
          cairo_stroke(cr);
        }
      }
      // A darker line between the profiles.
      const double line = gridTop + static_cast<double>((p + 1) * map.pw50s.size()) * kCellHeight;
      if (p + 1 < map.profiles.size()) {
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_set_line_width(cr, 1.5);
        cairo_move_to(cr, px, line);
        cairo_line_to(cr, px + panel, line);
        cairo_stroke(cr);
      }
    }
  }
}

void DrawKey(cairo_t* cr, const AccuracyMap& map, double x, double y) {
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  Font(cr, 13, true);
  Text(cr, x, y + 14, "How to read it");
  Font(cr, 11);
  const char* lines[] = {
      "one block per noise level: the weakest pulse's height over the noise RMS",
      "rows: the speed profile (its start speed varies by 0.8 to 1.25 per swipe)",
      "    and the head's PW50, in bits",
      "columns: the direction and the Q of the reader's low-pass (corner 4-8 kHz)",
      "each cell: left the sweep alone, right with the second reading",
      "number: % of the swipes read correctly (checked, and the card)",
      "?n: n texts that did not pass every check (returned all the same)",
      "!n and a purple frame: n checked texts that are not the card",
      "the rest of the swipes gave no text",
  };
  double ly = y + 36;
  for (const char* line : lines) {
    Text(cr, x, ly, line);
    ly += 17;
  }
  const double barWidth = 300;
  // Draws 100 swatches, each 3 units wide and drawn half a unit wider than its step, so neighbours
  // overlap. i / 99 makes the first swatch exactly share 0 and the last exactly share 1.
  for (int i = 0; i < 100; ++i) {
    ShareColour(cr, i / 99.0);
    cairo_rectangle(cr, x + i * barWidth / 100, ly + 4, barWidth / 100 + 0.5, 16);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  Font(cr, 10);
  for (int p : {0, 25, 50, 75, 100}) Text(cr, x + p * barWidth / 100, ly + 34, std::to_string(p) + " %", 0.5);
  (void)map;
}

}  // namespace

bool WriteAccuracyPlot(const std::string& path, const AccuracyMap& map, std::string& error) {
  const Layout l = MakeLayout(map);
  // Totals over every noise level, for the two count lines under the picture's title.
  Outcomes sweep;
  Outcomes second;
  for (const auto& table : map.cells) {
    for (const auto& row : table) {
      for (const AccuracyCell& c : row) {
        sweep += c.sweep;
        second += c.second;
      }
    }
  }
  char title[160];
  std::snprintf(title, sizeof title, "Accuracy map over the swipe model: %d swipes per cell, %d swipes",
                map.options.seeds, map.Swipes());
  return WritePicture(path, l.width, l.height, title,
                      [&](cairo_t* cr) {
                        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
                        Font(cr, 16, true);
                        Text(cr, kMargin, 28, title);
                        Font(cr, 12);
                        Text(cr, kMargin, 48, CountsLine("sweep alone", sweep));
                        Text(cr, kMargin, 66, CountsLine("with the second reading", second));
                        // Slot i goes to column i % columns and slot row i / columns, and the slot
                        // after the last noise level holds the key. With four noise levels, the
                        // key sits in column 0 of the third slot row.
                        const std::size_t slots = map.snrs.size() + 1;
                        for (std::size_t i = 0; i < slots; ++i) {
                          const double x = kMargin + static_cast<double>(i % l.columns) * (l.blockWidth + kBlockGap);
                          const double y = kTop + static_cast<double>(i / l.columns) * (l.blockHeight + 20);
                          if (i < map.snrs.size()) {
                            DrawBlock(cr, map, i, x, y);
                          } else {
                            // The key is shifted right by the profile-label width.
                            DrawKey(cr, map, x + kProfileLabel, y);
                          }
                        }
                      },
                      error);
}

}  // namespace track2cli
