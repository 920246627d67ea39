/*
 * Creates files that have no final name while they are written and links them under a free one
 * when they are committed. NewFile::create gets its folder from open_folder, which walks down from
 * the output root and caches the folder it reached. Written bytes gather in memory and reach the
 * descriptor through flush and write_through; a commit flushes, then tries names until the kernel
 * accepts one. The first write failure is kept and returned by later writes and commits.
 * set_output_root has to run before files are created, or their folders are opened without the
 * walk from the root.
 */
#include "output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <unordered_map>

#include "file_names.h"

namespace ravelin {
namespace {

// How much a file gathers before it writes.
constexpr std::size_t kGatheredBytes = 64 * 1024;

corvane::Error os_error(const std::string& what, const fs::path& path, int err) {
  return file_system_error(what, path, err);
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
  // Stores the number after the one just given: once "Hi (2).eml" is taken, the next search for
  // "Hi.eml" starts at 3 and does not look back for lower numbers freed since.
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

// Builds the n-th name to try; n = 0 adds no number. Stem "Report", mark " (incomplete)",
// extension ".eml" and n = 2 give "Report (incomplete) (2).eml".
std::string candidate(std::string_view stem, std::string_view extension, unsigned n, std::string_view mark = {}) {
  std::string suffix = std::string(mark) + (n == 0 ? std::string() : " (" + std::to_string(n) + ")");
  // Only the stem gives way to the length limit; mark, number and extension stay whole. The inner
  // min keeps room at 1 or more, so the unsigned subtraction cannot wrap.
  std::size_t room = kMaxNameBytes - std::min(kMaxNameBytes - 1, extension.size() + suffix.size());
  std::string name(cut_utf8(stem, room));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Cutting and trimming can use up the stem; the underscore keeps the name from being a bare
  // suffix or extension.
  if (name.empty()) name = "_";
  return name + suffix + std::string(extension);
}

corvane::Error folder_error(const fs::path& path, int err) {
  // An openat with O_NOFOLLOW and O_DIRECTORY reports a link or a plain file in the way with one
  // of these two codes, so both get the clearer text.
  if (err == ELOOP || err == ENOTDIR) {
    return corvane::make_error("Cannot create the folder " + path.string() + ": a link or a file of that name is in the way");
  }
  return os_error("Cannot create the folder", path, err);
}

}  // namespace

bool is_output_failure(int err) {
  return err == ENOSPC || err == EDQUOT || err == EROFS || err == EIO || err == EFBIG;
}

corvane::Error file_system_error(const std::string& what, const fs::path& path, int err) {
  corvane::Error e = corvane::make_error(what + " " + path.string() + ": " + std::strerror(err));
  // The kind is what OrderedJobs looks at: a job that returns such an error makes it drop the jobs
  // after it.
  if (is_output_failure(err)) e.kind = corvane::ErrorKind::Output;
  return e;
}

// Owns one directory descriptor and closes it when the last user lets go. The cache and each
// NewFile share it through a shared_ptr, so a file can still be named or removed after the cache
// has moved on to another folder. Copying is barred because two owners would close the same
// descriptor.
class OpenFolder {
 public:
  OpenFolder(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~OpenFolder() { ::close(fd_); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }

 private:
  int fd_;
  fs::path path_;
};

namespace {

using Folder = std::shared_ptr<const OpenFolder>;

// Empty until set_output_root runs; open_folder then opens each path as it is named, without the
// walk.
fs::path& output_root() {
  static fs::path root;
  return root;
}

// The folder last opened: writers fill one folder at a time, so the walk
// from the output folder is made once per folder, not once per file. The
// descriptor stays on the folder that was checked even if the tree changes.
Folder& last_opened() {
  static Folder f;
  return f;
}

// One name below an open folder, made when missing; a link is never followed.
corvane::Result<Folder> open_below(const Folder& parent, const std::string& name) {
  const fs::path path = parent->path() / name;
  // The first round finds an existing folder or makes a missing one; the second opens what was
  // made. A folder that vanishes again in between ends in ENOENT instead of a longer loop.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::openat(parent->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Folder(std::make_shared<OpenFolder>(fd, path));
    if (errno != ENOENT) return folder_error(path, errno);
    // EEXIST means an entry appeared since the openat. It is not accepted as it stands: the next
    // round's openat decides whether it is a real folder.
    if (::mkdirat(parent->fd(), name.c_str(), 0755) != 0 && errno != EEXIST)
      return folder_error(path, errno);
  }
  return folder_error(path, ENOENT);
}

// The chosen folder itself, made when missing, followed as the user named it.
corvane::Result<Folder> open_chosen(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec) && !fs::is_directory(path, ec))
    return corvane::make_error("Cannot create the folder " + path.string() + ": it is a file");
  fs::create_directories(path, ec);
  if (ec) return file_system_error("Cannot create the folder", path, ec.value());
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Covers a file that took the folder's place after the check above.
    if (errno == ENOTDIR) return corvane::make_error("Cannot create the folder " + path.string() + ": it is a file");
    return folder_error(path, errno);
  }
  return Folder(std::make_shared<OpenFolder>(fd, path));
}

