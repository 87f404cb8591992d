// The picture of one recording: waveform with the thresholds and pulses of the attempt shown,
// the recovered bits, the bit period along the swipe and the framed characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "swipe_view.h"

namespace track2cli {

struct SwipePlotOptions {
  std::string title;       // the file's name, shown first in the title
  double from = -1;        // seconds; -1: the span of the attempt's pulses
  double to = -1;
};

// Writes the picture to `path` (.png, .svg or .pdf). False with a one-line message.
bool WriteSwipePlot(const std::string& path, const std::vector<std::int16_t>& samples, const SwipeView& view,
                    const SwipePlotOptions& options, std::string& error);

// The title line of the picture: the file and what was read. The line under it: the attempt
// shown and the sweep. Both, joined by " | ", are the document title of a PDF or SVG.
std::string SwipePlotTitle(const SwipeView& view, const std::string& name);
std::string SwipePlotSubtitle(const SwipeView& view);

}  // namespace track2cli
