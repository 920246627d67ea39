/*
 * Writes messages into mbox files, one open part at a time. begin_folder settles the directory and
 * stem and opens part 1, add_item moves on to the next part when an entry would pass the split
 * size, and close_part gives the file its name. A combined file stays open across folders until
 * finish. An empty file_ means no part is open, so closing again does nothing.
 */
#include "mbox_writer.h"

#include <optional>

#include "mboxrd.h"
#include "output_files.h"

namespace ravelin {
namespace {

class MboxWriter : public FormatWriter {
 public:
  MboxWriter(fs::path root, const ExportSettings& s)
      : root_(std::move(root)),
        combined_(s.combine_into_single_file),
        combined_name_(s.folder_name),
        split_size_(s.split_mbox ? s.split_size_bytes : 0) {}

  corvane::Status begin_folder(const ExportFolder& folder) override {
    if (combined_ && file_) return {};
    dir_ = root_;
    if (combined_) {
      name_ = combined_name_;
    } else {
      // The last component names the file, not a directory: A, B, C gives root/A/B and the stem C.
      // The list must not be empty, as back() is taken.
      for (std::size_t i = 0; i + 1 < folder.components.size(); ++i) dir_ /= folder.components[i];
      name_ = folder.components.back();
    }
    part_ = 1;
    if (auto s = make_folders(dir_); !s) return s;
    return open_part();
  }

  corvane::Status add_item(std::string_view item, const MessageState& state) override {
    if (!file_) return corvane::make_error("The folder's file could not be created");
    const std::string from_line = mbox_from_line(item, state);
    const std::string state_headers = mbox_state_headers(state);
    // An empty part takes an entry of any size. With a split size of 1000 and 900 bytes written,
    // an entry of 100 still fits; one of 101 starts the next part.
    if (split_size_ > 0 && file_->size() > 0 &&
        file_->size() + mboxrd_entry_size(from_line, state_headers, item) > split_size_) {
      if (auto s = close_part(); !s) return s;
      ++part_;
      if (auto s = open_part(); !s) return s;
    }
    return write_mboxrd_entry(*file_, from_line, state_headers, item);
  }

  bool files_hold_many_items() const override { return true; }
  corvane::Status end_folder() override { return combined_ ? corvane::Status() : close_part(); }
  corvane::Status finish() override { return close_part(); }
  corvane::Status finish_cut_off() override { return close_part(false); }

 private:
  corvane::Status open_part() {
    auto f = NewFile::create(dir_);
    if (!f) return f.failure();
    file_.emplace(std::move(*f));
    return {};
  }

  corvane::Status close_part(bool whole = true) {
    if (!file_) return {};
    std::string stem = part_ == 1 ? name_ : name_ + "_" + std::to_string(part_);
    auto named = whole_file(whole) ? file_->commit(stem, ".mbox") : file_->commit_incomplete(stem, ".mbox");
    // Dropped before the result is checked, so a failed commit is not tried again by finish().
    file_.reset();
    if (!named) return named.failure();
    return {};
  }

  fs::path root_;
  bool combined_;
  std::string combined_name_;
  std::uint64_t split_size_;
  fs::path dir_;
  std::string name_;
  unsigned part_ = 1;
  std::optional<NewFile> file_;
};

}  // namespace

std::unique_ptr<FormatWriter> make_mbox_writer(const std::filesystem::path& root, const ExportSettings& settings) {
  return std::make_unique<MboxWriter>(root, settings);
}

}  // namespace ravelin
