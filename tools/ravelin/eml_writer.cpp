#include "eml_writer.h"

#include "per_message_writer.h"

namespace ravelin {
namespace {

class EmlWriter : public PerMessageWriter {
 public:
  // Filling a file asks nothing but its bytes and time of it: the files are
  // filled and named on a thread of their own, while the next message is
  // read and named.
  EmlWriter(fs::path root, std::string naming)
      : PerMessageWriter(std::move(root), std::move(naming), ".eml", /*own_thread=*/true) {}

 protected:
  corvane::Status write_message(NewFile& file, std::string_view item, const MessageState& state, const fs::path&,
                                std::string& stem) override {
    if (auto w = file.write(item); !w) return w;
    // The file's time is when the server received the message, which is
    // where mail readers of single files look for it.
    if (!state.internal_date) return {};
    auto set = file.set_modified_time(*state.internal_date);
    if (!set) return set.failure();
    if (!*set) warn("The file time of " + stem + ".eml could not be set");
    return {};
  }
};

}  // namespace

std::unique_ptr<FormatWriter> make_eml_writer(const std::filesystem::path& root, std::string naming_convention) {
  return std::make_unique<EmlWriter>(root, std::move(naming_convention));
}

}  // namespace ravelin
