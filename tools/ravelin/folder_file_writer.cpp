/*
 * Keeps one output file open at a time and feeds items into it: begin_folder creates the file,
 * add_item appends, and close_file writes the end and has the file named. In combined mode the
 * first folder opens the file, end_folder leaves it open, and finish or finish_cut_off closes it.
 */
#include "folder_file_writer.h"

namespace ravelin {

corvane::Status FolderFileWriter::begin_folder(const ExportFolder& folder) {
  folder_ = folder.name;
  index_in_folder_ = 0;
  // A later folder of a combined export goes on in the open file: its index_in_folder_ restarts,
  // while items_in_file_ runs on.
  if (combined_ && file_) return {};
  dir_ = root_;
  if (combined_) {
    name_ = export_name_;
  } else {
    for (std::size_t i = 0; i + 1 < folder.components.size(); ++i) dir_ /= folder.components[i];
    name_ = folder.components.back();
  }
  if (auto s = make_folders(dir_); !s) return s;
  auto f = NewFile::create(dir_);
  if (!f) return f.failure();
  file_.emplace(std::move(*f));
  items_in_file_ = 0;
  return write_start(*file_);
}

corvane::Status FolderFileWriter::add_item(std::string_view item, const MessageState&) {
  if (!file_) return corvane::make_error("The folder's file could not be created");
  ++index_in_folder_;
  auto s = write_item(*file_, items_in_file_, folder_, index_in_folder_, item);
  if (s) ++items_in_file_;
  return s;
}

corvane::Status FolderFileWriter::close_file(bool whole) {
  if (!file_) return {};
  auto s = write_end(*file_);
  if (!s) {
    file_.reset();
    return s;
  }
  auto named = whole_file(whole) ? file_->commit(name_, extension_) : file_->commit_incomplete(name_, extension_);
  file_.reset();
  if (!named) return named.failure();
  return {};
}

corvane::Status FolderFileWriter::end_folder() { return combined_ ? corvane::Status() : close_file(true); }
corvane::Status FolderFileWriter::finish() { return close_file(true); }
corvane::Status FolderFileWriter::finish_cut_off() { return close_file(false); }

}  // namespace ravelin
