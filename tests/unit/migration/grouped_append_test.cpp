// Grouped APPENDs (MULTIAPPEND) through the migration loop, against a
// scripted target: the exact commands, a group refused and sent again one
// message at a time, a group the server ends before all of it was sent, and
// a target folder that will not be selected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imap_service/migration/imap_target_store.h"
#include "imap_service/migration/migration_loop.h"
#include "memory_store.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_imap_server.h"

namespace corvane::migration {
namespace {

using namespace corvane::testing;
using testing::MemoryMailbox;
using testing::memory_source;
using testing::simple_message;
using testing::StoredMessage;

TargetOpener scripted_opener(const ScriptedImapServer& server) {
  return [&server]() -> Result<std::unique_ptr<TargetStore>> {
    auto addr = net::resolve_first("127.0.0.1", server.port());
    if (!addr.ok()) return make_error(addr.error());
    net::ConnectOptions options;
    options.io_timeout = std::chrono::seconds(10);
    auto fd = net::connect_tcp(*addr, "127.0.0.1", server.port(), options);
    if (!fd.ok()) return make_error(fd.error());
    auto stream = std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd)));
    return make_imap_target_store(std::make_unique<imap::ImapClient>(std::move(stream)));
  };
}

struct ProgressCall {
  std::uint32_t current, total;
  std::string folder;
  bool operator==(const ProgressCall&) const = default;
};

struct GroupedAppend : ::testing::Test {
  MemoryMailbox source;
  MigrationManager run_control{RunControl::Running, std::chrono::milliseconds(10)};
  std::vector<ProgressCall> calls;
  std::vector<std::string> bodies;

  void SetUp() override {
    for (int i = 1; i <= 3; ++i) {
      bodies.push_back(simple_message("<m" + std::to_string(i) + "@x>", "m" + std::to_string(i)));
      source.add("INBOX", StoredMessage{0, bodies.back(), {"\\Seen"}, "01-Feb-2024 10:00:00 +0100"});
    }
  }
  Status run(const ScriptedImapServer& target, std::vector<std::string> folders = {"INBOX"},
             bool folder_tree = false) {
    MigrationRequest request;
    request.folders = std::move(folders);
    request.target_label = "Backup";
    request.filters.maintain_folder_tree = folder_tree;
    // The scripted server takes one connection: a try to open the target
    // again finds nobody there.
    MigrationStores stores{memory_source(source), scripted_opener(target), {}};
    stores.reopen_target = []() -> Result<std::unique_ptr<TargetStore>> {
      return make_error("Failed to connect to 127.0.0.1", ErrorKind::Transient);
    };
    stores.reconnect.first_pause = std::chrono::milliseconds(1);
    stores.target_server = "127.0.0.1";
    return run_migration_loop(stores, request, run_control, [this](std::uint32_t c, std::uint32_t t,
                                                                   const std::string& f) {
      calls.push_back({c, t, f});
    });
  }
  // One message of an APPEND: its arguments and literal marker.
  std::string args(std::size_t i, bool plus = true) const {
    return " (\\Seen) \"01-Feb-2024 10:00:00 +0100\" {" + std::to_string(bodies[i].size()) + (plus ? "+}" : "}");
  }
};

const char* kCapabilities = "IMAP4rev1 LITERAL+ MULTIAPPEND";

// The target's layout first (no NAMESPACE: LIST "" ""), then the label's
// folder, the folder and its SELECT.
std::vector<ScriptStep> folder_steps(const std::string& capabilities = kCapabilities) {
  return {send("* OK [CAPABILITY " + capabilities + "] ready\r\n"),
          read_line(), send("* CAPABILITY " + capabilities + "\r\nA1 OK done\r\n"),
          read_line(), send("* LIST (\\Noselect) \"/\" \"\"\r\nA2 OK done\r\n"),
          read_line(), send("A3 OK done\r\n"),            // CREATE Backup
          read_line(), send("A4 NO [ALREADYEXISTS] Mailbox exists\r\n"),  // CREATE Backup again
          read_line(), send("A5 OK [READ-WRITE] Select completed\r\n")};
}

