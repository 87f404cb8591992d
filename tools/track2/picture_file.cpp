/*
 * Writes cairo pictures as PNG, SVG or PDF files. Each picture is drawn into a temporary file in
 * the target's folder and renamed over the target only after every step has succeeded; on any
 * failure the temporary is removed and the old target stays as it was. PictureKindOf chooses the
 * format from the extension. CanWritePicture runs the same two checks as WritePicture (the kind,
 * then a temporary file) without drawing anything. WritePicture paints a white background, hands
 * the context to the caller's draw, writes the surface, adds the SVG title, then renames. Font and
 * Text are the helpers that draw callers use for text.
 */
#include "picture_file.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace track2cli {
namespace {

std::string Lower(std::string s) {
  // The cast through unsigned char keeps bytes above 127 in the range tolower accepts.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A temporary file in the target's folder, readable as a file made with open() would be.
bool MakeTemporary(const std::string& path, std::string& temporary, std::string& error) {
  const std::size_t slash = path.find_last_of('/');
  // A path with no '/' gives an empty folder, so "out.svg" yields the pattern ".out.svg.XXXXXX" in
  // the working directory, and "a/out.svg" yields "a/.out.svg.XXXXXX".
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<char> pattern(folder.begin(), folder.end());
  const std::string tail = "." + name + ".XXXXXX";
  pattern.insert(pattern.end(), tail.begin(), tail.end());
  // mkstemp needs a writable, NUL-terminated buffer ending in six X's. It replaces them in place,
  // so pattern.data() then holds the real name.
  pattern.push_back('\0');
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // The umask can only be read by setting it, so the second call puts the old mask back. mkstemp
  // creates the file with owner-only access, and fchmod widens that to 0666 under the current
  // mask, as open() would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);  // best effort: the file stays usable by its owner either way
  // Only the name is kept: cairo and fopen reopen the file by name.
  close(fd);
  temporary = pattern.data();
  return true;
}

// Only <, > and & are replaced, which is enough for text inside an element, where the title goes.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// cairo draws text as glyph outlines; a <title> element right after the opening <svg> tag
// keeps the picture's title readable as text (viewers show it, tools can search it).
bool AddSvgTitle(const std::string& file, const std::string& title) {
  std::string svg;
  {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) svg.append(buffer, n);
    const bool readOk = std::ferror(in) == 0;
    std::fclose(in);
    if (!readOk) return false;
  }
  // The title goes right after the '>' of the first "<svg", making it the root's first child. When
  // no such tag exists, errno is set to EINVAL so that the caller's strerror message names a
  // cause.
  const std::size_t open = svg.find("<svg");
  const std::size_t end = open == std::string::npos ? open : svg.find('>', open);
  if (end == std::string::npos) {
    errno = EINVAL;
    return false;
  }
  svg.insert(end + 1, "\n<title>" + XmlEscaped(title) + "</title>");
  // This rewrites the temporary, not the target, so a failed write here still leaves the target
  // untouched.
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
  // fclose is checked as well, because buffered data may fail only when it is flushed.
  return std::fclose(out) == 0 && written;
}

}  // namespace

bool PictureKindOf(const std::string& path, PictureKind& kind, std::string& error) {
  // Only a dot after the last '/' counts, so "a.b/plot" has no extension, and "plot.PNG" gives
  // png.
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  const std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                              ? ""
                              : Lower(path.substr(dot + 1));
  if (ext == "png") {
    kind = PictureKind::png;
  } else if (ext == "svg") {
    kind = PictureKind::svg;
  } else if (ext == "pdf") {
    kind = PictureKind::pdf;
  } else {
    error = "cannot tell the picture type of " + path + ": name it .png, .svg or .pdf";
    return false;
  }
  return true;
}

bool CanWritePicture(const std::string& path, std::string& error) {
  PictureKind kind;
  std::string temporary;
  // A real temporary file is made and then deleted, which shows that the folder is writable at
  // this moment.
  if (!PictureKindOf(path, kind, error) || !MakeTemporary(path, temporary, error)) return false;
  std::remove(temporary.c_str());
  return true;
}

bool WritePicture(const std::string& path, double width, double height, const std::string& title,
                  const std::function<void(cairo_t*)>& draw, std::string& error) {
  PictureKind kind;
  if (!PictureKindOf(path, kind, error)) return false;
  std::string temporary;
  if (!MakeTemporary(path, temporary, error)) return false;

  cairo_surface_t* surface = nullptr;
  switch (kind) {
    case PictureKind::png:
      // PNG is drawn into an in-memory image whose size is rounded up to whole pixels (1400.2
      // becomes 1401). It is written to the temporary file only after drawing. RGB24 has no alpha,
      // so the white paint below is the background.
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width)),
                                           static_cast<int>(std::ceil(height)));
      break;
    case PictureKind::svg:
      surface = cairo_svg_surface_create(temporary.c_str(), width, height);
      break;
    case PictureKind::pdf:
      surface = cairo_pdf_surface_create(temporary.c_str(), width, height);
      // The PDF metadata is set on the surface before anything is drawn.
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "track2");
      break;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  draw(cr);
  // The status is read before cairo_destroy, since the context and its sticky drawing error are
  // gone afterwards.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && kind == PictureKind::png) {
    // A drawing error stops the PNG write, so the first error is the one reported.
    status = cairo_surface_write_to_png(surface, temporary.c_str());
  }
  // Finishing flushes SVG and PDF output into the temporary; the surface status afterwards catches
  // errors from that write.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // The font caches cairo keeps for the process: released, so that a leak checker run over the
  // tool sees only what the tool itself kept.
  cairo_debug_reset_static_data();

  // Each failure path below removes the temporary, so nothing is left behind.
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + path + ": " + cairo_status_to_string(status);
    std::remove(temporary.c_str());
    return false;
  }
  if (kind == PictureKind::svg && !AddSvgTitle(temporary, title)) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  // The temporary sits in the target's folder, so rename replaces the target in one step on the
  // same file system.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

void Font(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

void Text(cairo_t* cr, double x, double y, const std::string& s, double align) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // x_advance is where the pen ends, so align 0.5 on text 40 units wide starts the text at x − 20.
  cairo_move_to(cr, x - align * e.x_advance, y);
  cairo_show_text(cr, s.c_str());
}

}  // namespace track2cli
