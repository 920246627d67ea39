#pragma once
// The frame of writers that fill one file per folder (<parent folders>/
// <folder><extension>) or, combined, one for the whole export
// (<export name><extension>): the file stays unnamed until it is complete,
// and one cut short by the end of the input is named "<name> (incomplete)".
#include <cstdint>
#include <optional>
#include <string>

#include "format_writer.h"
#include "output_files.h"

namespace ravelin {

class FolderFileWriter : public FormatWriter {
 public:
  corvane::Status begin_folder(const ExportFolder& folder) override;
  corvane::Status add_item(std::string_view item, const MessageState& state) override;
  bool files_hold_many_items() const override { return true; }
  corvane::Status end_folder() override;
  corvane::Status finish() override;
  corvane::Status finish_cut_off() override;

 protected:
  FolderFileWriter(fs::path root, bool combined, std::string export_name, std::string extension)
      : root_(std::move(root)), combined_(combined), export_name_(std::move(export_name)), extension_(std::move(extension)) {}

  virtual corvane::Status write_start(NewFile&) { return {}; }
  // items_in_file: the items already in this file.
  virtual corvane::Status write_item(NewFile& file, std::uint64_t items_in_file, const std::string& folder,
                                     std::uint64_t index_in_folder, std::string_view item) = 0;
  virtual corvane::Status write_end(NewFile&) { return {}; }

 private:
  corvane::Status close_file(bool whole);

  fs::path root_;
  bool combined_;
  std::string export_name_;
  std::string extension_;
  std::optional<NewFile> file_;
  fs::path dir_;
  std::string name_;
  std::string folder_;
  std::uint64_t items_in_file_ = 0;
  std::uint64_t index_in_folder_ = 0;
};

}  // namespace ravelin
