// TCP and TLS streams against the private Dovecot and the scripted server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dovecot_server.h"
#include "platform/imap/client.h"
#include "platform/net/buffered_stream.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "platform/net/tls_stream.h"
#include "scripted_imap_server.h"

namespace corvane::net {
namespace {

using testing::DovecotServer;

// Real TCP and TLS connections over loopback are opened here and checked for what they deliver and
// for the exact error text and kind of loss when they fail. Plain connections and TLS ones take
// the same path through `open`: connector if wanted, resolve, connect, then handshake or bare
// stream, with the first failure returned as its error. Dovecot serves the greeting and
// certificate checks; the scripted server plays peers that hang, drop, reset or trickle. The floor
// test goes through the same steps by hand, because it must reach the socket before the stream
// takes it.
Result<std::unique_ptr<Stream>> open(const std::string& host, std::uint16_t port, bool tls, const std::string& ca,
                                     ConnectOptions options = {}) {
  // Empty means plain TCP; the choice at the end rests on this and not on `tls` again. It is
  // filled before any resolving, so a CA file that cannot be used fails without touching the
  // network.
  std::optional<TlsConnector> connector;
  if (tls) {
    auto c = TlsConnector::create(ca);
    if (!c.ok()) return make_error(c.error());
    connector = std::move(*c);
  }
  auto addr = resolve_first(host, port);
  if (!addr.ok()) return make_error(addr.error());
  auto fd = connect_tcp(*addr, host, port, options);
  if (!fd.ok()) return make_error(fd.error());
  // The descriptor moves into the stream on either branch, so whoever holds the stream holds the
  // socket. The handshake gets the host as the caller wrote it, not the resolved address.
  if (connector) return connector->handshake(std::move(*fd), host);
  return std::unique_ptr<Stream>(new TcpStream(std::move(*fd)));
}

// A loopback port that nothing listens on.
std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the kernel pick a free one; getsockname then tells
  // which. The socket never listens, and is closed before the port is handed out, so a connect
  // there is refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(NetStream, PlainAndTlsReachTheGreetingOnBothLoopbacks) {
  auto& dovecot = DovecotServer::instance();
  struct Case {
    std::string host;
    bool tls;
  } cases[] = {{"127.0.0.1", false}, {"::1", false}, {"127.0.0.1", true}, {"::1", true}, {"localhost", true}};
  // The port follows the `tls` flag, since Dovecot listens for the two on separate ports. The
  // numeric hosts pin the address family; localhost goes through name resolution.
  for (const auto& c : cases) {
    auto s = open(c.host, c.tls ? dovecot.tls_port() : dovecot.plain_port(), c.tls, dovecot.ca_file());
    ASSERT_TRUE(s.ok()) << c.host << " tls=" << c.tls << ": " << s.error();
    BufferedStream b(std::move(*s));
    auto got = b.read_available();
    ASSERT_TRUE(got.ok()) << got.error();
    // Only the four bytes of "* OK" are compared, as the rest of the greeting is the server's own
    // wording.
    EXPECT_EQ(got->substr(0, 4), "* OK") << c.host;
  }
}

TEST(NetStream, TlsRefusesWrongNameAndUntrustedRoot) {
  auto& dovecot = DovecotServer::instance();
  // The root is the right one here, so the name is the only thing left to refuse. `rfind(prefix,
  // 0)` can match only at position 0, which makes it a test for "starts with".
  auto wrong = open(DovecotServer::kWrongNameHost, dovecot.tls_port(), true, dovecot.ca_file());
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().rfind(std::string("TLS handshake failed for ") + DovecotServer::kWrongNameHost + ": ", 0),
            0u)
      << wrong.error();
  EXPECT_NE(wrong.error().find("mismatch"), std::string::npos) << wrong.error();
  // A name mismatch is no missing root: no word of adding one.
  EXPECT_EQ(wrong.error().find("SSL_CERT_FILE"), std::string::npos) << wrong.error();

  // An unknown root says how a private certificate authority is trusted.
  auto untrusted = open("localhost", dovecot.tls_port(), true, "");
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error(), "TLS handshake failed for localhost: unable to get local issuer certificate" +
                                   std::string(kPrivateRootHint));
}

