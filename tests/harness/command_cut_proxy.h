#pragma once
// A loopback TCP proxy in front of an IMAP server that cuts a connection at
// a chosen IMAP command of the client: the n-th command of a name on that
// connection (LOGIN, SELECT, CREATE, APPEND, UID FETCH...), before it
// reaches the server, once it reached the server whole, once its answer
// reached the client and the client writes again, or held: the client cut
// at once and the server given the command only later. The client's bytes
// are read as IMAP commands (ImapCommandReader), literals and all, so a
// MULTIAPPEND with many messages is one command.
//
// Whatever the server sent before the cut point still reaches the client
// before its side is cut (by an orderly close or a reset). The server's side
// is always ended in order: what was passed on is written whole, then a
// close, so the server sees every byte it was given and nothing after.
// Each connection is relayed on a thread of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

enum class CutPoint {
  // Nothing of the command reaches the server; the client's side is cut.
  BeforeCommand,
  // The command reaches the server whole (a synchronising literal's "+"
  // still reaches the client); then the client's side is cut, before any
  // byte the server sends after it, and the server's side is closed right
  // behind the command.
  AfterCommand,
  // The command and its answer pass; once its tagged completion reached
  // the client, the client's next bytes are not passed on and its side is
  // cut: a drop the client sees on a write after the answers arrived.
  OnWriteAfterAnswer,
  // The client's side is cut as soon as the command has come from it whole;
  // the server's side stays open with nothing more passed on, gets the
  // command hold_for later, and is closed once the server answered it: a
  // server that carries out what it had read long after the drop.
  Held,
};

enum class CutBy {
  Close,  // FIN
  Reset,  // RST
};

struct CommandCutOptions {
  std::uint16_t upstream_port = 0;  // the server, on 127.0.0.1
  std::uint16_t listen_port = 0;    // 0: a free port
  std::string command = "APPEND";   // a name as ImapCommandReader gives it
  std::size_t occurrence = 1;       // the occurrence-th such command of its connection
  // Only the commands of that name that begin once those before them on
  // the connection carried this many literals are counted: with
  // after_literals 200, occurrence 1 is the first APPEND that starts after
  // 200 messages went, be they single APPENDs or MULTIAPPEND groups.
  std::size_t after_literals = 0;
  CutPoint point = CutPoint::BeforeCommand;
  CutBy by = CutBy::Close;
  // Only the connection-th connection accepted (from 1) is cut; 0: every
  // connection that reaches the point, until `cuts` of them were.
  std::size_t connection = 0;
  std::size_t cuts = 1;
  std::chrono::milliseconds hold_for{0};  // Held only
};

class CommandCutProxy {
 public:
  // Throws std::runtime_error when it cannot listen.
  explicit CommandCutProxy(CommandCutOptions options);
  ~CommandCutProxy();
  CommandCutProxy(const CommandCutProxy&) = delete;
  CommandCutProxy& operator=(const CommandCutProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connections() const { return connections_; }
  std::size_t cuts() const { return cuts_; }
  // Connections whose relay is over, the server's side closed too.
  std::size_t ended() const { return ended_; }
  // Waits until `count` connections are over; false on time-out.
  bool wait_for_ended(std::size_t count, std::chrono::milliseconds timeout);
  // Held commands the server was given after the cut and has answered (or
  // whose connection it ended).
  std::size_t held_delivered() const { return held_delivered_; }
  // Waits until `count` held commands were delivered; false on time-out.
  bool wait_for_held_delivered(std::size_t count, std::chrono::milliseconds timeout);
  // One line per connection: its number, the commands it sent by name
  // (with their literals), and where it was cut. For the messages of
  // failed checks.
  std::string summary() const;

  struct Link;

 private:
  friend struct Link;
  void accept_loop();
  bool claim_cut(std::size_t connection);
  void note(std::size_t connection, const std::string& line);
  void held_was_delivered();
  void link_ended();

  CommandCutOptions options_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // readable once the proxy stops
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> cuts_{0};
  std::atomic<std::size_t> held_delivered_{0};
  std::atomic<std::size_t> ended_{0};
  mutable std::mutex mu_;
  std::condition_variable changed_;  // held_delivered_ or ended_
  std::size_t claimed_ = 0;
  std::vector<std::string> notes_;  // per connection, from 1
  std::vector<std::unique_ptr<Link>> links_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
