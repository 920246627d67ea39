#pragma once
// Where every writer puts its files. A file is written without a name (or
// under a hidden temporary one) and gets its final name only when it is
// complete; a final name is never one that exists: " (1)", " (2)", ... are
// added until the name is new. So a run cut off leaves only whole files and
// never replaces anything.
//
// The chosen output folder is taken as the user named it, links and all;
// every folder below it is opened one name at a time without following a
// link, and files are made and named relative to the folder opened, so a
// link planted inside the tree never leads the export somewhere else.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace ravelin {

namespace fs = std::filesystem;

// Failures that say the output cannot take more (no space, a quota, a
// read-only file system, an I/O error, a file past the size allowed): no
// item after the one that met it would fare better.
bool is_output_failure(int err);
// "<what> <path>: <system text>", of kind Output for such a failure.
corvane::Error file_system_error(const std::string& what, const fs::path& path, int err);

// The folder the user chose, made when missing; paths below it are opened
// as said above.
corvane::Status set_output_root(const fs::path& root);

// An open folder, shared by the files made in it.
class OpenFolder;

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
  // file shows at a later write or at commit. After the first failure the
  // file is spoilt: every later write and the commit fail with its text.
  corvane::Status write(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Writes what is gathered and sets the file's modification (and access)
  // time; write no more to it after this. An error when the bytes cannot be
  // written; false when only the time could not be set.
  corvane::Result<bool> set_modified_time(std::int64_t unix_seconds);
  // Gives the complete file the name stem + extension (extension with its
  // dot, may be empty), or the first of stem + " (n)" + extension that does
  // not exist; the stem is cut so the name fits. Returns the name given.
  corvane::Result<std::string> commit(std::string_view stem, std::string_view extension);
  // The same for a file that was cut short: named stem + " (incomplete)" +
  // extension, the mark kept however long the stem.
  corvane::Result<std::string> commit_incomplete(std::string_view stem, std::string_view extension);
  // The same with names of the caller's rule: name_for(0), else the first
  // of name_for(1), name_for(2), ... that does not exist.
  corvane::Result<std::string> commit_named(const std::function<std::string(unsigned n)>& name_for);

 private:
  NewFile() = default;
  void discard();
  corvane::Status write_through(std::string_view bytes);
  corvane::Status flush();
  corvane::Status spoil(corvane::Error error);
  corvane::Result<std::string> commit_as(std::string_view stem, std::string_view mark, std::string_view extension);
  // Links the file under name: 0, or the error number (EEXIST when taken).
  int link_as(const std::string& name);

  int fd_ = -1;
  std::shared_ptr<const OpenFolder> folder_;
  std::string dir_;  // the folder's path as text (a path of its own only for an error)
  std::string temp_name_;  // in the folder; empty when the file has no name at all
  std::optional<corvane::Error> failure_;
  std::uint64_t size_ = 0;
  std::string pending_;  // written, not yet in the file
};

// A new folder named name (or name " (n)") in parent; never one that exists.
corvane::Result<fs::path> make_new_folder(const fs::path& parent, std::string_view name);

// Removes a folder this export made new, with the files it put there, for
// a file that is not kept.
void remove_made_folder(const fs::path& path);

// The folder path (made when missing) with components already sanitised.
corvane::Status make_folders(const fs::path& path);

// An empty file named name in dir, unless an entry of that name exists.
corvane::Status make_empty_file(const fs::path& dir, std::string_view name);

}  // namespace ravelin
