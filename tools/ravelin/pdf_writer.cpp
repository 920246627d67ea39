/*
 * Draws readable messages as PDF pages or PNG images. Each message is read into a ReadableMessage,
 * page_text turns that into labelled header lines and a body, and draw_pages draws them on a
 * PageSink. PdfPages and PngPages are such sinks and send cairo's bytes through write_to_file into
 * a NewFile. The per-message writers build a sink for one message, while the combined PDF keeps a
 * single sink from write_start to write_end. Attachments have to be saved before drawing, since
 * their links are part of the drawn text.
 */
#include "pdf_writer.h"

#include <cairo-pdf.h>

#include <memory>

#include "folder_file_writer.h"
#include "page_layout.h"
#include "per_message_writer.h"
#include "readable_message.h"

namespace ravelin {
namespace {

// Lists the attachments that were saved, not those the content names, so one that could not be
// decoded does not appear.
PageText page_text(const ReadableMessage& m) {
  PageText t{header_lines(m.headers), readable_text(m.content)};
  if (!m.attachments.empty()) {
    t.body += "\n\nAttachments:\n";
    for (const auto& a : m.attachments) t.body += "  " + a.link + "\n";
  }
  return t;
}

// Cairo's output written into a file that is not named yet.
struct StreamTarget {
  NewFile* file;
  // Cairo's callback can return only a status code, so the real error is kept here for the caller
  // to pick up afterwards.
  corvane::Status status;
};

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  auto* target = static_cast<StreamTarget*>(closure);
  // Once a write has failed nothing more is written, so the first error stays the one reported.
  if (!target->status) return CAIRO_STATUS_WRITE_ERROR;
  target->status = target->file->write(std::string_view(reinterpret_cast<const char*>(data), length));
  return target->status ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

class PdfPages : public PageSink {
 public:
  // Cairo keeps the address of target_ for as long as the surface lives, so this object must stay
  // where it was built.
  explicit PdfPages(NewFile& file) : target_{&file, {}} {
    surface_ = cairo_pdf_surface_create_for_stream(write_to_file, &target_, kPageWidth, kPageHeight);
    cr_ = cairo_create(surface_);
  }
  // Destroying a surface that was not finished finishes it first, which can still send bytes
  // through write_to_file, so the file must be alive here.
  ~PdfPages() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // One context serves all the pages, because cairo_show_page leaves a cleared page behind for the
  // next one.
  corvane::Result<cairo_t*> begin_page() override { return cr_; }
  corvane::Status end_page() override {
    cairo_show_page(cr_);
    return target_.status;
  }
  // Finishing writes the end of the PDF, so this can fail even when each page went through. The
  // stored error is looked at first, as cairo would report the same failure only as a general
  // write error.
  corvane::Status finish() {
    cairo_surface_finish(surface_);
    if (!target_.status) return target_.status;
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS)
      return corvane::make_error(std::string("The PDF could not be written: ") +
                                 cairo_status_to_string(cairo_surface_status(surface_)));
    return {};
  }

 private:
  StreamTarget target_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

class SinglePdf : public PerMessageWriter {
 public:
  SinglePdf(fs::path root, std::string naming) : PerMessageWriter(std::move(root), std::move(naming), ".pdf") {}

 protected:
  corvane::Status write_message(NewFile& file, std::string_view item, const MessageState&, const fs::path& dir,
                                std::string& stem) override {
    // Reading may put a number into stem, so that the page and its folder match: "Offer" can
    // become "Offer (1)", which gives "Offer (1).pdf" beside "Offer (1)_files".
    ReadableMessage m = read_readable_message(item, dir, PageName{&stem, ".pdf"});
    // Set before the failure check below, so that fill_and_name can remove the folder even when
    // saving stopped halfway.
    made_beside_ = m.folder;
    for (const auto& p : m.problems) warn(p);
    if (m.output_failure) return *m.output_failure;
    PdfPages pages(file);
    if (auto s = draw_pages(page_text(m), pages); !s) return s;
    return pages.finish();
  }
};

class CombinedPdf : public FolderFileWriter {
 public:
  // The base class is initialised before the member, so root is still whole when it is passed
  // there and is moved from only afterwards.
  CombinedPdf(fs::path root, const ExportSettings& s)
      : FolderFileWriter(root, true, s.folder_name, ".pdf"), attachments_(std::move(root), s.folder_name) {}

