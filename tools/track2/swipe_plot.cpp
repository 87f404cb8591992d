/*
 * Draws one decoding attempt of a recording as a single picture in stacked rows: the title lines,
 * an overview of the whole recording, the waveform with thresholds and pulse markers, the bits,
 * the framed characters, the bit period, and a legend. WriteSwipePlot picks the sample range to
 * show (--from/--to in seconds, or else the attempt's pulses, narrowed around the framed
 * characters) and sizes the width from the bits in that range. It then hands SwipePicture::Draw to
 * WritePicture. SwipePicture keeps references to the samples and the view, so both must outlive
 * the write. Every row maps sample positions to x through the same from_/to_ range. A bit finds
 * its place through the pulse it indexes, and a character through its first and last bits.
 */
#include "swipe_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio_input.h"
#include "picture_file.h"

namespace track2cli {
namespace {

// The layout is in points measured from the top. Each row has a top and a height, and the rows
// follow one another in the order Draw draws them. kHeight is the height of the whole picture.
constexpr double kLeft = 90;
constexpr double kRight = 96;   // room for the threshold labels
constexpr double kOverviewTop = 82, kOverviewHeight = 46;
constexpr double kWaveTop = 150, kWaveHeight = 330;
constexpr double kBitsTop = 506, kBitsHeight = 24;
constexpr double kCharsTop = 536, kCharsHeight = 38;
constexpr double kPeriodTop = 604, kPeriodHeight = 130;
constexpr double kLegendTop = 762;
constexpr double kHeight = 790;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kInk{0.1, 0.1, 0.1};
constexpr Rgb kGrey{0.55, 0.55, 0.55};
constexpr Rgb kWave{0.25, 0.25, 0.3};
constexpr Rgb kPositive{0.85, 0.12, 0.1};
constexpr Rgb kNegative{0.1, 0.3, 0.85};
// The character fills are chosen in Characters in this order: LRC, then parity failure, then
// repaired, otherwise ok.
constexpr Rgb kCharOk{0.78, 0.92, 0.78};
constexpr Rgb kCharParity{0.98, 0.66, 0.66};
constexpr Rgb kCharRepaired{1.0, 0.82, 0.5};
constexpr Rgb kCharLrc{0.8, 0.87, 0.98};
constexpr Rgb kRepairedBit{0.9, 0.45, 0.0};
constexpr Rgb kPeriod{0.45, 0.2, 0.6};

void Set(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

double TextWidth(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // The pen advance is used, the same measure Text uses for alignment.
  return e.x_advance;
}

// format must take exactly one double.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string List(const std::vector<int>& values) {
  std::string s;
  for (int v : values) s += (s.empty() ? "" : ", ") + std::to_string(v);
  return s;
}

// A step of 1, 2 or 5 times a power of ten giving about `count` steps over `span`.
double NiceStep(double span, int count) {
  // Worked example: a span of 740 with a count of 3 gives raw 246.7 and power 100. Neither 100 nor
  // 200 reaches raw, so the step is 500. The callers pass positive spans, as log10 needs.
  const double raw = span / count;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  // This is reached only when raw exceeds 5 × power: raw 600 gives 1000.
  return 10 * power;
}

class SwipePicture {
 public:
  // The samples and the view are held by reference, so they must outlive the picture.
  SwipePicture(const std::vector<std::int16_t>& samples, const SwipeView& view, const std::string& name,
               std::int32_t from, std::int32_t to, double width)
      : samples_(samples), view_(view), name_(name), from_(from), to_(to), width_(width) {}

  void Draw(cairo_t* cr) {
    // Each section sets its own font and colour, so the order matters only for overlap. The guides
    // go over the waveform and under the bit digits and character boxes.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    Title(cr);
    Overview(cr);
    Waveform(cr);
    CharacterGuides(cr);
    Bits(cr);
    Characters(cr);
    Period(cr);
    Legend(cr);
  }

 private:
  double PlotWidth() const { return width_ - kLeft - kRight; }
  // from_ maps to kLeft and to_ to the plot's right edge. With a width of 1400 the plot is 1214
  // wide, and for the range 1000–5000, sample 3000 lands at 90 + 607 = 697. Samples outside the
  // range fall outside the plot; the sections clip them or skip them through InView.
  double X(double sample) const { return kLeft + (sample - from_) / (to_ - from_) * PlotWidth(); }
  bool InView(double sample) const { return sample >= from_ && sample <= to_; }
  double PulseAt(int bit) const {
    // A bit's pulse index is looked up in pulses to give its sample position.
    return view_.pulses[static_cast<std::size_t>(view_.bits[static_cast<std::size_t>(bit)].pulse)].position;
  }

