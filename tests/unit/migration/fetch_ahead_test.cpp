// Messages fetched ahead by the IMAP source of a migration, against a
// scripted server: a batch that fails is fetched again when its messages are
// asked for, a batch that arrived while another command waited is kept,
// several UID FETCH are in flight within the window, and a session ended
// early or a lost connection does not wait for what is on its way.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "imap_service/migration/migration_loop.h"
#include "imap_service/runs/fetch_stream.h"
#include "imap_service/runs/imap_message_source.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_imap_server.h"

namespace corvane::migration {
namespace {

using namespace corvane::testing;
using runs::FetchBounds;
using runs::FetchStream;
using runs::SourceMessage;

const runs::MessageFetch kAhead{kMessageItems};

std::unique_ptr<imap::ImapClient> client_on(const ScriptedImapServer& server,
                                             std::chrono::seconds io_timeout = std::chrono::seconds(10)) {
  auto addr = net::resolve_first("127.0.0.1", server.port());
  net::ConnectOptions options;
  options.io_timeout = io_timeout;
  auto fd = net::connect_tcp(*addr, "127.0.0.1", server.port(), options);
  EXPECT_TRUE(fd.ok());
  auto stream = std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd)));
  return std::make_unique<imap::ImapClient>(std::move(stream));
}

std::unique_ptr<runs::MessageSource> source_on(const ScriptedImapServer& server,
                                               std::chrono::seconds io_timeout = std::chrono::seconds(10)) {
  return runs::make_imap_message_source(client_on(server, io_timeout));
}

// Waits until the server has read `n` lines.
void wait_for_lines(const ScriptedImapServer& server, std::size_t n) {
  for (int i = 0; i < 1000 && server.received().size() < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(server.received().size(), n);
}

std::string body(std::uint32_t uid) { return "Subject: m" + std::to_string(uid) + "\r\n\r\nbody\r\n"; }

std::string record(std::uint32_t uid) {
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) +
         " FLAGS (\\Seen) INTERNALDATE \"01-Feb-2024 10:00:00 +0000\" BODY[] {" + std::to_string(body(uid).size()) +
         "}\r\n" + body(uid) + ")\r\n";
}

std::string sizes_of(std::uint32_t first, std::uint32_t last, std::uint64_t size = 30) {
  std::string out;
  for (std::uint32_t u = first; u <= last; ++u)
    out += "* " + std::to_string(u) + " FETCH (UID " + std::to_string(u) + " RFC822.SIZE " + std::to_string(size) +
           ")\r\n";
  return out;
}

TEST(FetchAhead, FailedBatchIsFetchedAgainAndAnArrivedOneIsKept) {
  ScriptedImapServer server({
      send("* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n"),
      // The sizes and the first message alone go out together.
      read_line(), read_line(), send(sizes_of(1, 4) + "A1 OK done\r\n" + record(1) + "A2 OK done\r\n"),
      // Ahead, on the helper thread: the batch, which fails.
      read_line(), send("A3 NO [SERVERBUG] Internal error\r\n"),
      read_line(), send("A4 OK done\r\n"),  // a screening fetch waits for the batch first
      // UID 2 again, on its own; then 3 and 4 ahead, taken without a new fetch.
      read_line(), send(record(2) + "A5 OK done\r\n"),
      read_line(), send(record(3) + record(4) + "A6 OK done\r\n"),
      read_line(), send("A7 OK done\r\n"),
  });
  auto s = source_on(server);
  const std::vector<std::uint32_t> uids = {1, 2, 3, 4};
  const std::vector<std::uint32_t> nine = {9};
  std::vector<std::uint32_t> taken;
  Status fetched = s->fetch_messages(uids, kAhead, [&](std::uint32_t uid, std::optional<SourceMessage> m) -> Status {
    taken.push_back(uid);
    EXPECT_TRUE(m.has_value()) << uid;
    if (!m) return {};
    EXPECT_EQ(m->bytes, body(uid));
    EXPECT_EQ(m->flags, (std::vector<std::string>{"\\Seen"}));
    // After 1 the screening fetch waits for the batch, which fails; after 3
    // it waits for 3 and 4, which stay ready.
    if (uid == 1 || uid == 3) {
      EXPECT_TRUE(s->fetch_screening(nine, kScreeningItems).ok());
    }
    return {};
  });
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(taken, uids);
  server.wait_done();
  EXPECT_EQ(server.received(), (std::vector<std::string>{
                                   "A1 UID FETCH 1:4 (RFC822.SIZE)",
                                   "A2 UID FETCH 1 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A3 UID FETCH 2:4 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A4 UID FETCH 9 (RFC822.HEADER BODYSTRUCTURE)",
                                   "A5 UID FETCH 2 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A6 UID FETCH 3:4 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A7 UID FETCH 9 (RFC822.HEADER BODYSTRUCTURE)",
                               }));
}

