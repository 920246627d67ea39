#pragma once
// The frame of writers that make one file per message in the folder's own
// folder (<folder path>/<name><extension>), named by the naming convention.
#include <optional>
#include <string>

#include "format_writer.h"
#include "output_files.h"

namespace ravelin {

class PerMessageWriter : public FormatWriter {
 public:
  corvane::Status begin_folder(const ExportFolder& folder) override;
  corvane::Status add_item(std::string_view item, const MessageState& state) override;
  corvane::Status end_folder() override { return {}; }
  corvane::Status finish() override { return {}; }

 protected:
  PerMessageWriter(fs::path root, std::string naming, std::string extension)
      : root_(std::move(root)), naming_(std::move(naming)), extension_(std::move(extension)) {}

  // Fills the message's file; dir and stem are where it will be named, for
  // files that go beside it (a writer may give stem a number to match them).
  virtual corvane::Status write_message(NewFile& file, std::string_view item, const MessageState& state,
                                        const fs::path& dir, std::string& stem) = 0;
  // A folder write_message made beside the file (its attachments); removed
  // when the file is not kept.
  std::optional<fs::path> made_beside_;

 private:
  fs::path root_;
  std::string naming_;
  std::string extension_;
  fs::path dir_;
};

}  // namespace ravelin