TEST_F(GroupedAppend, RefusedGroupIsSentAgainOneByOneUntilTheFirstRefusal) {
  auto steps = folder_steps();
  // The group: three messages in one command, refused whole.
  for (std::size_t i = 0; i < 3; ++i) steps.insert(steps.end(), {read_line(), read_bytes(bodies[i].size())});
  steps.insert(steps.end(), {read_line(), send("A6 NO [OVERQUOTA] Quota exceeded\r\n"),
                             // Again one at a time: the first is taken, the second refused.
                             read_line(), read_bytes(bodies[0].size()), read_line(), send("A7 OK Append completed\r\n"),
                             read_line(), read_bytes(bodies[1].size()), read_line(),
                             send("A8 NO [OVERQUOTA] Quota exceeded\r\n"), read_line()});
  ScriptedImapServer target(steps);
  auto status = run(target);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Failed to append message to target: No Response: Quota exceeded");
  // The run's error still tells what the target's refusal was about.
  EXPECT_EQ(status.failure().imap_code, "OVERQUOTA");
  EXPECT_EQ(status.failure().kind, ErrorKind::Account);
  EXPECT_EQ(calls, (std::vector<ProgressCall>{{1, 3, "INBOX"}}));
  target.wait_done();
  // Nothing was sent after the second refusal: the third message stays out.
  const std::vector<std::string> expected = {
      "A1 CAPABILITY", "A2 LIST \"\" \"\"", "A3 CREATE \"Backup\"", "A4 CREATE \"Backup\"", "A5 SELECT \"Backup\"",
      "A6 APPEND \"Backup\"" + args(0), bodies[0], args(1), bodies[1], args(2), bodies[2], "",
      "A7 APPEND \"Backup\"" + args(0), bodies[0], "",
      "A8 APPEND \"Backup\"" + args(1), bodies[1], ""};
  EXPECT_EQ(target.received(), expected);
}

// Without LITERAL+ each message waits for the go-ahead; a server that ends
// the group instead has stored none of it, so the messages it held go again
// on their own, after the next group is ended.
TEST_F(GroupedAppend, GroupEndedBeforeItsLastMessageIsSentAgain) {
  auto steps = folder_steps("IMAP4rev1 MULTIAPPEND");
  steps.insert(steps.end(), {read_line(), send("+ go\r\n"), read_bytes(bodies[0].size()),
                             read_line(), send("A6 NO [OVERQUOTA] Quota exceeded\r\n"),
                             read_line(), send("+ go\r\n"), read_bytes(bodies[2].size()),
                             read_line(), send("A7 OK Append completed\r\n")});
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string tag = "A" + std::to_string(8 + i);
    steps.insert(steps.end(), {read_line(), send("+ go\r\n"), read_bytes(bodies[i].size()), read_line(),
                               send(tag + " OK Append completed\r\n")});
  }
  steps.insert(steps.end(), {read_line(), send("* BYE Logging out\r\nA8 OK Logout completed\r\n")});
  ScriptedImapServer target(steps);
  auto status = run(target);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(calls, (std::vector<ProgressCall>{{1, 3, "INBOX"}, {2, 3, "INBOX"}, {3, 3, "INBOX"}}));
  target.wait_done();
  const std::vector<std::string> expected = {
      "A1 CAPABILITY", "A2 LIST \"\" \"\"", "A3 CREATE \"Backup\"", "A4 CREATE \"Backup\"", "A5 SELECT \"Backup\"",
      "A6 APPEND \"Backup\"" + args(0, false), bodies[0], args(1, false),
      "A7 APPEND \"Backup\"" + args(2, false), bodies[2], "",
      "A8 APPEND \"Backup\"" + args(0, false), bodies[0], "",
      "A9 APPEND \"Backup\"" + args(1, false), bodies[1], "", "A10 LOGOUT"};
  EXPECT_EQ(target.received(), expected);
}

// The label's CREATE, the folder's CREATE and SELECT and the group of
// APPENDs go out together: the target answers only once it has read all of
// them. A CREATE refused because the folder exists fails nothing, and a
// SELECT refused leaves the APPENDs to their own answers.
TEST_F(GroupedAppend, CreateSelectAndTheAppendsGoOutWithoutWaitingForAnswers) {
  for (const std::string select_answer :
       {"* 4 EXISTS\r\nA5 OK [READ-WRITE] Select completed\r\n", "A5 NO [NOPERM] Permission denied\r\n"}) {
    SCOPED_TRACE(select_answer);
    calls.clear();
    std::vector<ScriptStep> steps = {send("* OK [CAPABILITY " + std::string(kCapabilities) + "] ready\r\n"),
                                     read_line(), send("* CAPABILITY " + std::string(kCapabilities) + "\r\nA1 OK done\r\n"),
                                     read_line(), send("* LIST (\\Noselect) \"/\" \"\"\r\nA2 OK done\r\n"),
                                     read_line(), read_line(), read_line()};
    for (std::size_t i = 0; i < 3; ++i) steps.insert(steps.end(), {read_line(), read_bytes(bodies[i].size())});
    steps.insert(steps.end(), {read_line(),
                               send("A3 NO [ALREADYEXISTS] Mailbox exists\r\nA4 NO [ALREADYEXISTS] Mailbox exists\r\n" +
                                    select_answer + "A6 OK Append completed\r\n"),
                               read_line(), send("* BYE\r\nA7 OK Logout completed\r\n")});
    ScriptedImapServer target(steps);
    auto status = run(target);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(calls, (std::vector<ProgressCall>{{1, 3, "INBOX"}, {2, 3, "INBOX"}, {3, 3, "INBOX"}}));
    target.wait_done();
    const std::vector<std::string> expected = {
        "A1 CAPABILITY", "A2 LIST \"\" \"\"", "A3 CREATE \"Backup\"", "A4 CREATE \"Backup\"", "A5 SELECT \"Backup\"",
        "A6 APPEND \"Backup\"" + args(0), bodies[0], args(1), bodies[1], args(2), bodies[2], "", "A7 LOGOUT"};
    EXPECT_EQ(target.received(), expected);
  }
}