// Bodies of two messages per UID FETCH, at most four messages asked for and
// not taken: the first goes alone with the sizes, the next batch once the
// sizes are in, and each later one whole once there is room for it.
TEST(FetchAhead, SeveralFetchesInFlightWithinTheWindow) {
  ScriptedImapServer server({
      send("* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n"),
      read_line(), read_line(), send(sizes_of(1, 8) + "A1 OK done\r\n" + record(1) + "A2 OK done\r\n"),
      read_line(), send(record(2) + record(3) + "A3 OK done\r\n"),
      read_line(), send(record(4) + record(5) + "A4 OK done\r\n"),
      read_line(), send(record(6) + record(7) + "A5 OK done\r\n"),
      read_line(), send("* 99 FETCH (UID 99 BODY[] {4}\r\nnone)\r\nA6 OK done\r\n"),
      // No body for 8: it is asked for once more, and again none comes.
      read_line(), send("A7 OK done\r\n"),
  });
  auto client = client_on(server);
  corvane::runs::UidSizes known_sizes;
  FetchBounds bounds;
  bounds.batch_count = 2;
  bounds.commands = 3;
  bounds.window_count = 4;
  FetchStream stream(*client, {1, 2, 3, 4, 5, 6, 7, 8}, known_sizes, kMessageItems, bounds);
  for (std::uint32_t u = 1; u <= 8; ++u) {
    ASSERT_TRUE(stream.covers(u));
    auto m = stream.take(u);
    ASSERT_TRUE(m.ok()) << u << ": " << m.error();
    if (u == 1) {
      // Four messages held or asked for, none taken beyond this one:
      // nothing more is asked.
      wait_for_lines(server, 4);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(server.received().size(), 4u);
    }
    if (u == 8) {
      EXPECT_FALSE(m->has_value()) << "the answer held no body for 8";
      continue;
    }
    ASSERT_TRUE(m->has_value()) << u;
    EXPECT_EQ((*m)->bytes, body(u));
    EXPECT_EQ((*m)->internal_date, "01-Feb-2024 10:00:00 +0000");
    EXPECT_FALSE(stream.covers(u));
  }
  EXPECT_TRUE(stream.finish().empty());
  server.wait_done();
  EXPECT_EQ(server.received(), (std::vector<std::string>{
                                   "A1 UID FETCH 1:8 (RFC822.SIZE)",
                                   "A2 UID FETCH 1 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A3 UID FETCH 2:3 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A4 UID FETCH 4:5 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A5 UID FETCH 6:7 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A6 UID FETCH 8 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A7 UID FETCH 8 (FLAGS INTERNALDATE BODY.PEEK[])",
                               }));
}

// A session dropped with fetches in flight (a stop) shuts the connection
// instead of waiting for the server, which here never answers; a lost
// connection fails the message asked for with the connection's own text.
TEST(FetchAhead, EndingEarlyOrLosingTheConnectionDoesNotWait) {
  const std::vector<std::uint32_t> uids = {1, 2, 3};
  const std::string first = sizes_of(1, 3) + "A1 OK done\r\n" + record(1) + "A2 OK done\r\n";
  {
    ScriptedImapServer server({
        send("* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n"),
        read_line(), read_line(), send(first),
        read_line(), hang(),
    });
    auto s = source_on(server, std::chrono::seconds(120));
    // The run stops after the first message, with the next ones on their way.
    Status stopped = s->fetch_messages(uids, kAhead, [&](std::uint32_t uid, std::optional<SourceMessage> m) -> Status {
      EXPECT_EQ(uid, 1u);
      EXPECT_TRUE(m.has_value());
      wait_for_lines(server, 3);
      return make_error("stopped");
    });
    EXPECT_EQ(stopped.error(), "stopped");
    const auto start = std::chrono::steady_clock::now();
    s.reset();
    // Far below the connection's time-out: the session did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  }
  {
    const std::string partial = "* 2 FETCH (UID 2 FLAGS () BODY[] {30}\r\nSubject: m2";
    ScriptedImapServer server({
        send("* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n"),
        read_line(), read_line(), send(first),
        read_line(), send(partial), close_connection(),
    });
    auto s = source_on(server);
    std::vector<std::uint32_t> taken;
    Status lost = s->fetch_messages(uids, kAhead, [&](std::uint32_t uid, std::optional<SourceMessage>) -> Status {
      taken.push_back(uid);
      return {};
    });
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error(), "Connection Lost");
    EXPECT_EQ(taken, std::vector<std::uint32_t>{1});
  }
}

}  // namespace
}  // namespace corvane::migration
