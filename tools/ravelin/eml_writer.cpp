#include "eml_writer.h"

#include "message_headers.h"
#include "message_naming.h"
#include "output_files.h"

namespace ravelin {
namespace {

class EmlWriter : public FormatWriter {
 public:
  EmlWriter(fs::path root, std::string naming) : root_(std::move(root)), naming_(std::move(naming)) {}

  corvane::Status begin_folder(const ExportFolder& folder) override {
    dir_ = root_;
    for (const auto& c : folder.components) dir_ /= c;
    return make_folders(dir_);
  }

  corvane::Status add_item(std::string_view item) override {
    auto file = NewFile::create(dir_);
    if (!file) return corvane::make_error(file.error());
    if (auto w = file->write(item); !w) return w;
    auto named = file->commit(message_file_stem(read_message_headers(item), naming_), ".eml");
    if (!named) return corvane::make_error(named.error());
    return {};
  }

  corvane::Status end_folder() override { return {}; }
  corvane::Status finish() override { return {}; }

 private:
  fs::path root_;
  std::string naming_;
  fs::path dir_;
};

}  // namespace

std::unique_ptr<FormatWriter> make_eml_writer(const std::filesystem::path& root, std::string naming_convention) {
  return std::make_unique<EmlWriter>(root, std::move(naming_convention));
}

}  // namespace ravelin