TEST(NetStream, ConnectAndResolveFailuresNameTheAddress) {
  std::uint16_t port = closed_port();
  auto refused = open("127.0.0.1", port, false, "");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Failed to connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");

  // The .invalid domain is reserved and never resolves. The resolver's own text follows the prefix
  // and differs between systems, so only the prefix is compared.
  auto bad = resolve_first("no-such-host.invalid", 993);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("Failed to resolve address no-such-host.invalid:993: ", 0), 0u) << bad.error();
  // The host, with its spaces, is what fails here; the port is an ordinary one.
  auto bad_port = open("bad host name", 143, false, "");
  EXPECT_FALSE(bad_port.ok());
}

TEST(NetStream, SilentServerFailsTheReadAfterTheInactivityTimeOut) {
  // After the greeting the server keeps the connection open and says nothing, so the second read
  // can end neither with data nor with the end of the stream, only by the time-out.
  testing::ScriptedImapServer server({testing::send("* OK hi\r\n"), testing::hang()});
  ConnectOptions options;
  options.io_timeout = std::chrono::milliseconds(200);
  auto s = open("127.0.0.1", server.port(), false, "", options);
  ASSERT_TRUE(s.ok()) << s.error();
  BufferedStream b(std::move(*s));
  auto first = b.read_available();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "* OK hi\r\n");
  auto start = std::chrono::steady_clock::now();
  auto second = b.read_available();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Connection timed out");
  EXPECT_EQ(second.failure().loss, ConnectionLoss::TimedOut);
  // A loose upper bound: the 200 ms time-out has to be what ended the read, but a slow machine
  // must not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(NetStream, BufferedWritesArriveWholeAndInOrder) {
  testing::ScriptedImapServer server({testing::read_bytes(20000), testing::send("done\r\n")});
  auto s = open("127.0.0.1", server.port(), false, "");
  ASSERT_TRUE(s.ok()) << s.error();
  BufferedStream b(std::move(*s));
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += static_cast<char>('a' + i % 26);
  // Three writes of 100, 9000 and 10900 bytes make the 20000 the server waits for before it
  // answers. The flush has to come before the read: bytes still held in the buffer would leave
  // both sides waiting for each other.
  ASSERT_TRUE(b.write(expected.substr(0, 100)).ok());
  ASSERT_TRUE(b.write(expected.substr(100, 9000)).ok());
  ASSERT_TRUE(b.write(expected.substr(9100)).ok());
  ASSERT_TRUE(b.flush().ok());
  auto got = b.read_available();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "done\r\n");
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0], expected);
}

// A peer that drops a TLS connection without close_notify ends the stream the
// way plain TCP does: the IMAP client reports "Connection Lost" or the BYE text
// it read, never an OpenSSL code.
TEST(NetStream, TlsPeerClosingWithoutCloseNotifyEndsTheStream) {
  using testing::ScriptedImapServer;
  // Both scripts read a line before closing, so the connection drops while the client waits for
  // the answer to its LOGIN. With nothing read the loss itself is reported; with a BYE read first,
  // its text wins.
  struct Case {
    std::vector<testing::ScriptStep> steps;
    std::string error;
  } cases[] = {
      {{testing::send("* OK hi\r\n"), testing::read_line(), testing::close_connection()}, "Connection Lost"},
      {{testing::send("* OK hi\r\n"), testing::read_line(), testing::send("* BYE going away\r\n"),
        testing::close_connection()},
       "Bye Response: going away"},
  };
  for (auto& c : cases) {
    ScriptedImapServer server(c.steps, testing::Transport::Tls);
    auto s = open("127.0.0.1", server.port(), true, ScriptedImapServer::ca_file());
    ASSERT_TRUE(s.ok()) << s.error();
    imap::ImapClient client(std::make_unique<BufferedStream>(std::move(*s)));
    auto login = client.login("me", "secret");
    ASSERT_FALSE(login.ok());
    EXPECT_EQ(login.error(), c.error);
  }
}

