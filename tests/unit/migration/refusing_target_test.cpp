// A target over IMAP that refuses or misanswers before any message is
// stored: a folder it will not create is named where the run ends, and a
// sign-in or folder layout that fails is the target's failure, whatever the
// source was doing meanwhile.
#include <gtest/gtest.h>

#include "answering_imap_server.h"
#include "imap_service/migration/imap_target_store.h"
#include "imap_service/migration/migration_loop.h"
#include "memory_store.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_imap_server.h"

namespace corvane::migration {
namespace {

using testing::MemoryMailbox;
using testing::memory_source;
using testing::StoredMessage;

std::string message(int i) {
  return "Message-ID: <r" + std::to_string(i) + "@x>\r\nSubject: " + std::to_string(i) + "\r\n\r\nbody\r\n";
}

// Signs in to the target on 127.0.0.1 at `port`.
TargetOpener imap_target(std::uint16_t port) {
  return [port]() -> Result<std::unique_ptr<TargetStore>> {
    auto addr = net::resolve_first("127.0.0.1", port);
    if (!addr.ok()) return make_error(addr.error());
    net::ConnectOptions options;
    options.io_timeout = std::chrono::seconds(10);
    auto fd = net::connect_tcp(*addr, "127.0.0.1", port, options);
    if (!fd.ok()) return make_error(fd.error());
    auto client = std::make_unique<imap::ImapClient>(
        std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd))));
    if (auto s = client->login("me", "secret"); !s) return s.failure();
    return make_imap_target_store(std::move(client));
  };
}

MigrationRequest tree_under(std::vector<std::string> folders, std::string label) {
  MigrationRequest request;
  request.folders = std::move(folders);
  request.target_label = std::move(label);
  request.filters.maintain_folder_tree = true;
  return request;
}

// A Courier target refuses to make a folder whose level holds a "/" (from
// a "." source); the APPENDs to it are then refused for a folder that does
// not exist, and the run ends with a text that names the folder and why it
// was not made. A folder that exists already is no refusal.
TEST(RefusingTarget, AFolderTheTargetWillNotCreateIsNamedWhereTheRunEnds) {
  struct Case {
    std::string name;
    std::string folder;         // on the source, "." between levels
    std::string target_folder;  // its name on the target
    bool there_before;          // the target holds it already
    std::string error_part;     // empty: the run succeeds
  };
  const std::vector<Case> cases = {
      {"refused", "Work.a/b", "INBOX.Backup.Work.a/b", false,
       "Failed to append message to target: No Response: Mailbox doesn't exist (the target refused to create folder "
       "INBOX.Backup.Work.a/b: No Response: Invalid mailbox name.)"},
      {"there already", "Work.ab", "INBOX.Backup.Work.ab", true, ""},
      {"made", "Work.ab", "INBOX.Backup.Work.ab", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryMailbox source;
    source.delimiter = '.';
    for (int i = 0; i < 3; ++i)
      source.add(c.folder, StoredMessage{0, message(i), {"\\Seen"}, "01-Feb-2024 10:00:00 +0000"});
    std::map<std::string, std::vector<corvane::testing::ServedMessage>> held;
    if (c.there_before) held[c.target_folder] = {};
    corvane::testing::AnsweringImapServer target(corvane::testing::courier_layout(held));
    MigrationStores stores{memory_source(source), imap_target(target.port()), {}};
    stores.source_server = "source.example";
    stores.target_server = "target.example";
    const MigrationManager run_control;
    const Status run = run_migration_loop(stores, tree_under({c.folder}, "Backup"), run_control,
                                          [](std::uint32_t, std::uint32_t, const std::string&) {});
    if (c.error_part.empty()) {
      ASSERT_TRUE(run.ok()) << run.error();
      EXPECT_EQ(target.folder(c.target_folder).size(), 3u);
      continue;
    }
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), c.error_part);
    EXPECT_TRUE(target.folder(c.target_folder).empty());
  }
}

// The target's sign-in reads its layout: a NAMESPACE answer the client
// cannot read, or a connection closed while it is asked for (and no sign-in
// again), ends the run as the target's failure, with the run's position.
TEST(RefusingTarget, AFailedLayoutOfTheTargetIsTheTargetsFailure) {
  using namespace corvane::testing;
  struct Case {
    std::string name;
    ScriptStep answer;  // to NAMESPACE
  };
  const std::vector<Case> cases = {
      {"malformed", send("* NAMESPACE ((\"INBOX.\" \".\"\r\nA2 OK done\r\n")},
      {"closed", close_connection()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryMailbox source;
    for (int i = 0; i < 3; ++i) source.add("INBOX", StoredMessage{0, message(i), {}, "01-Feb-2024 10:00:00 +0000"});
    ScriptedImapServer target({send("* OK [CAPABILITY IMAP4rev1 NAMESPACE] ready\r\n"), read_line(),
                               send("A1 OK Logged in\r\n"), read_line(), c.answer, hang()});
    MigrationStores stores{memory_source(source), imap_target(target.port()), {}};
    // Signing in again finds no server.
    stores.reopen_target = []() -> Result<std::unique_ptr<TargetStore>> {
      return make_error("Unable to connect to target.example").with_loss(ConnectionLoss::Failed);
    };
    stores.reconnect = runs::ReconnectPolicy{1, std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
    stores.source_server = "source.example";
    stores.target_server = "target.example";
    const MigrationManager run_control;
    const Status run = run_migration_loop(stores, tree_under({"INBOX"}, "Backup"), run_control,
                                          [](std::uint32_t, std::uint32_t, const std::string&) {});
    ASSERT_FALSE(run.ok());
    EXPECT_TRUE(run.error().ends_with(" (target target.example; 0 of 3 copied)")) << run.error();
    EXPECT_EQ(run.error().find("source"), std::string::npos) << run.error();
  }
}

}  // namespace
}  // namespace corvane::migration
