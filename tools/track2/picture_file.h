// Pictures drawn with cairo into a PNG, SVG or PDF file chosen by the file's extension. The
// file appears whole or not at all: it is drawn into a temporary file beside the target and
// renamed over it once complete.
#pragma once

#include <functional>
#include <string>

#include <cairo.h>

namespace track2cli {

enum class PictureKind { png, svg, pdf };

// The kind named by the extension of `path` (case ignored); false with a one-line message.
bool PictureKindOf(const std::string& path, PictureKind& kind, std::string& error);

// Whether a picture can be written to `path` (its kind known, its folder writable): checked
// before a long computation. False with a one-line message.
bool CanWritePicture(const std::string& path, std::string& error);

// Draws a picture of `width` x `height` (pixels for PNG, points for SVG and PDF) with `draw`
// and writes it to `path`. `title` becomes the PDF's document title and the SVG's <title>. False with a one-line
// message when the file cannot be written; nothing is left behind then.
bool WritePicture(const std::string& path, double width, double height, const std::string& title,
                  const std::function<void(cairo_t*)>& draw, std::string& error);

// The pictures' text: DejaVu Sans of `size`, bold or not.
void Font(cairo_t* cr, double size, bool bold = false);
// Text with its left end (align 0), centre (0.5) or right end (1) at x, baseline at y.
void Text(cairo_t* cr, double x, double y, const std::string& s, double align = 0);

}  // namespace track2cli