// Writes to a peer that reset the connection fail with a text, on TLS as on
// plain TCP, even with SIGPIPE at its default action (which ends the process).
TEST(NetStream, WritesToAResetPeerFailWithoutSigpipe) {
  struct sigaction previous {};
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  // The old action is kept and put back at the end, as signal actions belong to the whole process
  // and other tests share it. Under the default action a stray SIGPIPE would kill the test run
  // instead of failing one check.
  sigaction(SIGPIPE, &deflt, &previous);
  for (auto transport : {testing::Transport::Plain, testing::Transport::Tls}) {
    const bool tls = transport == testing::Transport::Tls;
    testing::ScriptedImapServer server({testing::read_line(), testing::reset_connection()}, transport);
    auto s = open("127.0.0.1", server.port(), tls, testing::ScriptedImapServer::ca_file());
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_TRUE((*s)->write_all("A1 NOOP\r\n").ok());
    // Waits until the server has read the line and reset the connection, so that the read below
    // meets the reset and not a connection still open.
    server.wait_done();
    char buf[100];
    auto read = (*s)->read_some(buf, sizeof buf);
    ASSERT_FALSE(read.ok()) << "tls=" << tls;
    EXPECT_EQ(read.error(), "Connection reset by peer");
    EXPECT_EQ(read.failure().loss, ConnectionLoss::Reset);
    // The reset is reported once: from now on every write meets EPIPE, the
    // TLS close_notify of close() among them.
    auto write = (*s)->write_all("A2 NOOP\r\n");
    ASSERT_FALSE(write.ok());
    EXPECT_TRUE(write.failure().connection_lost()) << write.error();
    (*s)->close();
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

// A peer that takes our bytes only a little at a time keeps every single
// send within its bound; the write as a whole breaks the floor and fails,
// on TLS as on plain TCP.
TEST(NetStream, WriteToAPeerThatTricklesFailsAtTheFloor) {
  // 64 * 1024 bytes in 200 ms, which the error text below gives as 65536 bytes in 0.2 seconds.
  const RateFloor floor{64 * 1024, std::chrono::milliseconds(200)};
  // 4 MiB, far more than the socket buffers set below should hold, so the write can finish only as
  // fast as the peer reads.
  const std::string big(4u << 20, 'x');
  for (auto transport : {testing::Transport::Plain, testing::Transport::Tls}) {
    const bool tls = transport == testing::Transport::Tls;
    SCOPED_TRACE(tls ? "tls" : "plain");
    testing::ScriptedImapServer server({testing::read_slowly(big.size())}, transport);
    auto addr = resolve_first("127.0.0.1", server.port());
    ConnectOptions options;
    // The bound on a single send, longer than the floor's 200 ms. Had this one fired, the error
    // would be the plain time-out text and not the floor's.
    options.io_timeout = std::chrono::milliseconds(500);
    auto fd = connect_tcp(*addr, "127.0.0.1", server.port(), options);
    ASSERT_TRUE(fd.ok()) << fd.error();
    // A small send buffer keeps the kernel from swallowing much of the data at once, which would
    // look like progress by the peer. It is set while the descriptor is still ours, before the
    // stream takes it.
    int small = 16384;
    ::setsockopt(fd->get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::unique_ptr<Stream> s;
    if (tls) {
      auto connector = TlsConnector::create(testing::ScriptedImapServer::ca_file());
      ASSERT_TRUE(connector.ok()) << connector.error();
      auto handshaken = connector->handshake(std::move(*fd), "127.0.0.1", floor);
      ASSERT_TRUE(handshaken.ok()) << handshaken.error();
      s = std::move(*handshaken);
    } else {
      s = std::make_unique<TcpStream>(std::move(*fd), floor);
    }
    auto written = s->write_all(big);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "The server took fewer than 65536 bytes in 0.2 seconds");
    // The same kind of loss as a silent peer gives, so callers that look only at the kind treat
    // both alike; the text tells them apart.
    EXPECT_EQ(written.failure().loss, ConnectionLoss::TimedOut);
    s->close();
  }
}

}  // namespace
}  // namespace corvane::net
