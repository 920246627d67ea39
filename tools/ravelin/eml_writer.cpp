#include "eml_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "per_message_writer.h"

namespace ravelin {
namespace {

class EmlWriter : public PerMessageWriter {
 public:
  EmlWriter(fs::path root, std::string naming) : PerMessageWriter(std::move(root), std::move(naming), ".eml") {}

 protected:
  corvane::Status write_message(NewFile& file, std::string_view item, const MessageState&, const fs::path&,
                                std::string&) override {
    return file.write(item);
  }

  // The file's time is when the server received the message, which is
  // where mail readers of single files look for it.
  void named(const fs::path& path, const MessageState& state) override {
    if (!state.internal_date) return;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(*state.internal_date);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      warn("The file time of " + path.filename().string() + " could not be set");
  }
};

}  // namespace

std::unique_ptr<FormatWriter> make_eml_writer(const std::filesystem::path& root, std::string naming_convention) {
  return std::make_unique<EmlWriter>(root, std::move(naming_convention));
}

}  // namespace ravelin
