/*
 * Relays each accepted connection to the upstream port on loopback, on a thread of its own. Client
 * bytes pass unchanged, while server bytes are held back to a line end so that the word can be
 * overwritten first. The threads share only the stop flag and strings fixed before the acceptor
 * starts.
 */
#include "capability_hiding_proxy.h"

#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::testing {

namespace {

// Loops because send may take only part of the data; MSG_NOSIGNAL turns a closed peer into a false
// return instead of a SIGPIPE that would end the process.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void no_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

CapabilityHidingProxy::CapabilityHidingProxy(std::uint16_t upstream_port, std::string capability)
    : upstream_port_(upstream_port), word_(std::move(capability)) {
  // Same length as the word: "MOVE" becomes "XZZZ".
  replacement_ = "X" + std::string(word_.size() - 1, 'Z');
  const LoopbackListener listener = listen_on_loopback("proxy:");
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

CapabilityHidingProxy::~CapabilityHidingProxy() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Only the acceptor appends to relays_, so once it is joined the vector can be walked without a
  // lock.
  acceptor_.join();
  ::close(listen_fd_);
  for (auto& t : relays_) t.join();
}

void CapabilityHidingProxy::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms limit lets the loop see stopping_ when nobody connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    relays_.emplace_back([this, fd] { relay(fd); });
  }
}

void CapabilityHidingProxy::relay(int client_fd) {
  int server_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(upstream_port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(server_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(server_fd);
    ::close(client_fd);
    return;
  }
  no_delay(server_fd);
  no_delay(client_fd);
  std::string from_server;  // the server's bytes after its last complete line
  std::vector<char> buf(1 << 16);
  pollfd fds[2] = {{client_fd, POLLIN, 0}, {server_fd, POLLIN, 0}};
  while (!stopping_) {
    if (::poll(fds, 2, 100) < 0) break;
    // A hang-up or error also goes to recv, whose result then ends the relay.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(client_fd, buf.data(), buf.size(), 0);
      if (n <= 0 || !write_all(server_fd, buf.data(), static_cast<std::size_t>(n))) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(server_fd, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      from_server.append(buf.data(), static_cast<std::size_t>(n));
      // The word may be split over two reads, so an unfinished line waits for its end.
      const std::size_t end = from_server.rfind('\n');
      if (end == std::string::npos) continue;
      std::string lines = from_server.substr(0, end + 1);
      from_server.erase(0, end + 1);
      for (std::size_t at = lines.find(word_); at != std::string::npos; at = lines.find(word_, at))
        lines.replace(at, word_.size(), replacement_);
      if (!write_all(client_fd, lines.data(), lines.size())) break;
    }
  }
  ::close(server_fd);
  ::close(client_fd);
}

}  // namespace corvane::testing