// At a folder change nothing waits for the target: the next folder's
// CREATE, SELECT and group go out behind the first folder's group, and the
// server answers only once it has read them all. Progress then names each
// message's own folder.
TEST_F(GroupedAppend, TheNextFolderGoesOutBehindTheUnansweredGroupOfTheOneBefore) {
  bodies.push_back(simple_message("<s1@x>", "s1"));
  source.add("Sent", StoredMessage{0, bodies.back(), {"\\Seen"}, "01-Feb-2024 10:00:00 +0100"});
  std::vector<ScriptStep> steps = {send("* OK [CAPABILITY " + std::string(kCapabilities) + "] ready\r\n"),
                                   read_line(), send("* CAPABILITY " + std::string(kCapabilities) + "\r\nA1 OK done\r\n"),
                                   read_line(), send("* LIST (\\Noselect) \"/\" \"\"\r\nA2 OK done\r\n"),
                                   read_line(), read_line(), read_line()};
  for (std::size_t i = 0; i < 3; ++i) steps.insert(steps.end(), {read_line(), read_bytes(bodies[i].size())});
  steps.insert(steps.end(), {read_line(), read_line(), read_line(), read_line(), read_bytes(bodies[3].size()),
                             read_line(),
                             send("A3 OK done\r\nA4 OK done\r\n* 0 EXISTS\r\nA5 OK [READ-WRITE] Select completed\r\n"
                                  "A6 OK Append completed\r\nA7 OK done\r\n* 0 EXISTS\r\n"
                                  "A8 OK [READ-WRITE] Select completed\r\nA9 OK Append completed\r\n"),
                             read_line(), send("* BYE\r\nA10 OK Logout completed\r\n")});
  ScriptedImapServer target(steps);
  auto status = run(target, {"INBOX", "Sent"}, true);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(calls, (std::vector<ProgressCall>{{1, 4, "INBOX"}, {2, 4, "INBOX"}, {3, 4, "INBOX"}, {4, 4, "Sent"}}));
  target.wait_done();
  const std::vector<std::string> expected = {"A1 CAPABILITY",
                                             "A2 LIST \"\" \"\"",
                                             "A3 CREATE \"Backup\"",
                                             "A4 CREATE \"Backup/INBOX\"",
                                             "A5 SELECT \"Backup/INBOX\"",
                                             "A6 APPEND \"Backup/INBOX\"" + args(0),
                                             bodies[0],
                                             args(1),
                                             bodies[1],
                                             args(2),
                                             bodies[2],
                                             "",
                                             "A7 CREATE \"Backup/Sent\"",
                                             "A8 SELECT \"Backup/Sent\"",
                                             "A9 APPEND \"Backup/Sent\"" + args(3),
                                             bodies[3],
                                             "",
                                             "A10 LOGOUT"};
  EXPECT_EQ(target.received(), expected);
}

// A target folder that will not be selected (one that only takes
// insertions) still takes the APPENDs; a connection lost at the SELECT ends
// the run with its own text.
TEST_F(GroupedAppend, FailedSelectOfTheTargetFolder) {
  {
    auto steps = folder_steps();
    steps[10] = send("A5 NO [NOPERM] Permission denied\r\n");
    for (std::size_t i = 0; i < 3; ++i) steps.insert(steps.end(), {read_line(), read_bytes(bodies[i].size())});
    steps.insert(steps.end(), {read_line(), send("A6 OK Append completed\r\n"), read_line(),
                               send("* BYE\r\nA7 OK Logout completed\r\n")});
    ScriptedImapServer target(steps);
    auto status = run(target);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(calls.size(), 3u);
  }
  calls.clear();
  auto steps = folder_steps();
  steps[10] = close_connection();
  ScriptedImapServer target(steps);
  auto status = run(target);
  ASSERT_FALSE(status.ok());
  // The APPENDs went out behind the SELECT: the drop is met in writing
  // them or in reading the SELECT's answer.
  EXPECT_THAT(status.error(), ::testing::AnyOf("Failed to append message to target: Connection Lost (target 127.0.0.1; 0 of 3 copied)",
                                               "Failed to append message to target: Broken pipe (target 127.0.0.1; 0 of 3 copied)"));
  EXPECT_EQ(status.failure().kind, ErrorKind::Account);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace corvane::migration