  void Title(cairo_t* cr) {
    Set(cr, kInk);
    Font(cr, 15, true);
    Text(cr, 12, 22, SwipePlotTitle(view_, name_));
    Font(cr, 12);
    const std::string line = SwipePlotSubtitle(view_);
    Text(cr, 12, 42, line);
    Text(cr, 12, 60, AttemptLine());
  }

  std::string AttemptLine() const {
    // An undecoded buffer gets no third line. A second reading is described either as failed, with
    // its reason, or as passing every check. A sweep attempt is described stage by stage, and the
    // early returns stop at the first stage that yielded nothing.
    if (!view_.decoded) return "";
    if (view_.showingSecond && !view_.framed) {
      return "the second reading: " + std::to_string(view_.pulses.size()) + " pulses of alternating polarity, " +
             std::to_string(view_.bits.size()) + " bits; no checked read: " + view_.secondFailure;
    }
    if (view_.showingSecond) {
      std::string s = "the second reading: " + std::to_string(view_.pulses.size()) +
                      " pulses of alternating polarity, " + std::to_string(view_.bits.size()) + " bits; " +
                      std::to_string(view_.text.size()) + " characters framed, read " +
                      (view_.reversed ? "backwards" : "forwards") + "; parity ok";
      for (const ViewBit& b : view_.bits) {
        // The phrase is added once per repaired bit, so two repairs add it twice.
        if (b.repaired) s += "; one bit repaired";
      }
      return s + "; LRC ok; end sentinel on a character boundary";
    }
    std::string s = "this attempt: " + std::to_string(view_.pulses.size()) + " pulses, " +
                    std::to_string(view_.bits.size()) + " bits; ";
    if (view_.pulses.size() < 6) return s + "fewer than 6 pulses, no bits read";
    if (view_.bits.empty()) return s + "no bits read";
    if (!view_.framed) return s + "no start sentinel after leading zeros either way: nothing framed";
    s += std::to_string(view_.text.size()) + " characters framed, read " +
         (view_.reversed ? "backwards" : "forwards");
    s += view_.parityErrors.empty() ? "; parity ok" : "; parity failed at character " + List(view_.parityErrors);
    for (const ViewBit& b : view_.bits) {
      if (b.repaired) s += "; one bit repaired";
    }
    if (!view_.lrcChecked) {
      s += "; no LRC character";
    } else if (view_.lrcErrors.empty()) {
      s += "; LRC ok";
    } else {
      // lrcErrors holds bit numbers together with the kLrcOwnParity marker; they are split so the
      // text reads "in bit 2, 5 and its own parity".
      std::vector<int> columns;
      bool ownParity = false;
      for (int e : view_.lrcErrors) {
        if (e == swipe::Track2Stages::kLrcOwnParity) {
          ownParity = true;
        } else {
          columns.push_back(e);
        }
      }
      s += "; LRC wrong";
      if (!columns.empty()) s += " in bit " + List(columns);
      if (ownParity) s += columns.empty() ? " (its own parity)" : " and its own parity";
    }
    if (!view_.endedAtSentinel) s += "; no end sentinel on a character boundary";
    return s;
  }

