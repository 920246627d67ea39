#include "per_message_writer.h"

#include "message_headers.h"
#include "message_naming.h"

namespace ravelin {

corvane::Status PerMessageWriter::begin_folder(const ExportFolder& folder) {
  dir_ = root_;
  for (const auto& c : folder.components) dir_ /= c;
  return make_folders(dir_);
}

corvane::Status PerMessageWriter::add_item(std::string_view item, const MessageState& state) {
  std::string stem = message_file_stem(read_message_headers(item), naming_);
  auto file = NewFile::create(dir_);
  if (!file) return file.failure();
  if (auto w = write_message(*file, item, state, dir_, stem); !w) return w;
  auto path = file->commit(stem, extension_);
  if (!path) return path.failure();
  named(*path, state);
  return {};
}

}  // namespace ravelin