// The folder at path (made when missing).
corvane::Result<Folder> open_folder(const fs::path& path) {
  Folder& cached = last_opened();
  // Comparing the text settles the usual case cheaply; comparing the paths element by element also
  // matches spellings such as a//b and a/b.
  if (cached && (cached->path().native() == path.native() || cached->path() == path)) return cached;
  const fs::path& root = output_root();
  // With the root /data/out, /data/out/Inbox/2024 gives Inbox/2024, the root itself gives "." and
  // /data/other gives ../other, which counts as outside. Both sides have to be normalised, or a
  // ".." within the path would spoil the comparison.
  const fs::path relative = root.empty() ? fs::path() : path.lexically_normal().lexically_relative(root);
  const bool below_root = !relative.empty() && *relative.begin() != "..";
  auto folder = open_chosen(below_root ? root : path);
  if (!folder) return folder;
  if (below_root) {
    for (const auto& part : relative) {
      if (part == "." || part.empty()) continue;
      // Assigning the result releases the parent's descriptor once the child is open, so a deep
      // path does not hold one descriptor per level.
      folder = open_below(*folder, part.string());
      if (!folder) return folder;
    }
  }
  // Stored only after the entire walk succeeded; a failure leaves the earlier folder cached.
  cached = *folder;
  return folder;
}

