// The command cut proxy in front of the test Dovecot: a connection is cut
// at the n-th command of a name before the server got it, after it got it
// whole (its answer never reaching the client), on the client's write after
// the answer came, or held and given to the server later; by a close or a
// reset; on the connections chosen. What the server did is read back
// directly from Dovecot.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "command_cut_proxy.h"
#include "dovecot_server.h"
#include "raw_imap.h"

namespace corvane::testing {
namespace {

using std::chrono::milliseconds;

// A client on a plain socket that records what it read and how its
// connection ended.
class Peer {
 public:
  explicit Peer(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_TRUE(read_until("* OK")) << got_;
  }
  ~Peer() { ::close(fd_); }

  bool send(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  void sign_in(const DovecotUser& user) {
    ASSERT_TRUE(send("l1 LOGIN " + RawImap::quote(user.name) + " " + RawImap::quote(user.password) + "\r\n"));
    ASSERT_TRUE(read_until("l1 OK")) << got_;
  }
  // Reads until `text` was read; false when the connection ended first.
  bool read_until(const std::string& text) {
    while (got_.find(text) == std::string::npos)
      if (!read_more()) return false;
    return true;
  }
  // Reads until the server's n-th continuation request ("+ ...") came.
  bool read_continuations(std::size_t n) {
    auto count = [&] {
      std::size_t found = 0;
      for (auto at = got_.find("\n+ "); at != std::string::npos; at = got_.find("\n+ ", at + 1)) ++found;
      return found;
    };
    while (count() < n)
      if (!read_more()) return false;
    return true;
  }
  // Reads to the end of the connection: 0 for an orderly end, else the
  // errno (ECONNRESET for a reset; EAGAIN when it did not end in time).
  int read_to_end() {
    while (read_more()) {
    }
    return end_;
  }
  const std::string& got() const { return got_; }

 private:
  bool read_more() {
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      end_ = n == 0 ? 0 : errno;
      return false;
    }
    got_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string got_;
  int end_ = -1;
};

std::string status_of(const DovecotUser& user, const std::string& box) {
  RawImap direct("127.0.0.1", DovecotServer::instance().plain_port());
  direct.login(user.name, user.password);
  return direct.command("STATUS " + box + " (MESSAGES)", true);
}

bool exists(const DovecotUser& user, const std::string& box) {
  return status_of(user, box).find("MESSAGES") != std::string::npos;
}

std::size_t messages_in(const DovecotUser& user, const std::string& box) {
  const std::string s = status_of(user, box);
  const auto at = s.find("(MESSAGES ");
  return at == std::string::npos ? 0 : std::stoul(s.substr(at + 10));
}

CommandCutOptions cut_at(const std::string& command, std::size_t occurrence, CutPoint point, CutBy by) {
  CommandCutOptions o;
  o.upstream_port = DovecotServer::instance().plain_port();
  o.command = command;
  o.occurrence = occurrence;
  o.point = point;
  o.by = by;
  return o;
}

// Two CREATEs, the second sent with the first or once its answer came: the
// first is cut at; the second never reaches the server.
TEST(CommandCutProxy, CutsTheFirstCreateAtEachPointAndPassesNothingAfterIt) {
  auto& dovecot = DovecotServer::instance();
  struct Case {
    std::string what;
    CutPoint point;
    CutBy by;
    bool answered, made;  // the client got the first CREATE's answer; the server made it
  };
  const std::vector<Case> cases = {
      {"before the command, closed", CutPoint::BeforeCommand, CutBy::Close, false, false},
      {"before the command, reset", CutPoint::BeforeCommand, CutBy::Reset, false, false},
      {"after the command, closed", CutPoint::AfterCommand, CutBy::Close, false, true},
      {"after the command, reset", CutPoint::AfterCommand, CutBy::Reset, false, true},
      {"on the write after the answer, closed", CutPoint::OnWriteAfterAnswer, CutBy::Close, true, true},
      {"on the write after the answer, reset", CutPoint::OnWriteAfterAnswer, CutBy::Reset, true, true},
      {"held", CutPoint::Held, CutBy::Reset, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DovecotUser user = dovecot.add_user("cutcreate");
    CommandCutProxy proxy(cut_at("CREATE", 1, c.point, c.by));
    {
      Peer peer(proxy.port());
      peer.sign_in(user);
      if (c.point == CutPoint::OnWriteAfterAnswer) {
        ASSERT_TRUE(peer.send("c1 CREATE One\r\n"));
        ASSERT_TRUE(peer.read_until("c1 OK")) << peer.got();
        peer.send("c2 CREATE Two\r\n");
      } else {
        ASSERT_TRUE(peer.send("c1 CREATE One\r\nc2 CREATE Two\r\n"));
      }
      const int end = peer.read_to_end();
      EXPECT_EQ(end, c.by == CutBy::Reset ? ECONNRESET : 0) << peer.got();
      EXPECT_EQ(peer.got().find("c1 ") != std::string::npos, c.answered) << peer.got();
      EXPECT_EQ(peer.got().find("c2 "), std::string::npos) << peer.got();
    }
    ASSERT_TRUE(proxy.wait_for_ended(1, milliseconds(10000))) << proxy.summary();
    EXPECT_EQ(proxy.cuts(), 1u);
    EXPECT_EQ(exists(user, "One"), c.made);
    EXPECT_FALSE(exists(user, "Two"));
  }
}

// APPENDs whose answer is lost: the messages are stored, whether the
// literals were synchronising (the server's "+" still reaches the client),
// LITERAL+, or a MULTIAPPEND of three.
TEST(CommandCutProxy, AnAppendCutAfterItReachedTheServerIsStoredAndNotAnswered) {
  auto& dovecot = DovecotServer::instance();
  const std::string m = make_test_message("Cut");
  const std::string size = std::to_string(m.size());
  struct Case {
    std::string what;
    std::vector<std::string> writes;  // the client waits for "+" between them
    std::size_t stored;
  };
  const std::vector<Case> cases = {
      {"synchronising", {"a1 APPEND Box {" + size + "}\r\n", m + "\r\n"}, 1},
      {"LITERAL+", {"a1 APPEND Box {" + size + "+}\r\n" + m + "\r\n"}, 1},
      {"a MULTIAPPEND of three",
       {"a1 APPEND Box (\\Seen) {" + size + "+}\r\n" + m + " {" + size + "+}\r\n" + m + " (\\Flagged) {" + size +
        "+}\r\n" + m + "\r\n"},
       3},
      {"a synchronising MULTIAPPEND", {"a1 APPEND Box {" + size + "}\r\n", m + " {" + size + "}\r\n", m + "\r\n"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DovecotUser user = dovecot.add_user("cutappend");
    dovecot.create_mailbox(user, "Box");
    CommandCutProxy proxy(cut_at("APPEND", 1, CutPoint::AfterCommand, CutBy::Reset));
    {
      Peer peer(proxy.port());
      peer.sign_in(user);
      for (std::size_t i = 0; i < c.writes.size(); ++i) {
        // Each continuation of the server reaches the client.
        if (i > 0) {
          ASSERT_TRUE(peer.read_continuations(i)) << peer.got();
        }
        ASSERT_TRUE(peer.send(c.writes[i]));
      }
      EXPECT_EQ(peer.read_to_end(), ECONNRESET);
      EXPECT_EQ(peer.got().find("a1 "), std::string::npos) << peer.got();
    }
    ASSERT_TRUE(proxy.wait_for_ended(1, milliseconds(10000))) << proxy.summary();
    EXPECT_EQ(messages_in(user, "Box"), c.stored);
  }
}

// A held APPEND reaches the server only after its delay, well after the
// client saw its connection end.
TEST(CommandCutProxy, AHeldAppendIsStoredOnlyAfterItsDelay) {
  auto& dovecot = DovecotServer::instance();
  const DovecotUser user = dovecot.add_user("cutheld");
  dovecot.create_mailbox(user, "Box");
  CommandCutOptions o = cut_at("APPEND", 2, CutPoint::Held, CutBy::Close);
  o.hold_for = milliseconds(1500);
  CommandCutProxy proxy(o);
  const std::string m = make_test_message("Held");
  const std::string append = " APPEND Box {" + std::to_string(m.size()) + "+}\r\n" + m + "\r\n";
  const auto started = std::chrono::steady_clock::now();
  {
    Peer peer(proxy.port());
    peer.sign_in(user);
    ASSERT_TRUE(peer.send("h1" + append));
    ASSERT_TRUE(peer.read_until("h1 OK")) << peer.got();
    ASSERT_TRUE(peer.send("h2" + append + "h3" + append));
    EXPECT_EQ(peer.read_to_end(), 0);
    EXPECT_EQ(peer.got().find("h2 "), std::string::npos) << peer.got();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1000));
  EXPECT_EQ(messages_in(user, "Box"), 1u);
  EXPECT_EQ(proxy.held_delivered(), 0u);
  ASSERT_TRUE(proxy.wait_for_held_delivered(1, milliseconds(10000))) << proxy.summary();
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(1500));
  EXPECT_EQ(messages_in(user, "Box"), 2u);  // h3 never reached the server
  EXPECT_TRUE(proxy.wait_for_ended(1, milliseconds(10000))) << proxy.summary();
}

// Three connections each send two CREATEs; the second of each is counted.
// Only the second connection, or every one until two were cut.
TEST(CommandCutProxy, CutsOnlyTheConnectionsChosenCountingOnEachOfItsOwn) {
  auto& dovecot = DovecotServer::instance();
  struct Case {
    std::string what;
    std::size_t connection, cuts;
    std::vector<bool> cut;  // per connection
  };
  const std::vector<Case> cases = {
      {"the second only", 2, 1, {false, true, false}},
      {"every one until two were cut", 0, 2, {true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DovecotUser user = dovecot.add_user("cutwhich");
    CommandCutOptions o = cut_at("CREATE", 2, CutPoint::BeforeCommand, CutBy::Close);
    o.connection = c.connection;
    o.cuts = c.cuts;
    CommandCutProxy proxy(o);
    for (std::size_t k = 0; k < c.cut.size(); ++k) {
      SCOPED_TRACE(k + 1);
      Peer peer(proxy.port());
      peer.sign_in(user);
      const std::string first = "First" + std::to_string(k), second = "Second" + std::to_string(k);
      ASSERT_TRUE(peer.send("x1 CREATE " + first + "\r\n"));
      ASSERT_TRUE(peer.read_until("x1 OK")) << peer.got();
      ASSERT_TRUE(peer.send("x2 CREATE " + second + "\r\n"));
      EXPECT_EQ(peer.read_until("x2 OK"), !c.cut[k]) << peer.got();
      ASSERT_TRUE(proxy.wait_for_ended(c.cut[k] ? k + 1 : k, milliseconds(10000)));
      EXPECT_TRUE(exists(user, first));
      EXPECT_EQ(exists(user, second), !c.cut[k]);
    }
    EXPECT_EQ(proxy.connections(), c.cut.size());
    EXPECT_EQ(proxy.cuts(), static_cast<std::size_t>(std::count(c.cut.begin(), c.cut.end(), true)));
  }
}

// With after_literals, only the APPENDs that begin once so many messages
// went are counted, single APPENDs and groups alike.
TEST(CommandCutProxy, CountsOnlyTheCommandsThatBeginAfterSoManyLiterals) {
  auto& dovecot = DovecotServer::instance();
  const std::string m = make_test_message("Counted");
  const std::string literal = "{" + std::to_string(m.size()) + "+}\r\n" + m;
  const std::string single = "APPEND Box " + literal + "\r\n";
  const std::string group = "APPEND Box " + literal + " " + literal + " " + literal + "\r\n";
  struct Case {
    std::string what;
    std::vector<std::string> appends;  // sent one after the other's answer
    std::size_t after, occurrence, stored;
  };
  const std::vector<Case> cases = {
      {"singles, the first after two", {single, single, single, single}, 2, 1, 2},
      {"singles, the second after one", {single, single, single, single}, 1, 2, 2},
      {"a group of three, then singles: the first after two", {group, single, single}, 2, 1, 3},
      {"a single, then a group that goes past the count", {single, group, single}, 2, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DovecotUser user = dovecot.add_user("cutafter");
    dovecot.create_mailbox(user, "Box");
    CommandCutOptions o = cut_at("APPEND", c.occurrence, CutPoint::BeforeCommand, CutBy::Close);
    o.after_literals = c.after;
    CommandCutProxy proxy(o);
    {
      Peer peer(proxy.port());
      peer.sign_in(user);
      for (std::size_t i = 0; i < c.appends.size(); ++i) {
        const std::string tag = "p" + std::to_string(i);
        if (!peer.send(tag + " " + c.appends[i]) || !peer.read_until(tag + " OK")) break;
      }
      EXPECT_EQ(peer.read_to_end(), 0);
    }
    ASSERT_TRUE(proxy.wait_for_ended(1, milliseconds(10000))) << proxy.summary();
    EXPECT_EQ(proxy.cuts(), 1u);
    EXPECT_EQ(messages_in(user, "Box"), c.stored) << proxy.summary();
  }
}

}  // namespace
}  // namespace corvane::testing