  void Overview(cairo_t* cr) {
    const double mid = kOverviewTop + kOverviewHeight / 2;
    // peak starts at 1, so an all-zero recording still gives a finite scale.
    int peak = 1;
    for (std::int16_t s : samples_) peak = std::max(peak, std::abs(static_cast<int>(s)));
    const double total = static_cast<double>(samples_.size());
    // The part shown below.
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.82);
    // from_ and to_ are placed as fractions of the whole length: sample 22050 of 88200 on a
    // 1214-wide plot gives x = 90 + 303.5.
    const double x0 = kLeft + from_ / std::max(total, 1.0) * PlotWidth();
    const double x1 = kLeft + to_ / std::max(total, 1.0) * PlotWidth();
    cairo_rectangle(cr, x0, kOverviewTop, std::max(x1 - x0, 1.0), kOverviewHeight);
    cairo_fill(cr);
    Set(cr, kWave);
    cairo_set_line_width(cr, 1);
    // The scale is half the row's height over the peak, so the loudest sample touches the edge of
    // the box.
    Envelope(cr, 0, static_cast<std::int32_t>(samples_.size()), kLeft, PlotWidth(), mid, kOverviewHeight / 2 / peak);
    Set(cr, kGrey);
    cairo_rectangle(cr, kLeft, kOverviewTop, PlotWidth(), kOverviewHeight);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.95, 0.55, 0.0);
    cairo_set_line_width(cr, 2);
    // The outline is at least 2 wide, so a very narrow range still shows.
    cairo_rectangle(cr, x0, kOverviewTop + 1, std::max(x1 - x0, 2.0), kOverviewHeight - 2);
    cairo_stroke(cr);
    Font(cr, 11);
    Set(cr, kInk);
    Text(cr, kLeft - 6, mid - 2, "whole", 1);
    Text(cr, kLeft - 6, mid + 11, "recording", 1);
    Text(cr, kLeft + PlotWidth(), kOverviewTop - 4, Format("%.3f s", total / kDecoderSampleRate), 1);
    Text(cr, kLeft, kOverviewTop - 4, "0 s");
  }

  // The samples [a, b) across `width` units from x: min and max per column when there are
  // more samples than columns, the samples themselves otherwise.
  void Envelope(cairo_t* cr, std::int32_t a, std::int32_t b, double x, double width, double mid, double scale) {
    // With at least 1.5 samples per unit, each of the ceil(width) columns draws one vertical
    // stroke from its slice's minimum to its maximum. For example, 88200 samples over 1214 units
    // gives 72.7 samples per column. With fewer samples, each sample becomes a point at the centre
    // of its share of the width, and the points are joined by a line.
    if (b <= a) return;
    const double perColumn = (b - a) / width;
    if (perColumn >= 1.5) {
      const int columns = static_cast<int>(std::ceil(width));
      for (int c = 0; c < columns; ++c) {
        const auto s0 = static_cast<std::int32_t>(a + c * perColumn);
        // s1 is capped at b − 1 so that the last column, added by the ceil, stays within [a, b).
        // Neighbouring slices share their boundary sample.
        const auto s1 = std::min(b - 1, static_cast<std::int32_t>(a + (c + 1) * perColumn));
        int lo = samples_[static_cast<std::size_t>(s0)];
        int hi = lo;
        for (std::int32_t s = s0; s <= s1; ++s) {
          lo = std::min(lo, static_cast<int>(samples_[static_cast<std::size_t>(s)]));
          hi = std::max(hi, static_cast<int>(samples_[static_cast<std::size_t>(s)]));
        }
        // The half-unit offsets centre the 1-wide stroke on the column and give a flat slice a
        // stroke 1 unit tall.
        cairo_move_to(cr, x + c + 0.5, mid - hi * scale - 0.5);
        cairo_line_to(cr, x + c + 0.5, mid - lo * scale + 0.5);
      }
    } else {
      for (std::int32_t s = a; s < b; ++s) {
        const double px = x + (s - a + 0.5) / (b - a) * width;
        const double py = mid - samples_[static_cast<std::size_t>(s)] * scale;
        if (s == a) {
          cairo_move_to(cr, px, py);
        } else {
          cairo_line_to(cr, px, py);
        }
      }
    }
    cairo_stroke(cr);
  }

  void Waveform(cairo_t* cr) {
    const swipe::PeakThresholds& t = view_.thresholds;
    // peak is at least 200, so a quiet stretch is not blown up to the full height.
    int peak = 200;
    for (std::int32_t s = from_; s < to_; ++s) peak = std::max(peak, std::abs(static_cast<int>(samples_[static_cast<std::size_t>(s)])));
    // The thresholds are drawn only for a sweep attempt of a decoded buffer.
    const bool thresholds = view_.decoded && !view_.showingSecond;  // the second reading has none
    if (thresholds) peak = std::max({peak, std::abs(t.upper), std::abs(t.lower)});
    // The 12% headroom means a peak of 1000 reaches 147 of the 165-unit half-height, leaving room
    // for the pulse markers beyond the extremes.
    const double scale = kWaveHeight / 2 / (peak * 1.12);
    const double mid = kWaveTop + kWaveHeight / 2;
    auto y = [&](double v) { return mid - v * scale; };

    Set(cr, kGrey);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, kLeft, kWaveTop, PlotWidth(), kWaveHeight);
    cairo_stroke(cr);
    // Amplitude axis.
    Font(cr, 10);
    const double step = NiceStep(peak, 3);
    // The grid lines run from the lowest multiple of step within −peak up to peak: peak 1000 with
    // step 500 gives −1000, −500, 0, 500 and 1000.
    for (double v = -std::floor(peak / step) * step; v <= peak; v += step)
      GridLine(cr, y(v), Format("%.0f", v));
    TimeAxis(cr, kWaveTop + kWaveHeight);

