// The IMAP target's APPENDs to a folder whose SELECT answer's PERMANENTFLAGS
// lists no keyword, against a scripted server that answers nothing until it
// has read every line it waits for: a message without a keyword goes out
// right behind the folder's SELECT, unanswered; a message with one waits
// for that answer, and its APPEND carries only the flags the folder keeps;
// once the answer is in, later messages go out at once, filtered too.
#include <gtest/gtest.h>

#include "imap_service/migration/imap_target_store.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_imap_server.h"

namespace corvane::migration {
namespace {

using namespace corvane::testing;

std::unique_ptr<TargetStore> store_on(const ScriptedImapServer& server) {
  auto addr = net::resolve_first("127.0.0.1", server.port());
  EXPECT_TRUE(addr.ok());
  net::ConnectOptions options;
  options.io_timeout = std::chrono::seconds(10);
  auto fd = net::connect_tcp(*addr, "127.0.0.1", server.port(), options);
  EXPECT_TRUE(fd.ok());
  auto stream = std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd)));
  auto client = std::make_unique<imap::ImapClient>(std::move(stream));
  EXPECT_TRUE(client->supports("LITERAL+").ok());
  return make_imap_target_store(std::move(client));
}

HeldMessage held(std::string bytes, std::vector<std::string> flags) {
  return std::make_shared<const SourceMessage>(SourceMessage{std::move(bytes), std::move(flags), ""});
}

TEST(UnkeptKeywords, OnlyAMessageWithAKeywordWaitsForTheSelectAndItsKeywordsStayOut) {
  const std::string plain = "Subject: plain\r\n\r\nno keyword\r\n";
  const std::string labelled = "Subject: labelled\r\n\r\n$Label1\r\n";
  const std::string junk = "Subject: junk\r\n\r\nJunk\r\n";
  const auto marker = [](const std::string& bytes) { return " {" + std::to_string(bytes.size()) + "+}"; };
  ScriptedImapServer server({
      send("* OK ready\r\n"), read_line(), send("* CAPABILITY IMAP4rev1 LITERAL+\r\nA1 OK done\r\n"),
      // CREATE, SELECT and the first APPEND, before any answer.
      read_line(), read_line(), read_line(), read_bytes(plain.size()), read_line(),
      send("A2 OK created\r\n* 0 EXISTS\r\n"
           "* OK [PERMANENTFLAGS (\\Seen \\Answered \\Flagged \\Deleted \\Draft)] Permanent flags\r\n"
           "A3 OK [READ-WRITE] selected\r\nA4 OK appended\r\n"),
      read_line(), read_bytes(labelled.size()), read_line(), read_line(), read_bytes(junk.size()), read_line(),
      send("A5 OK appended\r\nA6 OK appended\r\n"),
  });
  auto store = store_on(server);
  ASSERT_TRUE(store->open_folder("Backup").ok());
  ASSERT_TRUE(store->start_append("Backup", held(plain, {"\\Seen"})).ok());
  ASSERT_TRUE(store->start_append("Backup", held(labelled, {"$Label1", "\\Seen"})).ok());
  ASSERT_TRUE(store->start_append("Backup", held(junk, {"\\Flagged", "Junk", "$Label1"})).ok());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(store->finish_append().ok()) << i;
  server.wait_done();
  const std::vector<std::string> expected = {
      "A1 CAPABILITY", "A2 CREATE \"Backup\"", "A3 SELECT \"Backup\"",
      "A4 APPEND \"Backup\" (\\Seen)" + marker(plain), plain, "",
      "A5 APPEND \"Backup\" (\\Seen)" + marker(labelled), labelled, "",
      "A6 APPEND \"Backup\" (\\Flagged)" + marker(junk), junk, ""};
  EXPECT_EQ(server.received(), expected);
}

}  // namespace
}  // namespace corvane::migration
