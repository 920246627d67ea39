// Messages fetched ahead by the migration's source session, against a
// scripted server: a batch that fails is fetched again when its messages are
// asked for, and a batch that arrived while another command waited is kept.
#include <gtest/gtest.h>

#include "imap_service/migration/imap_mail_session.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_imap_server.h"

namespace corvane::migration {
namespace {

using namespace corvane::testing;

std::unique_ptr<MailSession> session_on(const ScriptedImapServer& server) {
  auto addr = net::resolve_first("127.0.0.1", server.port());
  net::ConnectOptions options;
  options.io_timeout = std::chrono::seconds(10);
  auto fd = net::connect_tcp(*addr, "127.0.0.1", server.port(), options);
  EXPECT_TRUE(fd.ok());
  auto stream = std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd)));
  return make_imap_mail_session(std::make_unique<imap::ImapClient>(std::move(stream)));
}

std::string body(std::uint32_t uid) { return "Subject: m" + std::to_string(uid) + "\r\n\r\nbody\r\n"; }

std::string record(std::uint32_t uid) {
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) +
         " FLAGS (\\Seen) INTERNALDATE \"01-Feb-2024 10:00:00 +0000\" BODY[] {" + std::to_string(body(uid).size()) +
         "}\r\n" + body(uid) + ")\r\n";
}

TEST(FetchAhead, FailedBatchIsFetchedAgainAndAnArrivedOneIsKept) {
  ScriptedImapServer server({
      send("* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n"),
      read_line(), send(record(1) + "A1 OK done\r\n"),
      // Ahead, on the helper thread: sizes, then the batch, which fails.
      read_line(), send("* 2 FETCH (UID 2 RFC822.SIZE 30)\r\n* 3 FETCH (UID 3 RFC822.SIZE 30)\r\n"
                        "* 4 FETCH (UID 4 RFC822.SIZE 30)\r\nA2 OK done\r\n"),
      read_line(), send("A3 NO [SERVERBUG] Internal error\r\n"),
      read_line(), send("A4 OK done\r\n"),  // a screening fetch waits for the batch first
      // UID 2 again, on its own; then 3 and 4 ahead, taken without a new fetch.
      read_line(), send(record(2) + "A5 OK done\r\n"),
      read_line(), send(record(3) + record(4) + "A6 OK done\r\n"),
      read_line(), send("A7 OK done\r\n"),
  });
  auto s = session_on(server);
  const std::vector<std::uint32_t> uids = {1, 2, 3, 4};
  auto upcoming = [&](std::size_t i) { return std::span<const std::uint32_t>(uids).subspan(i + 1); };
  auto first = s->fetch_message(1, upcoming(0));
  ASSERT_TRUE(first.ok() && *first) << (first.ok() ? "" : first.error());
  EXPECT_EQ((*first)->bytes, body(1));
  ASSERT_TRUE(s->fetch_screening(9).ok());
  for (std::size_t i = 1; i < uids.size(); ++i) {
    auto m = s->fetch_message(uids[i], upcoming(i));
    ASSERT_TRUE(m.ok()) << m.error();
    ASSERT_TRUE(m->has_value()) << i;
    EXPECT_EQ((*m)->bytes, body(uids[i]));
    EXPECT_EQ((*m)->flags, (std::vector<std::string>{"\\Seen"}));
    if (i == 2) ASSERT_TRUE(s->fetch_screening(9).ok());  // waits for 3 and 4, which stay ready
  }
  server.wait_done();
  EXPECT_EQ(server.received(), (std::vector<std::string>{
                                   "A1 UID FETCH 1 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A2 UID FETCH 2,3,4 (RFC822.SIZE)",
                                   "A3 UID FETCH 2,3,4 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A4 UID FETCH 9 (RFC822.HEADER BODYSTRUCTURE)",
                                   "A5 UID FETCH 2 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A6 UID FETCH 3,4 (FLAGS INTERNALDATE BODY.PEEK[])",
                                   "A7 UID FETCH 9 (RFC822.HEADER BODYSTRUCTURE)",
                               }));
}

}  // namespace
}  // namespace corvane::migration