    // The clip is paired with the restore at the end. When thresholds are drawn, the clip is
    // lifted for the margin labels and then set again, so exactly one save remains open for that
    // final restore.
    cairo_save(cr);
    cairo_rectangle(cr, kLeft, kWaveTop, PlotWidth(), kWaveHeight);
    cairo_clip(cr);
    Set(cr, kWave);
    cairo_set_line_width(cr, 1);
    Envelope(cr, from_, to_, kLeft, PlotWidth(), mid, scale);

    if (thresholds) {
      const std::vector<double> dash{6, 4};
      cairo_set_line_width(cr, 1.5);
      cairo_set_dash(cr, dash.data(), 2, 0);
      const struct {
        int value;
        Rgb colour;
      } lines[] = {{t.upper, kPositive}, {t.lower, kNegative}, {t.baseline, kGrey}};
      for (const auto& line : lines) {
        Set(cr, line.colour);
        cairo_move_to(cr, kLeft, y(line.value));
        cairo_line_to(cr, kLeft + PlotWidth(), y(line.value));
        cairo_stroke(cr);
      }
      cairo_set_dash(cr, nullptr, 0, 0);
      cairo_restore(cr);
      // Labels in the right margin, pushed apart when the lines lie close together.
      struct Label {
        double y;
        std::string text;
        Rgb colour;
      };
      std::vector<Label> labels{{y(t.upper), "Thi " + std::to_string(t.upper), kPositive},
                                {y(t.baseline), "base " + std::to_string(t.baseline), kGrey},
                                {y(t.lower), "Tlo " + std::to_string(t.lower), kNegative}};
      // In the listed order, each label is kept at least 13 units below the one before it: y
      // values of 200, 205 and 300 become 200, 213 and 300.
      for (std::size_t i = 1; i < labels.size(); ++i) labels[i].y = std::max(labels[i].y, labels[i - 1].y + 13);
      Font(cr, 11, true);
      for (const Label& label : labels) {
        Set(cr, label.colour);
        Text(cr, kLeft + PlotWidth() + 5, label.y + 4, label.text);
      }
      cairo_save(cr);
      cairo_rectangle(cr, kLeft, kWaveTop, PlotWidth(), kWaveHeight);
      cairo_clip(cr);
    }

    // Pulses: a triangle pointing away from zero just beyond each recorded extreme.
    std::size_t shown = 0;
    for (const swipe::PeakRecord& p : view_.pulses) shown += InView(p.position) ? 1 : 0;
    // The markers shrink to half size when there is more than one pulse per 4 units of plot width.
    const double size = shown > PlotWidth() / 4 ? 2.5 : 5;
    for (const swipe::PeakRecord& p : view_.pulses) {
      if (!InView(p.position)) continue;
      const bool positive = p.amplitude >= 0;
      const double px = X(p.position);
      // The base sits 2 units beyond the extreme, on the side away from zero, and the tip reaches
      // a further 1.7 × size outward.
      const double py = y(p.amplitude) + (positive ? -2 : 2);
      const double d = positive ? -1 : 1;
      Set(cr, positive ? kPositive : kNegative);
      cairo_move_to(cr, px, py + d * size * 1.7);
      cairo_line_to(cr, px - size, py);
      cairo_line_to(cr, px + size, py);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }

  // A light horizontal line across the plot at y, labelled at the left.
  void GridLine(cairo_t* cr, double y, const std::string& label) {
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_move_to(cr, kLeft, y);
    cairo_line_to(cr, kLeft + PlotWidth(), y);
    cairo_stroke(cr);
    Set(cr, kInk);
    Text(cr, kLeft - 4, y + 3, label, 1);
  }

