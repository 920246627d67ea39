/*
 * Lets a start either become the listening instance at a socket path or pass its request to the
 * one already there. claim_instance first connects and sends the request as one line of JSON; if
 * nobody answers, it binds the path and gives the listening descriptor to an InstanceServer. The
 * server's thread takes one client at a time, checks its user, parses the line, answers with kAck
 * and then runs the callback. On destruction the thread is woken through a pipe and joined before
 * the descriptors are closed and the socket file is removed.
 */
#include "platform/instance/single_instance.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/json/nesting.h"
#include "platform/paths/known_folders.h"
#include "platform/paths/private_files.h"

namespace corvane::instance {
namespace {

constexpr std::size_t kMaxRequestBytes = 1 << 20;
// Limits each wait for readiness, in milliseconds, not the whole exchange: it starts anew for
// every chunk sent or received.
constexpr int kIoTimeoutMs = 5000;
constexpr std::string_view kAck = "ok\n";

std::string os_error(std::string_view step, int err) {
  return std::string(step) + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // The source is left at -1, so its destructor does not close the descriptor that moved here.
  // SocketAddress::prepare depends on this when it assigns a temporary to folder_.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  // The kernel supplies these credentials, the peer does not send them. A failed query counts as
  // another user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

// The address a socket path is bound and reached at. A Unix socket's name
// holds at most 107 bytes; a longer path (a deep home or cache folder) is
// reached through this process's open handle of its folder instead,
// /proc/self/fd/N/instance.sock, which names the same file.
class SocketAddress {
 public:
  Status prepare(const std::filesystem::path& path) {
    addr_.sun_family = AF_UNIX;
    std::string p = path.string();
    // The comparison leaves room for the ending zero, which the copy below includes: with 108
    // bytes in sun_path, a path of 107 fits and one of 108 goes through the folder's handle.
    if (p.size() >= sizeof(addr_.sun_path)) {
      // The handle stays in folder_ because the /proc path contains its number, so the address
      // works only as long as this object lives.
      folder_ = Fd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (folder_.get() < 0) return make_error(os_error("cannot open the instance socket's folder", errno));
      p = "/proc/self/fd/" + std::to_string(folder_.get()) + "/" + path.filename().string();
      if (p.size() >= sizeof(addr_.sun_path)) return make_error("instance socket path too long: " + path.string());
    }
    std::memcpy(addr_.sun_path, p.c_str(), p.size() + 1);
    return {};
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof(addr_); }

 private:
  sockaddr_un addr_{};
  Fd folder_;
};

bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, kIoTimeoutMs);
  } while (r < 0 && errno == EINTR);
  // Zero is the time-out. A hang-up or socket error also counts as ready, and the send or recv
  // that follows reports it.
  return r > 0;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    if (!wait_for(fd, POLLOUT)) return false;
    // MSG_NOSIGNAL makes sending to a closed peer fail with EPIPE; otherwise SIGPIPE would by
    // default end the process. A send may take only part of the data, so the loop goes on with the
    // rest.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the first newline (not included). Nothing on time-out, error,
// or a line longer than the limit.
std::optional<std::string> read_line(int fd, std::size_t limit) {
  std::string line;
  char buf[4096];
  while (true) {
    if (!wait_for(fd, POLLIN)) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before sending a newline; the partial line is dropped.
    if (n <= 0) return std::nullopt;
    line.append(buf, static_cast<std::size_t>(n));
    if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
    // Checked after each chunk, so the buffer never holds more than the limit plus one chunk of
    // 4096 bytes.
    if (line.size() > limit) return std::nullopt;
  }
}

Result<std::filesystem::path> private_folder(const std::filesystem::path& folder) {
  // An existing folder is no error here; the checks below decide whether it may be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return make_error(os_error("cannot create " + folder.string(), errno));
  struct stat st{};
  // lstat does not follow a symbolic link, so a link at this name fails the folder test even if it
  // leads to a folder of this user.
  if (::lstat(folder.c_str(), &st) != 0) return make_error(os_error("cannot inspect " + folder.string(), errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return make_error(folder.string() + " is not a folder of this user");
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return make_error(os_error("cannot restrict " + folder.string(), errno));
  return folder;
}

// Hands the request to the instance listening at addr. Returns false when no
// instance answers there.
Result<bool> hand_over(const SocketAddress& addr, const StartRequest& mine) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return make_error(os_error("cannot create instance socket", errno));
  if (::connect(fd.get(), addr.get(), addr.size()) != 0) {
    // ECONNREFUSED means that nothing listens behind the file, ENOENT that there is no file. Only
    // these two let claim_instance remove the path and bind it; other errors end the claim and
    // leave the file alone.
    if (errno == ECONNREFUSED || errno == ENOENT) return false;
    return make_error(os_error("cannot reach the running instance", errno));
  }
  if (!peer_is_same_user(fd.get())) return make_error("the instance socket belongs to another user");
  nlohmann::json request = {{"args", mine.args}, {"cwd", mine.cwd}};
  // Arguments and paths may hold bytes that are not UTF-8, on which dump would throw by default;
  // here they become replacement characters. Newlines inside strings are escaped, so the one added
  // at the end is the only one and marks the end of the request.
  std::string line = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!write_all(fd.get(), line)) return make_error("the running instance did not take the start request");
  auto ack = read_line(fd.get(), 64);
  // read_line drops the newline, so it is put back for the comparison with kAck.
  if (!ack || *ack + "\n" != kAck) return make_error("the running instance did not confirm the start request");
  return true;
}

}  // namespace

