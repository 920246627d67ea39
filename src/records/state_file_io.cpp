#include "records/state_file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "platform/log/log.h"
#include "platform/paths/known_folders.h"
#include "platform/paths/private_files.h"

namespace corvane::records {
namespace fs = std::filesystem;
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int close() {
    const int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// 0, or the error code of the failed write.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string temp_prefix(const fs::path& file) { return "." + file.filename().string() + ".tmp-"; }

// Temporary files left by a saver that died before its rename.
void remove_stale_temps(const fs::path& file) {
  const std::string prefix = temp_prefix(file);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
    if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
  }
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

void create_private_folder(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (partial == partial.root_path() || part.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

namespace {

std::optional<std::string> kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::optional<std::string> not_regular_text(const std::optional<std::string>& kind) {
  if (!kind) return std::nullopt;
  return *kind == "not a regular file" ? *kind : *kind + ", not a regular file";
}

std::string too_large_text(std::uintmax_t size) {
  return std::string("larger than the ") + kStateFileSizeLimitText + " a state file may hold (" +
         std::to_string(size) + " bytes)";
}

}  // namespace

StateFileRead read_state_file(const fs::path& file) {
  // Non-blocking, so that a named pipe or a device in the file's place
  // never holds the reader; only a regular file is read.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // A socket cannot be opened at all; what stands there is still named.
  if (fd.get() < 0) return {std::nullopt, not_regular_text(not_regular_file(file))};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return {std::nullopt, not_regular_text(kind_of_mode(st.st_mode))};
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > kStateFileSizeLimit) return {std::nullopt, too_large_text(size)};
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (n == 0) return {std::move(out), std::nullopt};
    out.append(buf, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same bound.
    if (out.size() > kStateFileSizeLimit) return {std::nullopt, too_large_text(out.size())};
  }
}

std::optional<std::string> read_whole_file(const fs::path& file) { return read_state_file(file).text; }

std::optional<std::string> not_regular_file(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return kind_of_mode(st.st_mode);
}

Result<fs::path> link_target(const fs::path& file) {
  fs::path at = file;
  // As many links as the system itself follows (its MAXSYMLINKS).
  for (int followed = 0; followed <= 40; ++followed) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return make_error(os_error_text(ec.value()));
    at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
  }
  return make_error(os_error_text(ELOOP));
}

Status replace_file(const fs::path& file, std::string_view text, const HalfWrittenHook& hook) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
    if (::access(file.c_str(), W_OK) != 0) return make_error(os_error_text(errno));
  }
  remove_stale_temps(file);
  static std::atomic<unsigned> counter{0};
  const fs::path temp = file.parent_path() / (temp_prefix(file) + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter.fetch_add(1)));
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return make_error(os_error_text(errno));
  auto fail = [&](int err) -> Status {
    fd.close();
    ::unlink(temp.c_str());
    return make_error(os_error_text(err));
  };
  const std::size_t half = text.size() / 2;
  if (const int err = write_all(fd.get(), text.substr(0, half)); err != 0) return fail(err);
  if (hook && !hook()) return fail(ENOSPC);
  if (const int err = write_all(fd.get(), text.substr(half)); err != 0) return fail(err);
  if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return make_error(os_error_text(err));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return make_error(os_error_text(err));
  }
  // The rename itself must reach the disk too.
  Fd dir(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

Result<fs::path> keep_as_bad(const fs::path& file) {
  const std::string base = file.filename().string() + ".bad-" + utc_stamp();
  for (int n = 1; n < 100; ++n) {
    const fs::path bad = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    // link + unlink never replaces an older copy of the same second; where the
    // file system has no links, a rename to a name not yet taken does the same.
    if (::link(file.c_str(), bad.c_str()) == 0) {
      ::unlink(file.c_str());
      return bad;
    }
    if (errno == EEXIST) continue;
    struct stat st {};
    if (::lstat(bad.c_str(), &st) == 0) continue;
    if (::rename(file.c_str(), bad.c_str()) == 0) return bad;
    return make_error(os_error_text(errno));
  }
  return make_error(os_error_text(EEXIST));
}

std::mutex& state_file_lock(const fs::path& file) {
  static std::mutex registry_lock;
  static std::map<fs::path, std::unique_ptr<std::mutex>> locks;
  std::error_code ec;
  fs::path key = fs::absolute(file, ec).lexically_normal();
  if (ec) key = file.lexically_normal();
  std::lock_guard guard(registry_lock);
  auto& m = locks[key];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

fs::path lock_file_of(const fs::path& file) { return file.parent_path() / (file.filename().string() + ".lock"); }

namespace {

// An exclusive flock on the file, made if missing (never through a
// symbolic link); the descriptor, or the error code.
int lock_exclusively(const fs::path& lock_file, int& err) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

// The folder of the stand-in locks: private to the user, on this machine.
Result<fs::path> stand_in_lock_folder() {
  fs::path base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    base = fs::path(runtime) / "com.zentaro.corvane";
  } else if (auto cache = paths::app_cache_folder()) {
    base = *cache;
  } else {
    return make_error("no runtime, cache or home folder is set");
  }
  const fs::path folder = base / "locks";
  if (auto err = paths::make_private_folder(folder); !err.empty()) return make_error(err);
  return folder;
}

// Why a lock file could not be opened, in words: a folder, a symbolic link.
std::string lock_file_trouble(const fs::path& lock_file, int err) {
  struct stat st {};
  if (::lstat(lock_file.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (S_ISDIR(st.st_mode)) return "is a folder";
  }
  return "cannot be opened: " + os_error_text(err);
}

// A warning once per lock file and reason, until that changes.
void warn_once(const fs::path& lock_file, const std::string& text) {
  static std::mutex mutex;
  static std::map<fs::path, std::string> warned;
  std::lock_guard lock(mutex);
  auto [it, fresh] = warned.try_emplace(lock_file, text);
  if (!fresh && it->second == text) return;
  it->second = text;
  log::warn("{}", text);
}

}  // namespace

CrossProcessFileLock::CrossProcessFileLock(const fs::path& file) {
  create_private_folder(file.parent_path());
  const fs::path lock_file = lock_file_of(file);
  int err = 0;
  fd_ = lock_exclusively(lock_file, err);
  if (fd_ >= 0) return;
  const std::string trouble = lock_file.string() + " " + lock_file_trouble(lock_file, err);
  // Every process of the user meets the same trouble here, so each of them
  // takes the same stand-in.
  struct stat folder {};
  const fs::path parent = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  if (::stat(parent.c_str(), &folder) != 0) {
    failure_ = trouble + "; no lock could be taken in its place: " + os_error_text(errno);
    warn_once(lock_file, failure_);
    return;
  }
  auto stand_in_folder = stand_in_lock_folder();
  if (!stand_in_folder) {
    failure_ = trouble + "; no lock could be taken in its place: " + stand_in_folder.error();
    warn_once(lock_file, failure_);
    return;
  }
  const fs::path stand_in = *stand_in_folder / (std::to_string(folder.st_dev) + "-" + std::to_string(folder.st_ino) +
                                                "-" + lock_file.filename().string());
  fd_ = lock_exclusively(stand_in, err);
  if (fd_ < 0) {
    failure_ = trouble + "; no lock could be taken in its place either (" + stand_in.string() +
               "): " + os_error_text(err);
    warn_once(lock_file, failure_);
    return;
  }
  warn_once(lock_file, trouble + "; " + stand_in.string() + " is locked in its place");
}

CrossProcessFileLock::~CrossProcessFileLock() {
  // Closing the only descriptor of the open file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace corvane::records
