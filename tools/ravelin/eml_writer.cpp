#include "eml_writer.h"

#include "per_message_writer.h"

namespace ravelin {
namespace {

class EmlWriter : public PerMessageWriter {
 public:
  EmlWriter(fs::path root, std::string naming) : PerMessageWriter(std::move(root), std::move(naming), ".eml") {}

 protected:
  corvane::Status write_message(NewFile& file, std::string_view item, const fs::path&, const std::string&) override {
    return file.write(item);
  }
};

}  // namespace

std::unique_ptr<FormatWriter> make_eml_writer(const std::filesystem::path& root, std::string naming_convention) {
  return std::make_unique<EmlWriter>(root, std::move(naming_convention));
}

}  // namespace ravelin
