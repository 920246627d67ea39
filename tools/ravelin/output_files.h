#pragma once
// Where every writer puts its files. A file is written without a name (or
// under a hidden temporary one) and gets its final name only when it is
// complete; a final name is never one that exists: " (1)", " (2)", ... are
// added until the name is new. So a run cut off leaves only whole files and
// never replaces anything.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace ravelin {

namespace fs = std::filesystem;

class NewFile {
 public:
  // A file in dir that has no name yet.
  static corvane::Result<NewFile> create(const fs::path& dir);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();  // a file never committed is discarded

  // Small writes are gathered and go to the file together; a failure of the
  // file shows at a later write or at commit.
  corvane::Status write(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Gives the complete file the name stem + extension (extension with its
  // dot, may be empty), or the first of stem + " (n)" + extension that does
  // not exist; the stem is cut so the name fits. Returns the path.
  corvane::Result<fs::path> commit(std::string_view stem, std::string_view extension);

 private:
  NewFile() = default;
  void discard();
  corvane::Status write_through(std::string_view bytes);
  corvane::Status flush();

  int fd_ = -1;
  fs::path dir_;
  fs::path temp_path_;  // empty when the file has no name at all
  std::uint64_t size_ = 0;
  std::string pending_;  // written, not yet in the file
};

// A new folder named name (or name " (n)") in parent; never one that exists.
corvane::Result<fs::path> make_new_folder(const fs::path& parent, std::string_view name);

// The folder path (made when missing) with components already sanitised.
corvane::Status make_folders(const fs::path& path);

}  // namespace ravelin