 protected:
  corvane::Status write_start(NewFile& f) override {
    pages_ = std::make_unique<PdfPages>(f);
    return {};
  }
  corvane::Status write_item(NewFile&, std::uint64_t in_file, const std::string&, std::uint64_t,
                             std::string_view item) override {
    ReadableMessage m = attachments_.read(item, in_file);
    for (const auto& p : m.problems) warn(p);
    if (m.output_failure) return *m.output_failure;
    return draw_pages(page_text(m), *pages_);
  }
  corvane::Status write_end(NewFile&) override {
    auto s = pages_->finish();
    // The sink goes while the file it writes to is still at hand.
    pages_.reset();
    return s;
  }
  void abandon() override { attachments_.remove(); }

 private:
  CombinedAttachments attachments_;
  std::unique_ptr<PdfPages> pages_;
};

// Pages as images at twice the point size (144 dots per inch).
class PngPages : public PageSink {
 public:
  PngPages(NewFile& first, fs::path dir, std::string stem) : first_(first), dir_(std::move(dir)), stem_(std::move(stem)) {}
  ~PngPages() override { drop(); }

  corvane::Result<cairo_t*> begin_page() override {
    drop();
    // A page of 595 x 842 points becomes 1190 x 1684 pixels.
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kPageWidth * 2), static_cast<int>(kPageHeight * 2));
    cr_ = cairo_create(surface_);
    // A new image is black, so it is painted white. The scale set afterwards lets the layout go on
    // counting in points: the margin of 50 lands at pixel 100.
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_scale(cr_, 2, 2);
    return cr_;
  }

  corvane::Status end_page() override {
    ++page_;
    cairo_surface_flush(surface_);
    // The first page fills the file that the caller opened and will name. Later pages get files of
    // their own, named at once, such as "Offer_page2.png".
    if (page_ == 1) return write_png(first_);
    auto file = NewFile::create(dir_);
    if (!file) return file.failure();
    if (auto s = write_png(*file); !s) return s;
    auto named = file->commit(stem_ + "_page" + std::to_string(page_), ".png");
    if (!named) return named.failure();
    return {};
  }

 private:
  corvane::Status write_png(NewFile& file) {
    StreamTarget target{&file, {}};
    cairo_status_t st = cairo_surface_write_to_png_stream(surface_, write_to_file, &target);
    if (!target.status) return target.status;
    if (st != CAIRO_STATUS_SUCCESS) return corvane::make_error(std::string("The image could not be written: ") + cairo_status_to_string(st));
    return {};
  }
  // Both pointers are cleared, so this may run before each page and again from the destructor.
  void drop() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
  }

  NewFile& first_;
  fs::path dir_;
  std::string stem_;
  int page_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

class SinglePng : public PerMessageWriter {
 public:
  SinglePng(fs::path root, std::string naming) : PerMessageWriter(std::move(root), std::move(naming), ".png") {}

 protected:
  corvane::Status write_message(NewFile& file, std::string_view item, const MessageState&, const fs::path& dir,
                                std::string& stem) override {
    ReadableMessage m = read_readable_message(item, dir, PageName{&stem, ".png"});
    made_beside_ = m.folder;
    for (const auto& p : m.problems) warn(p);
    if (m.output_failure) return *m.output_failure;
    // The sink is built after reading, so its later pages carry the number that stem may have been
    // given.
    PngPages pages(file, dir, stem);
    return draw_pages(page_text(m), pages);
  }
};

}  // namespace

std::unique_ptr<FormatWriter> make_pdf_writer(const fs::path& root, const ExportSettings& settings) {
  if (settings.combine_into_single_file) return std::make_unique<CombinedPdf>(root, settings);
  return std::make_unique<SinglePdf>(root, settings.naming_convention);
}

// Images are made per message whether or not a single file is asked for.
std::unique_ptr<FormatWriter> make_png_writer(const fs::path& root, const ExportSettings& settings) {
  return std::make_unique<SinglePng>(root, settings.naming_convention);
}

}  // namespace ravelin
