#pragma once
// A scripted IMAP server on 127.0.0.1 for answers a real server will not give
// (a BYE to LOGOUT, a NO after a continuation, a server that stops answering).
// It accepts one connection and plays its steps in order on its own thread,
// recording every line the client sent. Over TLS it uses the test CA's
// "server" certificate (localhost, 127.0.0.1) and never sends close_notify.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

struct ScriptStep {
  enum class Kind { Send, ReadLine, ReadBytes, ReadSlowly, Pause, Hang, Close, Reset, Repeat };
  Kind kind;
  std::string text;       // Send: bytes sent as they stand
  std::size_t count = 0;  // ReadBytes, ReadSlowly: how many; Pause, Repeat: the pause in milliseconds
};

inline ScriptStep send(std::string text) { return {ScriptStep::Kind::Send, std::move(text)}; }
// Reads one line (without its CR LF) into the transcript.
inline ScriptStep read_line() { return {ScriptStep::Kind::ReadLine, {}}; }
inline ScriptStep read_bytes(std::size_t n) { return {ScriptStep::Kind::ReadBytes, {}, n}; }
// Reads bytes as a peer that trickles: 256 bytes every 10 ms, through a
// small receive buffer (the whole server gets one), so a client's write of
// more than that waits on it.
inline ScriptStep read_slowly(std::size_t n) { return {ScriptStep::Kind::ReadSlowly, {}, n}; }
// Waits before the next step.
inline ScriptStep pause(std::size_t ms) { return {ScriptStep::Kind::Pause, {}, ms}; }
// Keeps the connection open without answering until the server is destroyed.
inline ScriptStep hang() { return {ScriptStep::Kind::Hang, {}}; }
inline ScriptStep close_connection() { return {ScriptStep::Kind::Close, {}}; }
// Drops the connection with a TCP reset (the client's next write fails).
inline ScriptStep reset_connection() { return {ScriptStep::Kind::Reset, {}}; }
// Sends the bytes again and again, pausing between sends, until the client
// goes away or the server is destroyed.
inline ScriptStep repeat(std::string text, std::size_t pause_ms = 0) {
  return {ScriptStep::Kind::Repeat, std::move(text), pause_ms};
}

enum class Transport { Plain, Tls };

class ScriptedImapServer {
 public:
  explicit ScriptedImapServer(std::vector<ScriptStep> steps, Transport transport = Transport::Plain);
  ~ScriptedImapServer();
  // The CA file that signs the TLS certificate.
  static std::string ca_file();
  std::uint16_t port() const { return port_; }
  // Lines and byte runs read from the client so far.
  std::vector<std::string> received() const;
  // Waits until the script has run to its end (or the client went away).
  void wait_done();

 private:
  void run();
  void play(void* ssl);
  std::vector<ScriptStep> steps_;
  Transport transport_;
  int listen_fd_ = -1;
  std::atomic<int> conn_fd_{-1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace corvane::testing
