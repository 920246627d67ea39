// The link relay of the test harness: bytes pass unchanged and in order both
// ways, a connection is cut after exactly its byte budget (both directions
// counted) by a close or a reset, and a round trip takes about the delay
// asked for (no tight timing: only that it is not shorter, nor far longer).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "link_relay.h"
#include "scripted_imap_server.h"

namespace corvane::testing {
namespace {

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    at += static_cast<std::size_t>(n);
  }
}

// Reads until `want` bytes came, or the end of the stream, or an error
// (whose errno it gives; 0 for the end or enough bytes).
std::pair<std::string, int> receive(int fd, std::size_t want) {
  std::string got;
  char buf[65536];
  while (got.size() < want) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) return {got, errno};
    if (n == 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return {got, 0};
}

std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 251);
  return s;
}

TEST(LinkRelay, BytesPassUnchangedAndInOrderBothWays) {
  const std::string up = pattern(300000, 1) + "\r\n", down = pattern(500000, 2);
  ScriptedImapServer server({read_bytes(up.size()), send(down)});
  LinkOptions options;
  options.upstream_port = server.port();
  options.round_trip = std::chrono::milliseconds(20);
  LinkRelay relay(options);
  int fd = connect_loopback(relay.port());
  send_all(fd, up);
  auto [got, err] = receive(fd, down.size());
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(got == down) << got.size() << " bytes came of " << down.size();
  server.wait_done();
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_TRUE(server.received()[0] == up);
  ::close(fd);
  EXPECT_EQ(relay.cuts(), 0u);
}

TEST(LinkRelay, CutsAfterExactlyItsBytesByCloseOrReset) {
  struct Case {
    LinkCut cut;
    int error;  // what the client meets after the last byte
  } cases[] = {{LinkCut::Close, 0}, {LinkCut::Reset, ECONNRESET}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut == LinkCut::Close ? "close" : "reset");
    const std::string up = pattern(300, 3), down = pattern(5000, 4);
    ScriptedImapServer server({read_bytes(up.size()), send(down), hang()});
    LinkOptions options;
    options.upstream_port = server.port();
    options.cut_every = 1000;
    options.cut = c.cut;
    LinkRelay relay(options);
    int fd = connect_loopback(relay.port());
    send_all(fd, up);
    auto [got, err] = receive(fd, down.size());
    // 300 bytes up and 700 down make the thousand.
    EXPECT_EQ(got, down.substr(0, 700));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(relay.cuts(), 1u);
    ::close(fd);
  }
}

TEST(LinkRelay, RoundTripTakesAboutTheDelay) {
  ScriptedImapServer server({read_line(), send("pong\r\n"), read_line(), send("pong\r\n")});
  LinkOptions options;
  options.upstream_port = server.port();
  options.round_trip = std::chrono::milliseconds(200);
  LinkRelay relay(options);
  int fd = connect_loopback(relay.port());
  for (int i = 0; i < 2; ++i) {
    const auto sent = std::chrono::steady_clock::now();
    send_all(fd, "ping\r\n");
    auto [got, err] = receive(fd, 6);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(got, "pong\r\n");
    EXPECT_GE(took, std::chrono::milliseconds(195));
    EXPECT_LT(took, std::chrono::seconds(3));
  }
  ::close(fd);
}

}  // namespace
}  // namespace corvane::testing
