#include "command_cut_proxy.h"

#include "socket_cut.h"

#include "imap_command_reader.h"
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A side whose bytes the other side does not take is not read further
// once this much of it waits.
constexpr std::size_t kMostPending = 8u << 20;

void non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool would_block(ssize_t n) { return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR); }

bool completes(const ImapUnit& unit, const std::string& tag) {
  return unit.tag == tag && (unit.name == "OK" || unit.name == "NO" || unit.name == "BAD");
}

const char* point_name(CutPoint p) {
  switch (p) {
    case CutPoint::BeforeCommand: return "before";
    case CutPoint::AfterCommand: return "after";
    case CutPoint::OnWriteAfterAnswer: return "on the write after the answer to";
    case CutPoint::Held: return "holding";
  }
  return "";
}

// The first bytes of a write, for a note: up to the first line end, at
// most 40, anything but printable ASCII as '.'.
std::string printable_start(std::string_view bytes) {
  std::string out;
  for (char c : bytes.substr(0, std::min<std::size_t>(bytes.size(), 40))) {
    if (c == '\r' || c == '\n') break;
    out += c >= 0x20 && c < 0x7f ? c : '.';
  }
  return out;
}

}  // namespace

struct CommandCutProxy::Link {
  CommandCutProxy* proxy = nullptr;
  const CommandCutOptions* options = nullptr;
  std::size_t number = 0;
  int client = -1, server = -1;
  std::atomic<bool> finished{false};
  std::thread thread;

  ImapCommandReader from_client, from_server;
  std::string held;           // client bytes read and not passed on yet
  std::uint64_t held_at = 0;  // the client's offset of held[0]
  std::string to_server, to_client;  // passed on, not written yet
  std::uint64_t client_got = 0;      // server bytes written to the client
  std::size_t counted = 0;           // commands of the counted name, once after_literals went
  std::size_t counted_literals = 0;  // literals of the commands of that name that ended
  std::map<std::string, std::pair<std::size_t, std::size_t>> sent;  // by name: commands, literals
  std::string target;                // the tag of the command it is cut at
  bool holding = false;              // AfterCommand, Held: its bytes are kept back
  std::uint64_t release_to = 0;      // ...but those up to here may pass
  std::uint64_t answered_at = 0;     // OnWriteAfterAnswer: the server's offset past its completion
  bool armed = false;                // ...and that reached the client
  std::string how_cut;

  ~Link() {
    if (thread.joinable()) thread.join();
  }

  bool stopping() const { return proxy->stopping_; }