  void TimeAxis(cairo_t* cr, double top) {
    // Ticks are placed at multiples of step seconds from the first one at or after from_.
    const double span = (to_ - from_) / static_cast<double>(kDecoderSampleRate);
    const double step = NiceStep(span, 10);
    // The decimals follow the step: 0.02 gives ceil(1.699) = 2, and 5 gives 0. The 1e-9 keeps a
    // step of 0.1 at one decimal when log10 lands a hair above 1.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    const double first = std::ceil(from_ / static_cast<double>(kDecoderSampleRate) / step) * step;
    Font(cr, 10);
    Set(cr, kInk);
    cairo_set_line_width(cr, 1);
    for (double sec = first; sec * kDecoderSampleRate <= to_; sec += step) {
      const double px = X(sec * kDecoderSampleRate);
      cairo_move_to(cr, px, top);
      cairo_line_to(cr, px, top + 4);
      cairo_stroke(cr);
      char label[32];
      std::snprintf(label, sizeof label, "%.*f s", decimals, sec);
      Text(cr, px, top + 15, label, 0.5);
    }
  }

  // The bounds of each character: light lines through the waveform and the bit row.
  void CharacterGuides(cairo_t* cr) {
    cairo_save(cr);
    // The clip covers the waveform down through the characters row, but the lines stop at
    // kCharsTop, so they cross only the waveform and the bit row.
    cairo_rectangle(cr, kLeft, kWaveTop, PlotWidth(), kCharsTop + kCharsHeight - kWaveTop);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0.2, 0.6, 0.2, 0.35);
    cairo_set_line_width(cr, 1);
    for (const ViewCharacter& c : view_.characters) {
      const auto [a, b] = Span(c);
      for (double edge : {a, b}) {
        if (!InView(edge)) continue;
        // The position is rounded to a whole unit plus 0.5, so the 1-wide line stays sharp.
        cairo_move_to(cr, std::round(X(edge)) + 0.5, kWaveTop);
        cairo_line_to(cr, std::round(X(edge)) + 0.5, kCharsTop);
        cairo_stroke(cr);
      }
    }
    cairo_restore(cr);
  }

  // The samples a character's bits cover: from the start of its earliest bit cell to the pulse
  // that ended its latest one.
  std::pair<double, double> Span(const ViewCharacter& c) const {
    // The min and max handle a character read backwards, whose firstBit exceeds its lastBit. A bit
    // ends at its pulse, so the span starts one period before the earliest bit's pulse.
    const int lo = std::min(c.firstBit, c.lastBit);
    const int hi = std::max(c.firstBit, c.lastBit);
    return {PulseAt(lo) - view_.bits[static_cast<std::size_t>(lo)].period, PulseAt(hi)};
  }

  void RowLabel(cairo_t* cr, double top, double height, const std::string& label) {
    Font(cr, 11, true);
    Set(cr, kInk);
    Text(cr, kLeft - 6, top + height / 2 + 4, label, 1);
  }

  void Bits(cairo_t* cr) {
    RowLabel(cr, kBitsTop, kBitsHeight, "bits");
    // The spacing of neighbouring bits (its tenth percentile) decides between digits and ticks.
    std::vector<double> gaps;
    double previous = -1e9;
    for (std::size_t b = 0; b < view_.bits.size(); ++b) {
      const double pos = PulseAt(static_cast<int>(b));
      if (!InView(pos)) continue;
      const double px = X(pos);
      // The −1e9 start means the first bit in view adds no gap.
      if (previous > -1e9) gaps.push_back(std::abs(px - previous));
      previous = px;
    }
    double spacing = 13;
    if (!gaps.empty()) {
      // The tenth-smallest-percentile gap reflects the most crowded bits, so a few wide gaps do
      // not hide crowding. With 20 gaps it is index 2, the third smallest.
      std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 10), gaps.end());
      spacing = gaps[gaps.size() / 10];
    }
    // The font is 1.3 × spacing, capped at 13. Once it falls below 6 (spacing under about 4.6
    // units), ticks replace the digits.
    const double fontSize = std::min(13.0, spacing * 1.3);
    for (std::size_t b = 0; b < view_.bits.size(); ++b) {
      const ViewBit& bit = view_.bits[b];
      const double pos = PulseAt(static_cast<int>(b));
      if (!InView(pos)) continue;
      const double px = X(pos);
      Set(cr, bit.repaired ? kRepairedBit : bit.value == '1' ? kInk : kGrey);
      if (fontSize >= 6) {
        Font(cr, fontSize, bit.value == '1' || bit.repaired);
        Text(cr, px, kBitsTop + kBitsHeight / 2 + fontSize * 0.36, std::string(1, bit.value), 0.5);
      } else {
        // In tick form, a 1 is drawn at full height and a 0 at a third of it.
        const double h = bit.value == '1' ? kBitsHeight - 4 : (kBitsHeight - 4) / 3;
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, px, kBitsTop + kBitsHeight - 2);
        cairo_line_to(cr, px, kBitsTop + kBitsHeight - 2 - h);
        cairo_stroke(cr);
      }
      if (bit.repaired) {
        cairo_set_line_width(cr, 1.5);
        cairo_rectangle(cr, px - 6, kBitsTop + 1, 12, kBitsHeight - 2);
        cairo_stroke(cr);
      }
    }
  }

  void Characters(cairo_t* cr) {
    // The arrow shows the direction the characters were read in.
    RowLabel(cr, kCharsTop, kCharsHeight, !view_.framed ? "chars" : view_.reversed ? "chars \u2190" : "chars \u2192");
    if (!view_.framed) {
      Font(cr, 12);
      Set(cr, kGrey);
      Text(cr, kLeft + 8, kCharsTop + kCharsHeight / 2 + 4,
           view_.decoded && !view_.bits.empty() ? "nothing framed: no start sentinel after leading zeros, either way"
                                                : "no characters");
      return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, kLeft, kCharsTop, PlotWidth(), kCharsHeight);
    cairo_clip(cr);
    for (const ViewCharacter& c : view_.characters) {
      const auto [a, b] = Span(c);
      const double x0 = X(a);
      const double x1 = X(b);
      // Only one fill is chosen per character, so a repaired character whose parity failed is
      // coloured as failed.
      const Rgb fill = c.lrc ? kCharLrc : c.parityFailed ? kCharParity : c.repaired ? kCharRepaired : kCharOk;
      Set(cr, fill);
      cairo_rectangle(cr, x0, kCharsTop + 2, x1 - x0, kCharsHeight - 4);
      cairo_fill_preserve(cr);
      // A red outline marks a parity failure, or the LRC character when any LRC error was found.
      const bool bad = c.parityFailed || (c.lrc && !view_.lrcErrors.empty());
      cairo_set_line_width(cr, bad ? 2 : 1);
      if (bad) {
        cairo_set_source_rgb(cr, 0.8, 0, 0);
      } else {
        Set(cr, kGrey);
      }
      cairo_stroke(cr);
      const double w = x1 - x0;
      // Characters narrower than 5 units get their box but no letter or note.
      if (w < 5) continue;
      Set(cr, kInk);
      Font(cr, std::min(16.0, w * 0.8), true);
      Text(cr, (x0 + x1) / 2, kCharsTop + kCharsHeight / 2 + 2, std::string(1, c.value), 0.5);
      Font(cr, std::min(9.0, w * 0.45));
      const std::string note = c.lrc ? (view_.lrcErrors.empty() ? "LRC ok" : "LRC \u2717")
                               : c.parityFailed ? "parity"
                               : c.repaired     ? "repaired"
                                                : "";
      // The note is drawn only if it fits inside the box.
      if (!note.empty() && TextWidth(cr, note) < w) Text(cr, (x0 + x1) / 2, kCharsTop + kCharsHeight - 5, note, 0.5);
    }
    cairo_restore(cr);
  }

  void Period(cairo_t* cr) {
    Font(cr, 11, true);
    Set(cr, kInk);
    Text(cr, kLeft, kPeriodTop - 6,
         view_.showingSecond ? "bit period the second reading's clock held at each bit (samples)"
                             : "bit period learned at each bit (samples)");
    Font(cr, 10);
    Set(cr, kGrey);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, kLeft, kPeriodTop, PlotWidth(), kPeriodHeight);
    cairo_stroke(cr);
    // top starts at 1, so a view with no bits still has a scale. The 15% headroom keeps the
    // largest period below the box edge.
    double top = 1;
    for (std::size_t b = 0; b < view_.bits.size(); ++b) {
      if (InView(PulseAt(static_cast<int>(b)))) top = std::max(top, view_.bits[b].period);
    }
    top *= 1.15;
    auto y = [&](double v) { return kPeriodTop + kPeriodHeight - v / top * kPeriodHeight; };
    const double step = NiceStep(top, 4);
    // The grid lines start at step and stay below top; zero is the edge of the box.
    for (double v = step; v < top; v += step) GridLine(cr, y(v), Format("%g", v));
    TimeAxis(cr, kPeriodTop + kPeriodHeight);
    cairo_save(cr);
    cairo_rectangle(cr, kLeft, kPeriodTop, PlotWidth(), kPeriodHeight);
    cairo_clip(cr);
    Set(cr, kPeriod);
    cairo_set_line_width(cr, 1.5);
    bool started = false;
    // Only the bits in view are joined, so the line runs straight across any bits skipped between
    // them.
    for (std::size_t b = 0; b < view_.bits.size(); ++b) {
      const double pos = PulseAt(static_cast<int>(b));
      if (!InView(pos)) continue;
      const double px = X(pos);
      const double py = y(view_.bits[b].period);
      if (started) {
        cairo_line_to(cr, px, py);
      } else {
        cairo_move_to(cr, px, py);
        started = true;
      }
    }
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  void Legend(cairo_t* cr) {
    Font(cr, 11);
    double x = kLeft;
    const double y = kLegendTop;
    // Each swatch is an up or down triangle, a filled box, or a line, followed by its label. x
    // then moves past the label plus 18 units of space.
    auto swatch = [&](Rgb c, const std::string& label, bool triangleUp, bool triangleDown, bool box) {
      Set(cr, c);
      if (triangleUp || triangleDown) {
        const double d = triangleUp ? -1 : 1;
        cairo_move_to(cr, x + 5, y - 4 + d * 4);
        cairo_line_to(cr, x, y - 4 - d * 4);
        cairo_line_to(cr, x + 10, y - 4 - d * 4);
        cairo_close_path(cr);
        cairo_fill(cr);
      } else if (box) {
        cairo_rectangle(cr, x, y - 10, 14, 12);
        cairo_fill(cr);
      } else {
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, x, y - 4);
        cairo_line_to(cr, x + 14, y - 4);
        cairo_stroke(cr);
      }
      Set(cr, kInk);
      Text(cr, x + 18, y, label);
      x += 18 + TextWidth(cr, label) + 18;
    };
    swatch(kPositive, "positive pulse", true, false, false);
    swatch(kNegative, "negative pulse", false, true, false);
    // The threshold entries are left out for the second reading, whose waveform carries no
    // threshold lines.
    if (!view_.showingSecond) {
      swatch(kPositive, "Thi", false, false, false);
      swatch(kNegative, "Tlo", false, false, false);
      swatch(kGrey, "baseline (final values of the pass)", false, false, false);
    }
    swatch(kCharOk, "character", false, false, true);
    swatch(kCharParity, "parity failed", false, false, true);
    swatch(kCharRepaired, "bit repaired", false, false, true);
    swatch(kCharLrc, "LRC character", false, false, true);
    swatch(kPeriod, view_.showingSecond ? "bit period of the clock" : "bit period learned", false, false, false);
  }

  const std::vector<std::int16_t>& samples_;
  const SwipeView& view_;
  std::string name_;
  std::int32_t from_;
  std::int32_t to_;
  double width_;
};

}  // namespace

