#include "output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "file_names.h"

namespace ravelin {
namespace {

// How much a file gathers before it writes.
constexpr std::size_t kGatheredBytes = 64 * 1024;

std::string os_error(const std::string& what, const fs::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

// The first suffix worth trying for a name: many messages share a subject,
// so probing from " (1)" every time would grow with the square of their
// number. The memory is bounded; losing it only costs probes.
class SuffixHints {
 public:
  unsigned start(const std::string& key) {
    auto it = next_.find(key);
    return it == next_.end() ? 0 : it->second;
  }
  void taken(const std::string& key, unsigned n) {
    if (next_.size() >= 4096) next_.clear();
    next_[key] = n + 1;
  }

 private:
  std::unordered_map<std::string, unsigned> next_;
};

SuffixHints& hints() {
  static SuffixHints h;
  return h;
}

std::string candidate(std::string_view stem, std::string_view extension, unsigned n) {
  std::string suffix = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  std::size_t room = kMaxNameBytes - std::min(kMaxNameBytes - 1, extension.size() + suffix.size());
  std::string name(cut_utf8(stem, room));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) name = "_";
  return name + suffix + std::string(extension);
}

// Gives a finished file a new name without ever replacing an entry.
int link_without_replacing(int fd, const fs::path& temp_path, const fs::path& target) {
  if (temp_path.empty()) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
  }
  if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails on an
  // existing name too.
  if (::link(temp_path.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temp_path.c_str());
  return 0;
}

}  // namespace

corvane::Result<NewFile> NewFile::create(const fs::path& dir) {
  NewFile f;
  f.dir_ = dir;
  f.fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (f.fd_ < 0) {
    // Without unnamed files: a hidden temporary name, removed if the file
    // is never finished.
    std::string pattern = (dir / ".ravelin-XXXXXX.part").string();
    f.fd_ = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (f.fd_ < 0) return corvane::make_error(os_error("Cannot create a file in", dir, errno));
    ::fchmod(f.fd_, 0644);
    f.temp_path_ = pattern;
  }
  return f;
}

NewFile::NewFile(NewFile&& o) noexcept
    : fd_(o.fd_),
      dir_(std::move(o.dir_)),
      temp_path_(std::move(o.temp_path_)),
      size_(o.size_),
      pending_(std::move(o.pending_)) {
  o.fd_ = -1;
  o.temp_path_.clear();
}

NewFile& NewFile::operator=(NewFile&& o) noexcept {
  if (this != &o) {
    discard();
    fd_ = o.fd_;
    dir_ = std::move(o.dir_);
    temp_path_ = std::move(o.temp_path_);
    size_ = o.size_;
    pending_ = std::move(o.pending_);
    o.fd_ = -1;
    o.temp_path_.clear();
  }
  return *this;
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  pending_.clear();
}

corvane::Status NewFile::write(std::string_view bytes) {
  if (fd_ < 0) return corvane::make_error("Cannot write a file that is closed");
  if (pending_.size() + bytes.size() > kGatheredBytes) {
    if (auto s = flush(); !s) return s;
  }
  if (bytes.size() >= kGatheredBytes) {
    if (auto s = write_through(bytes); !s) return s;
  } else {
    pending_.append(bytes);
  }
  size_ += bytes.size();
  return {};
}

corvane::Status NewFile::flush() {
  corvane::Status s = write_through(pending_);
  pending_.clear();
  return s;
}

corvane::Status NewFile::write_through(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return corvane::make_error(os_error("Cannot write a file in", dir_, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

corvane::Result<fs::path> NewFile::commit(std::string_view stem, std::string_view extension) {
  if (fd_ < 0) return corvane::make_error("Cannot name a file that is closed");
  if (auto s = flush(); !s) return s.failure();
  const std::string key = (dir_ / std::string(stem)).string() + std::string(extension);
  for (unsigned n = hints().start(key);; ++n) {
    fs::path target = dir_ / candidate(stem, extension, n);
    int err = link_without_replacing(fd_, temp_path_, target);
    if (err == EEXIST) continue;
    if (err != 0) return corvane::make_error(os_error("Cannot name the file", target, err));
    hints().taken(key, n);
    temp_path_.clear();
    ::close(fd_);
    fd_ = -1;
    return target;
  }
}

corvane::Result<fs::path> make_new_folder(const fs::path& parent, std::string_view name) {
  for (unsigned n = 0;; ++n) {
    fs::path target = parent / candidate(name, "", n);
    if (::mkdir(target.c_str(), 0755) == 0) return target;
    if (errno != EEXIST) return corvane::make_error(os_error("Cannot create the folder", target, errno));
  }
}

corvane::Status make_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return corvane::make_error("Cannot create the folder " + path.string() + ": " + ec.message());
  if (!fs::is_directory(path, ec)) return corvane::make_error("Cannot create the folder " + path.string() + ": it is a file");
  return {};
}

}  // namespace ravelin
