#pragma once
// A loopback TCP proxy that makes a real IMAP server behind it look and act
// like a hosted one: the capability lists it sends are rewritten (words
// hidden, words added: a Gmail-like LITERAL- and APPENDLIMIT=n without
// MULTIAPPEND, say), an APPEND of a message above a size is refused with
// NO [TOOBIG] as such a server refuses it, and every n-th command is
// refused with a throttling answer (Exchange's "NO [UNAVAILABLE] Server
// Unavailable. 15") without reaching the server. A refusal is answered in
// the order of the commands, after the server answered every command the
// client sent before it. The client's bytes are read as IMAP commands
// (ImapCommandReader), so a command refused at its synchronising literal
// sends no literal, and one with literals sent at once is swallowed whole.
// Each connection is relayed on a thread of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

struct HostedServerOptions {
  std::uint16_t upstream_port = 0;  // the server, on 127.0.0.1
  std::vector<std::string> hide;    // capability words taken out of every list
  std::vector<std::string> add;     // and words put at its end
  // An APPEND whose (first) message is larger is answered with this.
  std::uint64_t append_limit = 0;  // 0: none
  std::string too_big = "NO [TOOBIG] Message too large";
  // Every n-th command of all connections (LOGIN, AUTHENTICATE, CAPABILITY
  // and LOGOUT not counted) is answered with `throttled`.
  std::size_t refuse_every = 0;  // 0: none
  std::string refuse_only;       // a command name: only those are counted; empty: all
  std::size_t most_refusals = SIZE_MAX;  // after so many, none more
  std::string throttled = "NO [UNAVAILABLE] Server Unavailable. 15";
};

// An APPEND as the client sent it: its first literal.
struct AppendSeen {
  std::uint64_t size = 0;
  bool synchronising = false;
  bool refused = false;
};

class HostedServerProxy {
 public:
  // Throws std::runtime_error when it cannot listen.
  explicit HostedServerProxy(HostedServerOptions options);
  ~HostedServerProxy();
  HostedServerProxy(const HostedServerProxy&) = delete;
  HostedServerProxy& operator=(const HostedServerProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connections() const { return connections_; }
  std::size_t throttled() const { return throttled_; }
  std::size_t too_big() const { return too_big_; }
  std::vector<AppendSeen> appends() const;

  struct Link;

 private:
  friend struct Link;
  void accept_loop();
  // Whether the next counted command is the one refused.
  bool count_command(const std::string& name);
  void saw_append(AppendSeen seen);

  HostedServerOptions options_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> throttled_{0};
  std::atomic<std::size_t> too_big_{0};
  mutable std::mutex mu_;
  std::size_t counted_ = 0;
  std::size_t refusals_ = 0;
  std::vector<AppendSeen> appends_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