  // Waits for fd to be ready for `events`, up to the deadline; false when
  // the proxy stops or the time is up.
  bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p[2] = {{fd, events, 0}, {proxy->wake_fd_, POLLIN, 0}};
      const int n = ::poll(p, 2, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || p[1].revents) return false;
      if (p[0].revents) return true;
    }
  }

  // Writes what it can of pending without waiting; false when the side failed.
  bool write_some(int fd, std::string& pending, std::uint64_t* written = nullptr) {
    while (!pending.empty()) {
      const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (would_block(n)) return true;
      if (n <= 0) return false;
      pending.erase(0, static_cast<std::size_t>(n));
      if (written) *written += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  // Sleeps for `pause`; false when the proxy stops first.
  bool sleep_for(milliseconds pause) {
    pollfd p{proxy->wake_fd_, POLLIN, 0};
    const auto deadline = Clock::now() + pause;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return true;
      const int n = ::poll(&p, 1, static_cast<int>(left));
      if (n > 0) return false;
    }
  }

  bool flush(int fd, std::string& pending, milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!pending.empty()) {
      if (!write_some(fd, pending)) return false;
      if (!pending.empty() && !wait_for(fd, POLLOUT, deadline)) return false;
    }
    return true;
  }

  // Reads what the server sends until `until` says stop, it ends, or the
  // time is up; the bytes go nowhere.
  template <typename Until>
  void read_server(milliseconds bound, Until until) {
    const auto deadline = Clock::now() + bound;
    char buf[1 << 14];
    while (wait_for(server, POLLIN, deadline)) {
      const ssize_t n = ::recv(server, buf, sizeof buf, 0);
      if (would_block(n)) continue;
      if (n <= 0) return;
      for (const auto& e : from_server.read(std::string_view(buf, static_cast<std::size_t>(n))))
        if (until(e)) return;
    }
  }

  void pass_to(std::uint64_t offset) {
    if (offset <= held_at) return;
    const std::size_t n = static_cast<std::size_t>(offset - held_at);
    to_server.append(held, 0, n);
    held.erase(0, n);
    held_at = offset;
  }

  void cut_client(const std::string& what) {
    flush(client, to_client, milliseconds(2000));  // all the server said before the cut point
    ++proxy->cuts_;
    how_cut = ", cut " + what;
    if (options->by == CutBy::Reset) {
      reset_now(client);
    } else {
      ::shutdown(client, SHUT_RDWR);
    }
  }

  // The server's side after the client's was cut: `late` (a held command)
  // is written hold_for later and its answer waited for; then what was
  // passed on is written, the side closed, and the server's end awaited.
  void wind_down(const std::string& late) {
    if (!late.empty()) {
      if (!sleep_for(options->hold_for)) return;  // the proxy stops
      to_server += late;
    }
    flush(server, to_server, milliseconds(10000));
    if (!late.empty()) {
      read_server(milliseconds(30000), [&](const ImapUnitEvent& e) {
        return e.kind == ImapUnitEvent::Kind::Ended && completes(e.unit, target);
      });
      proxy->held_was_delivered();
    }
    ::shutdown(server, SHUT_WR);
    read_server(milliseconds(5000), [](const ImapUnitEvent&) { return false; });
  }

  std::string describe(const ImapUnit& unit) const {
    return std::string(point_name(options->point)) + " " + unit.name + " " + std::to_string(counted) +
           (options->after_literals ? " after " + std::to_string(counted_literals) + " literals" : "") + " (tag " +
           unit.tag + ")";
  }

  // The client's next bytes; false once the connection was cut.
  bool from_client_bytes(std::string_view bytes) {
    if (armed) {
      cut_client(how_cut.substr(2) + ", the client writing \"" + printable_start(bytes) + "\"");
      wind_down({});
      return false;
    }
    held.append(bytes);
    for (auto& e : from_client.read(bytes)) {
      if (holding) {
        if (e.kind == ImapUnitEvent::Kind::AwaitsServer) {
          release_to = e.at;
        } else if (e.kind == ImapUnitEvent::Kind::Ended) {
          pass_to(release_to);
          if (options->point == CutPoint::AfterCommand) {
            pass_to(e.at);
            cut_client(describe(e.unit));
            wind_down({});
          } else {
            const std::string late = held.substr(0, static_cast<std::size_t>(e.at - held_at));
            cut_client(describe(e.unit));
            wind_down(late);
          }
          return false;
        }
        continue;
      }
      if (e.kind == ImapUnitEvent::Kind::Ended) {
        auto& [commands, literals] = sent[e.unit.name];
        ++commands;
        literals += e.unit.literals;
        if (e.unit.name == options->command) counted_literals += e.unit.literals;
      }
      if (e.kind != ImapUnitEvent::Kind::Named || e.unit.name != options->command) continue;
      if (counted_literals < options->after_literals) continue;
      if (++counted != options->occurrence || !proxy->claim_cut(number)) continue;
      target = e.unit.tag;
      switch (options->point) {
        case CutPoint::BeforeCommand:
          pass_to(e.unit.begin);
          cut_client(describe(e.unit));
          wind_down({});
          return false;
        case CutPoint::OnWriteAfterAnswer:
          how_cut = ", " + describe(e.unit);
          break;
        case CutPoint::AfterCommand:
        case CutPoint::Held:
          holding = true;
          release_to = e.unit.begin;
          break;
      }
    }
    pass_to(holding ? release_to : from_client.named_through());
    return true;
  }

  void from_server_bytes(std::string_view bytes) {
    to_client.append(bytes);
    for (const auto& e : from_server.read(bytes))
      if (options->point == CutPoint::OnWriteAfterAnswer && !target.empty() && answered_at == 0 &&
          e.kind == ImapUnitEvent::Kind::Ended && completes(e.unit, target))
        answered_at = e.at;
  }

  void relay() {
    std::string buf(1 << 16, '\0');
    bool cut = false, client_open = true;
    while (!stopping()) {
      // (Held bytes are not counted: they are the start of a command, or
      // the command it is cut at, whose end must be read.)
      const short client_events = static_cast<short>((to_server.size() < kMostPending ? POLLIN : 0) |
                                                     (to_client.empty() ? 0 : POLLOUT));
      const short server_events = static_cast<short>((to_client.size() < kMostPending ? POLLIN : 0) |
                                                     (to_server.empty() ? 0 : POLLOUT));
      pollfd p[3] = {{client, client_events, 0}, {server, server_events, 0}, {proxy->wake_fd_, POLLIN, 0}};
      if (::poll(p, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[2].revents) break;
      // The server's bytes first: read before this round's bytes of the
      // client were passed on, they cannot be an answer to them.
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(server, buf.data(), buf.size(), 0);
        if (n == 0) {
          flush(client, to_client, milliseconds(5000));
          break;
        }
        if (n < 0 && !would_block(n)) {
          reset_now(client);
          break;
        }
        if (n > 0) from_server_bytes(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      }
      if ((p[1].revents & POLLOUT) && !write_some(server, to_server)) {
        reset_now(client);
        break;
      }
      if (p[0].revents & POLLOUT) {
        if (!write_some(client, to_client, &client_got)) break;
        if (answered_at != 0 && client_got >= answered_at) armed = true;
      }
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
        if (n == 0 || (n < 0 && !would_block(n))) {
          client_open = false;
          break;
        }
        if (n > 0 && !from_client_bytes(std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
          cut = true;
          break;
        }
      }
    }
    if (!cut && !client_open && !stopping()) {
      // The client went: the server gets what it sent, then the close.
      pass_to(from_client.offset());
      flush(server, to_server, milliseconds(5000));
      ::shutdown(server, SHUT_WR);
      read_server(milliseconds(5000), [](const ImapUnitEvent&) { return false; });
    }
    std::string line = "connection " + std::to_string(number) + ":";
    for (const auto& [name, count] : sent)
      line += " " + (name.empty() ? std::string("(none)") : name) + " " + std::to_string(count.first) +
              (count.second ? " (" + std::to_string(count.second) + " literals)" : "");
    proxy->note(number, line + how_cut);
    ::close(client);
    ::close(server);
    client = server = -1;
    proxy->link_ended();
    finished = true;
  }
};

