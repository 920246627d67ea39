/*
 * Speaks just enough IMAP over a blocking TCP socket to send a command and collect its answer. The
 * constructor connects and takes the greeting off the stream; after that each command writes one
 * tagged line and reads lines until the one bearing its tag. Bytes received past a line end stay
 * in a buffer shared by all reads, so calls must follow one another on one thread. The two static
 * probes use the same connect step but open and close a socket of their own.
 */
#include "raw_imap.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::testing {
namespace {

// Reports failure as -1 instead of throwing, because the probes turn it into false while the
// constructor throws. Only the first resolved address is tried.
int connect_to(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) return -1;
  int fd = ::socket(res->ai_family, SOCK_STREAM, 0);
  if (fd >= 0 && ::connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(res);
  if (fd >= 0) {
    // Bounds each recv to 10 seconds, so a server that falls silent makes read_line throw and
    // greets return false instead of hanging the tests.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  return fd;
}

}  // namespace

RawImap::RawImap(const std::string& host, std::uint16_t port) : fd_(connect_to(host, port)) {
  if (fd_ < 0) throw std::runtime_error("cannot connect to the test IMAP server");
  // Taken here so that the first command's returned text does not begin with the greeting.
  read_line();  // greeting
}

RawImap::~RawImap() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RawImap::read_line() {
  for (;;) {
    // One recv may bring several lines or half of one, so the buffer is searched before the socket
    // is read, and only the line with its CR LF is removed.
    auto pos = buffer_.find("\r\n");
    if (pos != std::string::npos) {
      std::string line = buffer_.substr(0, pos);
      buffer_.erase(0, pos + 2);
      return line;
    }
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) throw std::runtime_error("test IMAP server closed the connection");
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string RawImap::command(const std::string& text, bool allow_no) {
  std::string tag = "s" + std::to_string(++tag_);
  std::string out = tag + " " + text + "\r\n";
  for (std::size_t off = 0; off < out.size();) {
    ssize_t n = ::send(fd_, out.data() + off, out.size() - off, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send to the test IMAP server failed");
    off += static_cast<std::size_t>(n);
  }
  std::string all;
  for (;;) {
    std::string line = read_line();
    all += line + "\n";
    // The space after the tag matters: without it "s1" would also match a line tagged "s10". Lines
    // without the tag are collected and reading goes on.
    if (line.rfind(tag + " ", 0) == 0) {
      if (line.rfind(tag + " OK", 0) != 0 && !allow_no)
        throw std::runtime_error("test IMAP server refused '" + text.substr(0, 60) + "': " + line);
      return all;
    }
  }
}

void RawImap::login(const std::string& user, const std::string& password) {
  command("LOGIN " + quote(user) + " " + quote(password));
}

void RawImap::logout() { command("LOGOUT", true); }

std::string RawImap::quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    // Within an IMAP quoted string these two characters need a backslash: a"b is sent as "a\"b".
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

bool RawImap::greets(const std::string& host, std::uint16_t port) {
  int fd = connect_to(host, port);
  if (fd < 0) return false;
  char buf[16];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ::close(fd);
  return n >= 4 && std::string(buf, 4) == "* OK";
}

bool RawImap::listens(const std::string& host, std::uint16_t port) {
  int fd = connect_to(host, port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace corvane::testing