Result<std::filesystem::path> default_socket_path() {
  // An empty or relative value is treated like an unset one and leads to the cache folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    auto folder = private_folder(std::filesystem::path(runtime) / "com.zentaro.corvane");
    if (!folder.ok()) return folder.failure();
    return *folder / "instance.sock";
  }
  // Without a runtime folder the socket lives in the user's own cache folder:
  // a shared temporary folder would let anyone plant a folder at the name
  // first and so keep every start from finding the running one.
  auto cache = paths::app_cache_folder();
  if (!cache) return make_error("no private folder for the instance socket: no runtime, cache or home folder is set");
  if (auto err = paths::make_private_folder(*cache); !err.empty()) return make_error(err);
  auto folder = private_folder(*cache / "instance");
  if (!folder.ok()) return folder.failure();
  return *folder / "instance.sock";
}

Result<Claim> claim_instance(const std::filesystem::path& socket_path, const StartRequest& mine,
                             std::function<void(StartRequest)> on_start) {
  SocketAddress addr;
  if (auto prepared = addr.prepare(socket_path); !prepared.ok()) return prepared.failure();
  // Only an address in use leads to another round; every other outcome returns. After five such
  // rounds the claim fails.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto handed = hand_over(addr, mine);
    if (!handed.ok()) return handed.failure();
    if (*handed) {
      Claim claim;
      claim.handed_over = true;
      return claim;
    }
    // Nobody listens: a stale socket file is replaced.
    ::unlink(socket_path.c_str());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return make_error(os_error("cannot create instance socket", errno));
    // bind creates the socket file with the rights the umask leaves, here the owner's alone. The
    // umask belongs to the whole process, so it is put back straight after, with bind's errno
    // saved first.
    mode_t old = ::umask(0077);
    int bound = ::bind(fd.get(), addr.get(), addr.size());
    int bind_errno = errno;
    ::umask(old);
    if (bound != 0) {
      if (bind_errno == EADDRINUSE) continue;  // another start won the race: hand over to it
      return make_error(os_error("cannot bind instance socket", bind_errno));
    }
    if (::listen(fd.get(), 8) != 0) return make_error(os_error("cannot listen on instance socket", errno));
    Claim claim;
    // The server now owns the descriptor. Its constructor starts the accepting thread, so on_start
    // may run before this function returns.
    claim.server = std::make_unique<InstanceServer>(fd.release(), socket_path, std::move(on_start));
    return claim;
  }
  return make_error("cannot claim the instance socket " + socket_path.string());
}

InstanceServer::InstanceServer(int listen_fd, std::filesystem::path socket_path,
                               std::function<void(StartRequest)> on_start)
    : listen_fd_(listen_fd), socket_path_(std::move(socket_path)), on_start_(std::move(on_start)) {
  if (::pipe2(wake_fds_, O_CLOEXEC) != 0) wake_fds_[0] = wake_fds_[1] = -1;
  // Started last, because serve() reads the pipe's descriptors at once.
  thread_ = std::thread([this] { serve(); });
}

InstanceServer::~InstanceServer() {
  if (wake_fds_[1] >= 0) {
    char c = 0;
    [[maybe_unused]] auto n = ::write(wake_fds_[1], &c, 1);
  }
  // The thread uses the descriptors until it ends, so they are closed only after the join. A
  // callback in progress is waited for, and the server must not be destroyed from inside on_start,
  // since a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  for (int fd : wake_fds_)
    if (fd >= 0) ::close(fd);
  ::unlink(socket_path_.c_str());
}

void InstanceServer::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    int r = ::poll(fds, wake_fds_[0] >= 0 ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listening socket, so a shutdown takes precedence over a client that is
    // waiting at the same moment.
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      Fd client(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
      if (client.get() >= 0) handle_client(client.get());
    }
  }
}

void InstanceServer::handle_client(int fd) {
  if (!peer_is_same_user(fd)) return;  // another user's process: dropped unread
  auto line = read_line(fd, kMaxRequestBytes);
  if (!line) return;
  auto parsed = json::parse_document(*line);
  if (!parsed) return;
  const nlohmann::json& request = *parsed;
  if (!request.is_object() || !request.contains("args") || !request.at("args").is_array()) return;
  StartRequest start;
  for (const auto& a : request.at("args")) {
    // One argument that is not a string drops the whole request without an answer, and the sender
    // then reports that the start was not confirmed.
    if (!a.is_string()) return;
    start.args.push_back(a.get<std::string>());
  }
  if (auto cwd = request.find("cwd"); cwd != request.end() && cwd->is_string()) start.cwd = cwd->get<std::string>();
  // Sent before the callback runs, so a slow callback does not make the sender time out waiting
  // for the answer.
  write_all(fd, kAck);
  on_start_(std::move(start));
}

}  // namespace corvane::instance
