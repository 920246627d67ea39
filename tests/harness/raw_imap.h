#pragma once
// A minimal IMAP exchange over a plain socket for the test harness only:
// login, one command at a time, logout. It does not use the client under test.
#include <cstdint>
#include <string>

namespace corvane::testing {

class RawImap {
 public:
  RawImap(const std::string& host, std::uint16_t port);
  ~RawImap();
  void login(const std::string& user, const std::string& password);
  // Sends one command (a tag is put before it) and reads to its completion;
  // throws on NO/BAD unless allow_no. Returns every line read.
  std::string command(const std::string& text, bool allow_no = false);
  void logout();

  static std::string quote(const std::string& s);
  // True when a server on host:port sends an IMAP greeting.
  static bool greets(const std::string& host, std::uint16_t port);
  // True when something accepts connections on host:port.
  static bool listens(const std::string& host, std::uint16_t port);

 private:
  std::string read_line();
  int fd_ = -1;
  int tag_ = 0;
  std::string buffer_;
};

}  // namespace corvane::testing
