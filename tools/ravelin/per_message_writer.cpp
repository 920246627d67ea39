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
  std::string stem = message_file_stem(read_naming_headers(item), naming_);
  auto file = NewFile::create(dir_);
  if (!file) return file.failure();
  made_beside_.reset();
  const auto not_kept = [this](corvane::Error e) -> corvane::Status {
    if (made_beside_) remove_made_folder(*made_beside_);
    return e;
  };
  if (auto w = write_message(*file, item, state, dir_, stem); !w) return not_kept(w.failure());
  auto path = file->commit(stem, extension_);
  if (!path) return not_kept(path.failure());
  return {};
}

}  // namespace ravelin