std::string SwipePlotSubtitle(const SwipeView& view) {
  const swipe::DecodeStats& st = view.stats;
  std::string line;
  // This has three cases: a buffer not decoded, the second reading shown, or a sweep pass shown.
  if (!view.decoded) {
    line = "buffer shorter than 300 bytes: the decoder does not look at it";
  } else if (view.showingSecond) {
    const std::string asked = "showing the second reading, as asked (--second): " +
                              (view.framed ? "it read " + view.text : "no checked read: " + view.secondFailure);
    // secondRead means the result came from the second reading. Without it, the second reading is
    // shown only because --second asked for it.
    line = (view.secondRead ? std::string("showing the second reading, whose text passed every check after no "
                                          "attempt of the sweep was accepted")
                            : asked) +
           "   |   sweep: " + std::to_string(st.passes) + " of 10 passes, " + std::to_string(st.attemptsClassified) +
           " attempts classified, " + std::to_string(st.attemptsFramed) + " framed";
  } else {
    line = "showing pass " + std::to_string(view.pass) + " (sensitivity " + Format("%.2f", view.sensitivity) +
           "), window " + std::to_string(view.window);
    // chosen marks the attempt the sweep itself selected. Otherwise, resultPass tells where the
    // result came from, and a negative value means no attempt framed.
    if (view.chosen) {
      line += st.accepted ? ": the attempt accepted" : ": the last attempt that framed (none passed every check with 16 characters or more)";
    } else if (st.resultPass >= 0) {
      line += " as asked; the result came from pass " + std::to_string(st.resultPass) + ", window " +
              std::to_string(st.resultWindow);
    } else {
      line += "; no attempt of the sweep framed anything";
    }
    line += "   |   sweep: " + std::to_string(st.passes) + " of 10 passes, " +
            std::to_string(st.attemptsClassified) + " attempts classified, " + std::to_string(st.attemptsFramed) +
            " framed";
    if (view.secondRead) {
      line += "; the result came from the second reading";
    } else if (view.secondRan) {
      line += "; second reading: " + (view.secondFailure.empty() ? std::string("no read") : view.secondFailure);
    }
  }
  return line;
}

