#pragma once
// Lays out a readable rendering on pages with pango over cairo: the header
// lines in bold, then the body text, wrapped to the page width and broken
// across as many pages as it takes. Fonts come from fontconfig, so every
// script that the installed fonts cover is drawn.
#include <string>
#include <vector>

#include <cairo.h>

#include "platform/result.h"

namespace ravelin {

// A4 in points, with its margins.
inline constexpr double kPageWidth = 595.0;
inline constexpr double kPageHeight = 842.0;
inline constexpr double kMargin = 50.0;

// The body text that is laid out at the most; the rest is left out with a
// note, so an enormous text part cannot take the rendering's time.
inline constexpr std::size_t kMaxRenderedText = 128 * 1024;

class PageSink {
 public:
  virtual ~PageSink() = default;
  // A cleared page of kPageWidth x kPageHeight units to draw on.
  virtual corvane::Result<cairo_t*> begin_page() = 0;
  virtual corvane::Status end_page() = 0;
};

struct PageText {
  std::vector<std::pair<std::string, std::string>> headers;  // label, value
  std::string body;
};

// Draws the text from the top of a new page on; every page it opens it ends.
corvane::Status draw_pages(const PageText& text, PageSink& sink);

}  // namespace ravelin
