#include "link_relay.h"

#include "socket_cut.h"

#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <stdexcept>

namespace corvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one side and not yet written to the other stay within
// this, so a fast sender over a long delay cannot fill memory.
constexpr std::size_t kMostHeld = 64u << 20;

}  // namespace

struct LinkRelay::Link {
  int client_fd = -1;
  int server_fd = -1;
  int wake_fd = -1;  // readable once the link has ended
  std::chrono::microseconds one_way{0};
  std::uint64_t cut_every = 0;
  LinkCut cut = LinkCut::Close;
  std::atomic<std::size_t>* cuts = nullptr;

  std::mutex mu;
  std::uint64_t moved = 0;  // bytes let through, both directions
  bool ended = false;
  std::atomic<int> finished{0};  // directions whose thread has returned
  std::thread up, down;

  ~Link() {
    if (up.joinable()) up.join();
    if (down.joinable()) down.join();
    for (int fd : {client_fd, server_fd, wake_fd})
      if (fd >= 0) ::close(fd);
  }

  // How many of n bytes just read may pass, and whether they reach the cut.
  std::pair<std::size_t, bool> let_through(std::size_t n) {
    std::lock_guard lock(mu);
    if (ended) return {0, false};
    if (cut_every == 0) return {n, false};
    const std::uint64_t room = cut_every - moved;
    const std::size_t allowed = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
    moved += allowed;
    return {allowed, moved == cut_every};
  }

  // Ends the link both ways: a cut or a side that failed (then a reset).
  void end(LinkCut how, bool count_as_cut) {
    {
      std::lock_guard lock(mu);
      if (ended) return;
      ended = true;
    }
    if (count_as_cut) ++*cuts;  // counted before either side can see it
    for (int fd : {client_fd, server_fd}) {
      if (how == LinkCut::Reset) {
        reset_now(fd);
      } else {
        ::shutdown(fd, SHUT_RDWR);
      }
    }
    std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  bool has_ended() {
    std::lock_guard lock(mu);
    return ended;
  }

  // Writes all of bytes to fd, waiting for room; false when the link ended
  // or the side failed.
  bool write_all(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      pollfd p[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
      ::poll(p, 2, -1);
      if (p[1].revents) return false;
    }
    return true;
  }

  // Relays from one side to the other, each chunk held until it is due.
  void relay(int from, int to) {
    struct Chunk {
      Clock::time_point due;
      std::string bytes;
      bool cut_after = false;
      bool end_of_stream = false;
    };
    std::deque<Chunk> held;
    std::size_t held_bytes = 0;
    bool reading = true;
    std::string buf(1 << 16, '\0');
    for (;;) {
      const auto now = Clock::now();
      if (!held.empty() && held.front().due <= now) {
        Chunk& c = held.front();
        if (c.end_of_stream) {
          ::shutdown(to, SHUT_WR);
          break;
        }
        if (!write_all(to, c.bytes)) {
          end(LinkCut::Reset, false);
          break;
        }
        if (c.cut_after) {
          end(cut, true);
          break;
        }
        held_bytes -= c.bytes.size();
        held.pop_front();
        continue;
      }
      pollfd p[2] = {{from, static_cast<short>(reading && held_bytes < kMostHeld ? POLLIN : 0), 0},
                     {wake_fd, POLLIN, 0}};
      timespec wait{};
      timespec* timeout = nullptr;
      if (!held.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(held.front().due - now).count();
        wait.tv_sec = static_cast<time_t>(left / 1000000000);
        wait.tv_nsec = static_cast<long>(left % 1000000000);
        timeout = &wait;
      }
      if (::ppoll(p, 2, timeout, nullptr) < 0 && errno != EINTR) break;
      if (p[1].revents) break;
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
      const auto due = Clock::now() + one_way;
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) {
        // The side was reset: so is the other.
        end(LinkCut::Reset, false);
        break;
      }
      if (n == 0) {
        reading = false;
        held.push_back(Chunk{due, {}, false, true});
        continue;
      }
      auto [allowed, reaches_cut] = let_through(static_cast<std::size_t>(n));
      if (allowed == 0) {
        reading = false;  // past the cut: nothing more goes through
        continue;
      }
      held.push_back(Chunk{due, buf.substr(0, allowed), reaches_cut, false});
      held_bytes += allowed;
      if (reaches_cut) reading = false;
    }
    if (++finished == 2) end(LinkCut::Close, false);
  }
};

LinkRelay::LinkRelay(LinkOptions options) : options_(std::move(options)) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(options_.upstream_host.c_str(), std::to_string(options_.upstream_port).c_str(), &hints, &found) != 0 ||
      found == nullptr)
    throw std::runtime_error("link relay: cannot resolve " + options_.upstream_host);
  upstream_family_ = found->ai_family;
  upstream_address_.assign(reinterpret_cast<const char*>(found->ai_addr), found->ai_addrlen);
  ::freeaddrinfo(found);

  const LoopbackListener listener = listen_on_loopback("link relay:", options_.listen_port, 64);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

LinkRelay::~LinkRelay() {
  stopping_ = true;
  acceptor_.join();
  reap(true);
  ::close(listen_fd_);
}

void LinkRelay::accept_loop() {
  while (!stopping_) {
    reap(false);
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    int server = ::socket(upstream_family_, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(server, reinterpret_cast<const sockaddr*>(upstream_address_.data()),
                  static_cast<socklen_t>(upstream_address_.size())) != 0) {
      reset_now(client);
      ::close(client);
      ::close(server);
      continue;
    }
    no_delay(client);
    no_delay(server);
    auto link = std::make_unique<Link>();
    link->client_fd = client;
    link->server_fd = server;
    link->wake_fd = ::eventfd(0, EFD_CLOEXEC);
    link->one_way = options_.round_trip / 2;
    link->cut_every = options_.cut_every;
    link->cut = options_.cut;
    link->cuts = &cuts_;
    Link* l = link.get();
    l->up = std::thread([l] { l->relay(l->client_fd, l->server_fd); });
    l->down = std::thread([l] { l->relay(l->server_fd, l->client_fd); });
    std::lock_guard lock(mu_);
    links_.push_back(std::move(link));
  }
}

// Frees the links whose both directions are done (all of them, ended first,
// when the relay stops).
void LinkRelay::reap(bool all) {
  std::vector<std::unique_ptr<Link>> done;
  {
    std::lock_guard lock(mu_);
    for (auto it = links_.begin(); it != links_.end();) {
      if (all || (*it)->finished == 2) {
        done.push_back(std::move(*it));
        it = links_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& link : done) link->end(LinkCut::Close, false);
}

}  // namespace corvane::testing
