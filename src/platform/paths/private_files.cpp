/*
 * Creates folders and files and narrows their modes, returning the failure as text. The two
 * make_private functions create first and then call restrict_entry, which also corrects an entry
 * that existed with another mode. restrict_tree applies the same step to an existing tree and
 * carries on past entries that fail, keeping the first error.
 */
#include "platform/paths/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace corvane::paths {
namespace fs = std::filesystem;
namespace {

std::string os_error(const std::string& step, int err) {
  return step + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

// Sets the mode of an entry of this user without following a link.
std::string restrict_entry(const fs::path& entry, mode_t mode, bool must_be_dir) {
  // Owner check and mode change use this one descriptor, so both concern the same entry even if
  // its path is replaced meanwhile. O_NONBLOCK keeps the open from hanging on a FIFO.
  int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (must_be_dir ? O_DIRECTORY : 0));
  if (fd < 0) return os_error("cannot open " + entry.string(), errno);
  struct stat st {};
  std::string error;
  if (::fstat(fd, &st) != 0) {
    error = os_error("cannot inspect " + entry.string(), errno);
  } else if (st.st_uid != ::getuid()) {
    error = entry.string() + " belongs to another user";
  } else if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
    error = os_error("cannot restrict " + entry.string(), errno);
  }
  ::close(fd);
  return error;
}

}  // namespace

std::string create_missing_folders(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // A trailing slash yields an empty last part, and the root needs no creating.
    if (part.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return os_error("cannot create " + partial.string(), errno);
  }
  // mkdir also reports EEXIST for a plain file, so the end result is checked here; stat follows
  // links, so a link to a folder passes.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return os_error("cannot create " + folder.string(), errno);
  if (!S_ISDIR(st.st_mode)) return os_error("cannot create " + folder.string(), ENOTDIR);
  return {};
}

std::string make_private_folder(const fs::path& folder) {
  if (auto err = create_missing_folders(folder); !err.empty()) return err;
  return restrict_entry(folder, 0700, true);
}

std::string make_private_file(const fs::path& file) {
  // With no O_TRUNC, an existing file keeps its content.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error("cannot open " + file.string(), errno);
  ::close(fd);
  return restrict_entry(file, 0600, false);
}

std::string restrict_tree(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
  // The iterator below does not yield the starting folder, so it is handled separately.
  std::string first = restrict_entry(folder, 0700, true);
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    std::string err;
    if (fs::is_directory(st)) err = restrict_entry(it->path(), 0700, true);
    else if (fs::is_regular_file(st)) err = restrict_entry(it->path(), 0600, false);
    if (first.empty()) first = err;
  }
  // A failed walk stops early and is reported only if no entry failed before it.
  if (ec && first.empty()) first = "cannot read " + folder.string() + ": " + ec.message();
  return first;
}

}  // namespace corvane::paths