// Gives a finished file a new name without ever replacing an entry.
int link_without_replacing(int fd, int dir_fd, const std::string& temp_name, const std::string& target) {
  if (temp_name.empty()) {
    // An unnamed file has no path to link from, so the link is made through its descriptor's entry
    // in /proc, which AT_SYMLINK_FOLLOW resolves to the file itself.
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), dir_fd, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
  }
  if (::renameat2(dir_fd, temp_name.c_str(), dir_fd, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two codes say that the call or its flag is not supported. Others, EEXIST among
  // them, go back to the caller, which tries its next name on EEXIST.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails on an
  // existing name too.
  if (::linkat(dir_fd, temp_name.c_str(), dir_fd, target.c_str(), 0) != 0) return errno;
  ::unlinkat(dir_fd, temp_name.c_str(), 0);
  return 0;
}

// A hidden temporary name, for file systems without unnamed files.
int create_hidden(int dir_fd, std::string& name) {
  static std::minstd_rand random(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = ".ravelin-" + std::to_string(random()) + ".part";
    // O_EXCL makes a taken name fail with EEXIST, the one error for which another name is drawn.
    int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

corvane::Status set_output_root(const fs::path& root) {
  fs::path r = root.lexically_normal();
  // Drops a trailing slash, which normalising keeps: "out/" becomes "out". Otherwise the empty
  // last element would upset the relative paths worked out in open_folder. The root "/" has no
  // relative part and stays.
  if (r.has_relative_path() && !r.has_filename()) r = r.parent_path();
  output_root() = r;
  // The cached folder may have been reached under the former root, so it must not answer for the
  // new one.
  last_opened().reset();
  auto chosen = open_chosen(r);
  if (!chosen) return chosen.failure();
  return {};
}

corvane::Result<NewFile> NewFile::create(const fs::path& dir) {
  auto folder = open_folder(dir);
  if (!folder) return folder.failure();
  NewFile f;
  f.folder_ = *folder;
  f.dir_ = dir.native();
  // O_TMPFILE makes a file with no name in the folder; the system frees it when the descriptor
  // closes, even if the process dies.
  f.fd_ = ::openat(f.folder_->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (f.fd_ < 0) {
    // Without unnamed files: a hidden temporary name, removed if the file
    // is never finished.
    f.fd_ = create_hidden(f.folder_->fd(), f.temp_name_);
    if (f.fd_ < 0) {
      const int err = errno;
      // The last name tried may belong to someone else's file; left in place, discard would unlink
      // it.
      f.temp_name_.clear();
      return os_error("Cannot create a file in", dir, err);
    }
  }
  return f;
}

NewFile::NewFile(NewFile&& o) noexcept
    : fd_(o.fd_),
      folder_(std::move(o.folder_)),
      dir_(std::move(o.dir_)),
      temp_name_(std::move(o.temp_name_)),
      failure_(std::move(o.failure_)),
      size_(o.size_),
      pending_(std::move(o.pending_)) {
  // The moved-from object must hold neither descriptor nor temporary name, or its destructor would
  // close or unlink what now belongs to this one.
  o.fd_ = -1;
  o.temp_name_.clear();
}

NewFile& NewFile::operator=(NewFile&& o) noexcept {
  if (this != &o) {
    // Has to come before folder_ is replaced, since the old temporary name is unlinked relative to
    // the old folder.
    discard();
    fd_ = o.fd_;
    folder_ = std::move(o.folder_);
    dir_ = std::move(o.dir_);
    temp_name_ = std::move(o.temp_name_);
    failure_ = std::move(o.failure_);
    size_ = o.size_;
    pending_ = std::move(o.pending_);
    o.fd_ = -1;
    o.temp_name_.clear();
  }
  return *this;
}

NewFile::~NewFile() { discard(); }

// Closing is enough for an unnamed file; a hidden one must be unlinked as well. After a commit
// both fd_ and temp_name_ are cleared, so this leaves the named file alone.
void NewFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_name_.empty() && folder_) ::unlinkat(folder_->fd(), temp_name_.c_str(), 0);
  temp_name_.clear();
  pending_.clear();
}

corvane::Status NewFile::spoil(corvane::Error error) {
  // The first error is the one kept, as it tells the cause; the gathered bytes are of no more use.
  if (!failure_) failure_ = error;
  pending_.clear();
  return error;
}

corvane::Status NewFile::write(std::string_view bytes) {
  if (failure_) return *failure_;
  if (fd_ < 0) return corvane::make_error("Cannot write a file that is closed");
  // With 60,000 bytes gathered, a write of 10,000 would pass 65,536, so the 60,000 go out first
  // and the 10,000 start a new batch. Flushing first also keeps the order when a large write
  // bypasses the buffer below.
  if (pending_.size() + bytes.size() > kGatheredBytes) {
    if (auto s = flush(); !s) return s;
  }
  if (bytes.size() >= kGatheredBytes) {
    if (auto s = write_through(bytes); !s) return s;
  } else {
    pending_.append(bytes);
  }
  // Counts bytes accepted, including those still gathered.
  size_ += bytes.size();
  return {};
}

corvane::Result<bool> NewFile::set_modified_time(std::int64_t unix_seconds) {
  if (failure_) return *failure_;
  if (fd_ < 0) return corvane::make_error("Cannot write a file that is closed");
  // The gathered bytes must go out first: a write after futimens would set the modification time
  // to now.
  if (auto s = flush(); !s) return s.failure();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unix_seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return ::futimens(fd_, times) == 0;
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
      return spoil(os_error("Cannot write a file in", fs::path(dir_), errno));
    }
    // A write that takes nothing would repeat for ever; reported as a full disk, it gets the
    // Output kind.
    if (n == 0) return spoil(os_error("Cannot write a file in", fs::path(dir_), ENOSPC));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

corvane::Result<std::string> NewFile::commit(std::string_view stem, std::string_view extension) {
  return commit_as(stem, "", extension);
}

corvane::Result<std::string> NewFile::commit_incomplete(std::string_view stem, std::string_view extension) {
  return commit_as(stem, " (incomplete)", extension);
}

// On an error nothing changes, so the caller can try again with another name. On success the
// object gives up descriptor and temporary name, and later writes and commits are refused.
int NewFile::link_as(const std::string& name) {
  const int err = link_without_replacing(fd_, folder_->fd(), temp_name_, name);
  if (err != 0) return err;
  temp_name_.clear();
  ::close(fd_);
  fd_ = -1;
  return 0;
}

corvane::Result<std::string> NewFile::commit_as(std::string_view stem, std::string_view mark,
                                                std::string_view extension) {
  if (failure_) return *failure_;
  if (fd_ < 0) return corvane::make_error("Cannot name a file that is closed");
  if (auto s = flush(); !s) return s.failure();
  // The hints' key only tells names apart: the folder's text and the name's.
  std::string key = dir_;
  key.push_back('/');
  key.append(stem).append(mark).append(extension);
  // The link itself tests whether a name is free, so no other process can take it between a check
  // and the naming. A stale hint therefore costs a number at most, not a file.
  for (unsigned n = hints().start(key);; ++n) {
    const std::string name = candidate(stem, extension, n, mark);
    const int err = link_as(name);
    if (err == EEXIST) continue;
    if (err != 0) return os_error("Cannot name the file", fs::path(dir_) / name, err);
    hints().taken(key, n);
    return name;
  }
}

// name_for must give a new name for each n: the loop ends only on a free name or on an error other
// than EEXIST.
corvane::Result<std::string> NewFile::commit_named(const std::function<std::string(unsigned n)>& name_for) {
  if (failure_) return *failure_;
  if (fd_ < 0) return corvane::make_error("Cannot name a file that is closed");
  if (auto s = flush(); !s) return s.failure();
  for (unsigned n = 0;; ++n) {
    const std::string name = name_for(n);
    const int err = link_as(name);
    if (err == EEXIST) continue;
    if (err != 0) return os_error("Cannot name the file", fs::path(dir_) / name, err);
    return name;
  }
}

corvane::Result<fs::path> make_new_folder(const fs::path& parent, std::string_view name) {
  auto folder = open_folder(parent);
  if (!folder) return folder.failure();
  // mkdirat fails on any existing entry, so success proves that the folder is new. The search
  // starts at the plain name each time, without the hints.
  for (unsigned n = 0;; ++n) {
    const std::string leaf = candidate(name, "", n);
    if (::mkdirat((*folder)->fd(), leaf.c_str(), 0755) == 0) return parent / leaf;
    if (errno != EEXIST) return os_error("Cannot create the folder", parent / leaf, errno);
  }
}

void remove_made_folder(const fs::path& path) {
  // The folder last opened may be the one removed.
  last_opened().reset();
  std::error_code ec;
  fs::remove_all(path, ec);
}

corvane::Status make_folders(const fs::path& path) {
  auto folder = open_folder(path);
  if (!folder) return folder.failure();
  return {};
}

corvane::Status make_empty_file(const fs::path& dir, std::string_view name) {
  auto folder = open_folder(dir);
  if (!folder) return folder.failure();
  const std::string leaf(name);
  int fd = ::openat((*folder)->fd(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  // An entry already there counts as success and is left untouched; O_EXCL also refuses a link of
  // that name instead of following it.
  if (fd < 0 && errno != EEXIST) {
    return os_error("Cannot create the folder file", dir / leaf, errno);
  }
  if (fd >= 0) ::close(fd);
  return {};
}

}  // namespace ravelin