std::string SwipePlotTitle(const SwipeView& view, const std::string& name) {
  return name + ": " + (view.result.empty() ? std::string("no read") : "read " + view.result);
}

bool WriteSwipePlot(const std::string& path, const std::vector<std::int16_t>& samples, const SwipeView& view,
                    const SwipePlotOptions& options, std::string& error) {
  const auto total = static_cast<std::int32_t>(samples.size());
  // At least two samples are needed, because X and Envelope divide by the span.
  if (total < 2) {
    error = "the recording holds too few samples to draw";
    return false;
  }
  std::int32_t from = 0;
  std::int32_t to = total;
  if (options.from >= 0 || options.to >= 0) {
    // Seconds become samples, capped at the recording's length. from is truncated and to is
    // rounded up, so --from 0.5 --to 1 at a rate of 44100 gives samples 22050 to 44100.
    if (options.from >= 0) from = static_cast<std::int32_t>(std::min<double>(total, options.from * kDecoderSampleRate));
    if (options.to >= 0) to = static_cast<std::int32_t>(std::min<double>(total, std::ceil(options.to * kDecoderSampleRate)));
    if (to - from < 2) {
      error = "--from/--to leave nothing of the recording (" + Format("%.3f", total / double(kDecoderSampleRate)) +
              " s) to draw";
      return false;
    }
  } else if (!view.pulses.empty()) {
    // The pulses of the attempt; when it framed, the frame and some of the bits around it (a
    // long noisy recording would otherwise squeeze the frame into a few columns).
    std::int32_t first = view.pulses.front().position;
    // The default range runs from the first pulse of the attempt to its last.
    std::int32_t last = view.pulses.back().position;
    if (view.framed) {
      auto at = [&](int bit) { return view.pulses[static_cast<std::size_t>(view.bits[static_cast<std::size_t>(bit)].pulse)].position; };
      std::int32_t a = total;
      std::int32_t b = 0;
      for (const ViewCharacter& c : view.characters) {
        a = std::min({a, at(c.firstBit), at(c.lastBit)});
        b = std::max({b, at(c.firstBit), at(c.lastBit)});
      }
      // A quarter of the frame's span is kept on each side: a frame over samples 10000–50000 keeps
      // 0–60000, within the pulses' range.
      const std::int32_t around = (b - a) / 4;
      first = std::max(first, a - around);
      last = std::min(last, b + around);
    }
    // The margin is the larger of 200 samples and a thirtieth of the range, clamped to the
    // recording.
    const std::int32_t margin = std::max<std::int32_t>(200, (last - first) / 30);
    from = std::max<std::int32_t>(0, first - margin);
    to = std::min<std::int32_t>(total, last + margin);
  }
  if (to - from < 2) {  // nothing to zoom to: a buffer of a sample or two
    from = 0;
    to = total;
  }

  // Wide enough for a digit per bit when the bits are many.
  std::size_t bitsInView = 0;
  for (const ViewBit& b : view.bits) {
    const std::int32_t pos = view.pulses[static_cast<std::size_t>(b.pulse)].position;
    bitsInView += pos >= from && pos <= to ? 1 : 0;
  }
  // 9 units per bit in view: 200 bits gives 90 + 96 + 1800 = 1986. The result is clamped to
  // between 1400 and 2400.
  const double width = std::clamp(kLeft + kRight + 9.0 * static_cast<double>(bitsInView), 1400.0, 2400.0);

  SwipePicture picture(samples, view, options.title, from, to, width);
  // The file's title joins the picture's title and subtitle lines.
  return WritePicture(path, width, kHeight, SwipePlotTitle(view, options.title) + " | " + SwipePlotSubtitle(view),
                      [&](cairo_t* cr) { picture.Draw(cr); }, error);
}

}  // namespace track2cli
