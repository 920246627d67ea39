// The IMAP source asks a server for its hierarchy delimiter with
// LIST "" "", against scripted answers: a "." server (Courier, Cyrus without
// the Unix separator), a flat one, and one that refuses.
#include <gtest/gtest.h>

#include "imap_service/runs/imap_message_source.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_imap_server.h"

namespace corvane::migration {
namespace {

using namespace corvane::testing;

TEST(HierarchyDelimiter, ComesFromTheListOfTheRoot) {
  struct Case {
    std::string answer;
    std::optional<char> delimiter;
    std::string error;  // set: the question fails with it
  } cases[] = {
      {"* LIST (\\Noselect) \".\" \"\"\r\nA1 OK done\r\n", '.', ""},
      {"* LIST (\\Noselect) \"/\" \"\"\r\nA1 OK done\r\n", '/', ""},
      {"* LIST (\\Noselect) NIL \"\"\r\nA1 OK done\r\n", std::nullopt, ""},
      {"A1 BAD unknown command\r\n", std::nullopt, "Bad Response: unknown command"},
      {"A1 OK nothing\r\n", std::nullopt, "The server did not give its hierarchy delimiter"},
  };
  for (const auto& c : cases) {
    ScriptedImapServer server({send("* OK ready\r\n"), read_line(), send(c.answer)});
    auto addr = net::resolve_first("127.0.0.1", server.port());
    ASSERT_TRUE(addr.ok());
    net::ConnectOptions options;
    options.io_timeout = std::chrono::seconds(10);
    auto fd = net::connect_tcp(*addr, "127.0.0.1", server.port(), options);
    ASSERT_TRUE(fd.ok()) << fd.error();
    auto session = runs::make_imap_message_source(std::make_unique<imap::ImapClient>(
        std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd)))));
    auto delimiter = session->hierarchy_delimiter();
    server.wait_done();
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0], "A1 LIST \"\" \"\"");
    if (!c.error.empty()) {
      ASSERT_FALSE(delimiter.ok()) << c.answer;
      EXPECT_EQ(delimiter.error(), c.error);
      continue;
    }
    ASSERT_TRUE(delimiter.ok()) << delimiter.error();
    EXPECT_EQ(*delimiter, c.delimiter) << c.answer;
  }
}

}  // namespace
}  // namespace corvane::migration