CommandCutProxy::CommandCutProxy(CommandCutOptions options) : options_(std::move(options)) {
  const LoopbackListener listener = listen_on_loopback("command cut proxy:", options_.listen_port, 64);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  acceptor_ = std::thread([this] { accept_loop(); });
}

CommandCutProxy::~CommandCutProxy() {
  stopping_ = true;
  std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  acceptor_.join();
  links_.clear();  // each joins its thread
  ::close(listen_fd_);
  ::close(wake_fd_);
}

void CommandCutProxy::accept_loop() {
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(p, 2, 200) <= 0 || p[1].revents) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const std::size_t number = ++connections_;
    {
      std::lock_guard lock(mu_);
      notes_.push_back("connection " + std::to_string(number) + ": open");
      // Links whose relay has ended are freed here.
      std::erase_if(links_, [](const std::unique_ptr<Link>& l) { return l->finished.load(); });
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(options_.upstream_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      reset_now(client);
      ::close(client);
      ::close(server);
      link_ended();
      continue;
    }
    for (int fd : {client, server}) {
      no_delay(fd);
      non_blocking(fd);
    }
    auto link = std::make_unique<Link>();
    link->proxy = this;
    link->options = &options_;
    link->number = number;
    link->client = client;
    link->server = server;
    Link* l = link.get();
    std::lock_guard lock(mu_);
    links_.push_back(std::move(link));
    l->thread = std::thread([l] { l->relay(); });
  }
}

bool CommandCutProxy::claim_cut(std::size_t connection) {
  std::lock_guard lock(mu_);
  if (options_.connection != 0 ? connection != options_.connection || claimed_ > 0 : claimed_ >= options_.cuts)
    return false;
  ++claimed_;
  return true;
}

void CommandCutProxy::note(std::size_t connection, const std::string& line) {
  std::lock_guard lock(mu_);
  if (connection >= 1 && connection <= notes_.size()) notes_[connection - 1] = line;
}

void CommandCutProxy::held_was_delivered() {
  {
    std::lock_guard lock(mu_);
    ++held_delivered_;
  }
  changed_.notify_all();
}

void CommandCutProxy::link_ended() {
  {
    std::lock_guard lock(mu_);
    ++ended_;
  }
  changed_.notify_all();
}

bool CommandCutProxy::wait_for_held_delivered(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return held_delivered_ >= count; });
}

bool CommandCutProxy::wait_for_ended(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return ended_ >= count; });
}

std::string CommandCutProxy::summary() const {
  std::lock_guard lock(mu_);
  std::ostringstream out;
  for (const auto& line : notes_) out << line << "\n";
  return out.str();
}

}  // namespace corvane::testing
