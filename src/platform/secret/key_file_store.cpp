#include "platform/secret/key_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base64/base64.h"

namespace corvane::secret {
namespace {

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What stands at the path when it is no regular file.
std::string kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

std::string not_regular_text(const std::filesystem::path& file, mode_t mode) {
  return "key file " + file.string() + " is " + kind_of_mode(mode) +
         ", not a regular file; it is left in place and nothing is sealed or opened with it";
}

// Read as the state files are: links followed, opened without blocking so
// that a named pipe or a device in its place never holds the caller, and
// only a regular file read. Whatever stands there is never replaced: a new
// key would leave every value sealed with the old one unreadable.
Result<Key> read_key_file(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    struct stat st {};
    // A socket cannot be opened at all; it is named like the rest.
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return make_error(not_regular_text(file, st.st_mode));
    return make_error("key file: " + os_error_text(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return make_error("key file: " + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return make_error(not_regular_text(file, st.st_mode));
  char buf[128];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n < 0) return make_error("key file: " + os_error_text(errno));
  std::string text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  auto raw = base64::decode(text);
  Key key{};
  if (!raw || raw->size() != key.size()) return make_error("key file is damaged");
  std::copy(raw->begin(), raw->end(), key.begin());
  return key;
}

}  // namespace

Result<Key> KeyFileStore::key(bool create) {
  const auto file = folder_ / kFileName;
  struct stat st {};
  // A key file that is there is the key, or an error: it is never replaced.
  if (::lstat(file.c_str(), &st) == 0) return read_key_file(file);
  if (errno != ENOENT) return make_error("key file: " + os_error_text(errno));
  if (!create) return make_error("no key file");
  std::error_code ec;
  if (std::filesystem::create_directories(folder_, ec)) ::chmod(folder_.c_str(), 0700);
  auto key = random_key();
  if (!key) return key;
  // Written under a unique name and linked into place, so a reader never sees
  // half a key and two processes creating it at once agree on one.
  const auto temp = folder_ / (std::string(kFileName) + ".new-" + std::to_string(::getpid()));
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return make_error("key file: " + os_error_text(errno));
    const std::string text =
        base64::encode(std::string_view(reinterpret_cast<const char*>(key->data()), key->size())) + "\n";
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd.get()) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return make_error("key file: " + os_error_text(err));
    }
  }
  const int linked = ::link(temp.c_str(), file.c_str());
  const int err = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && err != EEXIST) return make_error("key file: " + os_error_text(err));
  return read_key_file(file);
}

}  // namespace corvane::secret
