/*
 * Lays out text with Pango and draws it line by line on cairo pages obtained from a PageSink.
 * draw_pages makes one layout for the headers and one per piece of the body and hands each to
 * Pages::place, which opens a new page when a line no longer fits. Pages carries the current
 * context and height from one layout to the next, so a page can hold lines of several. Its close
 * has to follow the last placement to end the open page.
 */
#include "page_layout.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <memory>

#include "file_names.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

struct LayoutUnref {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
struct FontFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct IterFree {
  void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};

// The text as Pango is given it: valid UTF-8, and U+0000 shown as U+FFFD,
// since Pango and GMarkup read C strings and would end the text there.
std::string drawable(std::string_view s) {
  std::string mended = corvane::utf8::mend(s);
  if (mended.find('\0') == std::string::npos) return mended;
  std::string out;
  out.reserve(mended.size() + 2);
  for (char c : mended) {
    if (c == '\0') out += corvane::utf8::kReplacement;
    else out.push_back(c);
  }
  return out;
}

std::string escape_markup(const std::string& s) {
  // GLib returns a newly allocated string; the unique_ptr frees it with g_free after it is copied
  // into the result.
  std::unique_ptr<gchar, GFree> e(g_markup_escape_text(s.data(), static_cast<gssize>(s.size())));
  return e.get();
}

class Pages {
 public:
  explicit Pages(PageSink& sink) : sink_(sink) {}

  // Places every line of the layout, opening pages as needed.
  corvane::Status place(PangoLayout* layout) {
    std::unique_ptr<PangoLayoutIter, IterFree> iter(pango_layout_get_iter(layout));
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
      // Pango counts in units of 1/PANGO_SCALE and measures from the top of the layout, not of the
      // page. Hence only differences, such as baseline less top, are added to y_ when drawing.
      const double top = static_cast<double>(logical.y) / PANGO_SCALE;
      const double height = static_cast<double>(logical.height) / PANGO_SCALE;
      const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter.get())) / PANGO_SCALE;
      // No context yet means no page yet, so the first line opens one. A line taller than the
      // space between the margins still gets drawn, on a page begun for it, as the height is not
      // tested again.
      if (cr_ == nullptr || y_ + height > kPageHeight - kMargin) {
        if (auto s = next_page(); !s) return s;
      }
      cairo_move_to(cr_, kMargin, y_ + (baseline - top));
      pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(iter.get()));
      y_ += height;
    } while (pango_layout_iter_next_line(iter.get()));
    return {};
  }

  // May move past the bottom margin; the next line then opens a page, where y_ starts afresh and
  // the gap is lost.
  void gap(double points) { y_ += points; }

  corvane::Status close() {
    if (cr_ == nullptr) return {};
    // Cleared before the page is ended, so that a failing end_page is not called again by a later
    // close.
    cr_ = nullptr;
    return sink_.end_page();
  }

  cairo_t* context() {
    return cr_;
  }

 private:
  corvane::Status next_page() {
    if (auto s = close(); !s) return s;
    auto cr = sink_.begin_page();
    if (!cr) return cr.failure();
    cr_ = *cr;
    cairo_set_source_rgb(cr_, 0, 0, 0);
    y_ = kMargin;
    return {};
  }

  PageSink& sink_;
  cairo_t* cr_ = nullptr;
  double y_ = kMargin;
};

// Cuts text into pieces of about `size` bytes at line ends (or at a
// character boundary when a line is longer), so no layout grows large.
std::vector<std::string_view> pieces(std::string_view text, std::size_t size) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > size) {
      std::size_t nl = text.rfind('\n', size);
      // The newline stays with the piece it ends: one found at byte 16,000 gives a piece of 16,001
      // bytes.
      cut = nl != std::string_view::npos && nl > 0 ? nl + 1 : cut_utf8(text, size).size();
      // A cut of 0 would never shorten the text, and the loop would not end.
      if (cut == 0) cut = std::min(text.size(), size);
    }
    out.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  return out;
}

}  // namespace

corvane::Status draw_pages(const PageText& text, PageSink& sink) {
  // A scratch surface gives the layouts their font metrics before any page exists.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* measure = cairo_create(scratch);
  std::unique_ptr<PangoFontDescription, FontFree> font(pango_font_description_from_string("Sans 10"));
  auto make_layout = [&]() {
    PangoLayout* l = pango_cairo_create_layout(measure);
    pango_layout_set_font_description(l, font.get());
    pango_layout_set_width(l, static_cast<int>((kPageWidth - 2 * kMargin) * PANGO_SCALE));
    // Breaks between words where it can, and inside a word, such as a long link, that is wider
    // than the line.
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    return std::unique_ptr<PangoLayout, LayoutUnref>(l);
  };

  Pages pages(sink);
  corvane::Status status;
  {
    std::string markup;
    // Values are escaped because the markup parser would take the angle brackets in "Name
    // <address>" for a tag.
    for (const auto& [label, value] : text.headers)
      markup += "<b>" + escape_markup(label) + ":</b> " + escape_markup(drawable(value)) + "\n";
    auto layout = make_layout();
    // Removes the newline after the last header, which would add a blank line to the layout.
    if (!markup.empty()) markup.pop_back();
    pango_layout_set_markup(layout.get(), markup.c_str(), static_cast<int>(markup.size()));
    status = pages.place(layout.get());
  }
  pages.gap(12);
  std::string body = drawable(text.body);
  bool cut = false;
  if (body.size() > kMaxRenderedText) {
    body = std::string(cut_utf8(body, kMaxRenderedText));
    cut = true;
  }
  if (cut) body += "\n\n[The rest of the text is left out of this rendering; the message file holds all of it.]";
  // pieces returns nothing for an empty text; the space makes it return one piece.
  if (body.empty()) body = " ";
  for (auto piece : pieces(body, 16 * 1024)) {
    if (!status) break;
    auto layout = make_layout();
    pango_layout_set_text(layout.get(), piece.data(), static_cast<int>(piece.size()));
    status = pages.place(layout.get());
  }
  // Runs after a failed placement too, so an open page is still ended; the placement's error then
  // takes precedence over the one from closing.
  auto closed = pages.close();
  cairo_destroy(measure);
  cairo_surface_destroy(scratch);
  if (!status) return status;
  return closed;
}

}  // namespace ravelin
