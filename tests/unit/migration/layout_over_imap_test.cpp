// The IMAP source and the IMAP target read their folder layout over their
// own session, against scripted answers: a Courier server (NAMESPACE with
// the "INBOX." prefix), a "." server without NAMESPACE (Cyrus without the
// Unix separator), a flat one, and ones that refuse or say nothing.
#include <gtest/gtest.h>

#include "imap_service/migration/imap_target_store.h"
#include "imap_service/runs/imap_message_source.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_imap_server.h"

namespace corvane::migration {
namespace {

using namespace corvane::testing;
using session::FolderLayout;

std::unique_ptr<imap::ImapClient> client_of(const ScriptedImapServer& server) {
  auto addr = net::resolve_first("127.0.0.1", server.port());
  EXPECT_TRUE(addr.ok());
  net::ConnectOptions options;
  options.io_timeout = std::chrono::seconds(10);
  auto fd = net::connect_tcp(*addr, "127.0.0.1", server.port(), options);
  EXPECT_TRUE(fd.ok()) << fd.error();
  return std::make_unique<imap::ImapClient>(
      std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd))));
}

TEST(LayoutOverImap, SourceAndTargetReadTheirOwnLayout) {
  struct Case {
    std::string capabilities;
    std::string answer;
    std::string command;
    FolderLayout layout;
  } cases[] = {
      {"IMAP4rev1 NAMESPACE", "* NAMESPACE ((\"INBOX.\" \".\")) NIL NIL\r\nA2 OK done\r\n", "A2 NAMESPACE",
       {"INBOX.", '.'}},
      {"IMAP4rev1", "* LIST (\\Noselect) \".\" \"\"\r\nA2 OK done\r\n", "A2 LIST \"\" \"\"", {"", '.'}},
      {"IMAP4rev1", "* LIST (\\Noselect) \"/\" \"\"\r\nA2 OK done\r\n", "A2 LIST \"\" \"\"", {"", '/'}},
      {"IMAP4rev1", "* LIST (\\Noselect) NIL \"\"\r\nA2 OK done\r\n", "A2 LIST \"\" \"\"", {"", std::nullopt}},
      // A refusal, or an answer without the root: "/" without a prefix.
      {"IMAP4rev1", "A2 BAD unknown command\r\n", "A2 LIST \"\" \"\"", {"", '/'}},
      {"IMAP4rev1", "A2 OK nothing\r\n", "A2 LIST \"\" \"\"", {"", '/'}},
  };
  for (const auto& c : cases) {
    for (bool target : {false, true}) {
      SCOPED_TRACE(c.command + (target ? " (target)" : " (source)"));
      ScriptedImapServer server({send("* OK [CAPABILITY " + c.capabilities + "] ready\r\n"), read_line(),
                                 send("A1 OK Logged in\r\n"), read_line(), send(c.answer)});
      auto client = client_of(server);
      ASSERT_TRUE(client->login("me", "pw").ok());
      Result<FolderLayout> layout = target ? make_imap_target_store(std::move(client))->folder_layout()
                                           : runs::make_imap_message_source(std::move(client))->folder_layout();
      server.wait_done();
      ASSERT_EQ(server.received().size(), 2u);
      EXPECT_EQ(server.received()[1], c.command);
      ASSERT_TRUE(layout.ok()) << layout.error();
      EXPECT_EQ(*layout, c.layout);
    }
  }
}

// A connection lost while the layout is asked for is the run's error.
TEST(LayoutOverImap, ALostConnectionIsAnError) {
  ScriptedImapServer server({send("* OK ready\r\n"), read_line(), close_connection()});
  auto layout = runs::make_imap_message_source(client_of(server))->folder_layout();
  server.wait_done();
  ASSERT_FALSE(layout.ok());
  EXPECT_TRUE(layout.failure().connection_lost()) << layout.error();
}

}  // namespace
}  // namespace corvane::migration
