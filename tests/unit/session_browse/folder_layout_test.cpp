// An account's folder layout: the personal namespace where the server
// offers NAMESPACE, else LIST "" ""; names taken apart into levels below the
// prefix.
#include <gtest/gtest.h>

#include "imap_service/session/folder_layout.h"
#include "scripted_imap_server.h"
#include "unit/imap/scripted_client.h"

namespace corvane::session {
namespace {

using namespace corvane::testing;

// Spends the tag A1 on the login, so the first command of a test carries A2.
std::unique_ptr<imap::ImapClient> signed_in(const ScriptedImapServer& server) {
  auto client = imap::connect_to(server);
  EXPECT_TRUE(client->login("me", "pw").ok());
  return client;
}

// The greeting already names the capabilities, so the script expects a single line from the
// client, the login, before it answers A1.
std::vector<ScriptStep> signing_in(const std::string& capabilities) {
  return {send("* OK [CAPABILITY " + capabilities + "] ready\r\n"), read_line(), send("A1 OK Logged in\r\n")};
}

TEST(FolderLayout, ReadFromTheNamespaceOrFromTheListedDelimiter) {
  // `last_command` proves which road gave the layout: several cases end in the same values, and
  // only the command tells a NAMESPACE answer from a LIST one.
  struct Case {
    std::string capabilities;
    std::vector<ScriptStep> answers;
    FolderLayout expected;
    std::string last_command;
  };
  // Only the first group of a NAMESPACE answer, the personal one, counts: in the second case
  // "#shared." and its dot stand in the third group and are passed over. A NIL delimiter is an
  // answer of its own, a server without levels, and stays empty. It does not become the default
  // "/". A delimiter of two characters such as "::" cannot be used, so the default is kept.
  const std::vector<Case> cases = {
      {"IMAP4rev1 NAMESPACE",
       {read_line(), send("* NAMESPACE ((\"INBOX.\" \".\")) NIL NIL\r\nA2 OK done\r\n")},
       {"INBOX.", '.'},
       "A2 NAMESPACE"},
      {"IMAP4rev1 NAMESPACE",
       {read_line(), send("* NAMESPACE ((\"\" \"/\")) NIL ((\"#shared.\" \".\"))\r\nA2 OK done\r\n")},
       {"", '/'},
       "A2 NAMESPACE"},
      {"IMAP4rev1 NAMESPACE",
       {read_line(), send("* NAMESPACE ((\"\" NIL)) NIL NIL\r\nA2 OK done\r\n")},
       {"", std::nullopt},
       "A2 NAMESPACE"},
      // No personal namespace said, a refused NAMESPACE, or none offered:
      // the delimiter comes from LIST.
      {"IMAP4rev1 NAMESPACE",
       {read_line(), send("* NAMESPACE NIL NIL NIL\r\nA2 OK done\r\n"), read_line(),
        send("* LIST (\\Noselect) \".\" \"\"\r\nA3 OK done\r\n")},
       {"", '.'},
       "A3 LIST \"\" \"\""},
      {"IMAP4rev1 NAMESPACE",
       {read_line(), send("A2 BAD no\r\n"), read_line(), send("* LIST (\\Noselect) \"/\" \"\"\r\nA3 OK done\r\n")},
       {"", '/'},
       "A3 LIST \"\" \"\""},
      {"IMAP4rev1",
       {read_line(), send("* LIST (\\Noselect) NIL \"\"\r\nA2 OK done\r\n")},
       {"", std::nullopt},
       "A2 LIST \"\" \"\""},
      // A server that says nothing usable keeps the defaults.
      {"IMAP4rev1", {read_line(), send("A2 NO not now\r\n")}, {"", '/'}, "A2 LIST \"\" \"\""},
      {"IMAP4rev1", {read_line(), send("* LIST () \"::\" \"\"\r\nA2 OK done\r\n")}, {"", '/'}, "A2 LIST \"\" \"\""},
  };
  for (const Case& c : cases) {
    std::vector<ScriptStep> steps = signing_in(c.capabilities);
    steps.insert(steps.end(), c.answers.begin(), c.answers.end());
    ScriptedImapServer server(std::move(steps));
    auto client = signed_in(server);
    auto layout = read_folder_layout(*client);
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(*layout, c.expected) << c.last_command;
    // The script has to be through before the received lines are read, or the last command might
    // not be among them yet.
    server.wait_done();
    EXPECT_EQ(server.received().back(), c.last_command);
  }
}

// A refused command leaves usable defaults, but a connection cut in the middle of an answer must
// not: a run would then go on with a guessed layout. Both the NAMESPACE and the LIST road are cut
// inside an unfinished line.
TEST(FolderLayout, ALostConnectionIsTheRunsError) {
  for (bool offered : {true, false}) {
    std::vector<ScriptStep> steps = signing_in(offered ? "IMAP4rev1 NAMESPACE" : "IMAP4rev1");
    steps.push_back(read_line());
    steps.push_back(send(offered ? "* NAMESPACE ((\"INB" : "* LIST ("));
    steps.push_back(close_connection());
    ScriptedImapServer server(std::move(steps));
    auto client = signed_in(server);
    auto layout = read_folder_layout(*client);
    ASSERT_FALSE(layout.ok());
    EXPECT_EQ(layout.error(), "Connection Lost");
  }
}

// The prefix is taken off first, then the rest is split at the delimiter.
TEST(FolderLayout, LevelsBelowThePrefix) {
  const FolderLayout courier{"INBOX.", '.'};
  const FolderLayout dovecot{"", '/'};
  using Levels = std::vector<std::string>;
  EXPECT_EQ(folder_levels("INBOX.Projects.2024", courier), (Levels{"Projects", "2024"}));
  // The INBOX part of a prefix matches in any case, as IMAP asks for that one name. Other prefixes
  // are compared exactly, as "mail/x" shows further down.
  EXPECT_EQ(folder_levels("inbox.Projects", courier), (Levels{"Projects"}));
  // Without the delimiter after it, the inbox is not below the prefix and keeps its own name as
  // its level.
  EXPECT_EQ(folder_levels("INBOX", courier), (Levels{"INBOX"}));
  EXPECT_EQ(folder_levels("#shared.team", courier), (Levels{"#shared", "team"}));
  // Empty levels are dropped: after the prefix ".a." is left, which splits into nothing, "a" and
  // nothing.
  EXPECT_EQ(folder_levels("INBOX..a.", courier), (Levels{"a"}));
  EXPECT_EQ(folder_levels("Projects/2024", dovecot), (Levels{"Projects", "2024"}));
  EXPECT_EQ(folder_levels("INBOX/Work", dovecot), (Levels{"INBOX", "Work"}));
  EXPECT_EQ(folder_levels("a.b", FolderLayout{"", std::nullopt}), (Levels{"a.b"}));
  // When no level is left at all, the whole name serves as one, so the list is not empty.
  EXPECT_EQ(folder_levels("//", dovecot), (Levels{"//"}));
  EXPECT_TRUE(below_personal_prefix("Inbox.x", courier));
  EXPECT_FALSE(below_personal_prefix("INBOXx", courier));
  EXPECT_FALSE(below_personal_prefix("Mail.x", FolderLayout{"Mail/", '/'}));
  EXPECT_FALSE(below_personal_prefix("mail/x", FolderLayout{"Mail/", '/'}));
  EXPECT_TRUE(below_personal_prefix("Mail/x", FolderLayout{"Mail/", '/'}));
  // A prefix may come without its closing delimiter, which must then follow in the name. That
  // keeps "Mailbox" from counting as a folder below "Mail".
  EXPECT_TRUE(below_personal_prefix("Mail/x", FolderLayout{"Mail", '/'}));
  EXPECT_FALSE(below_personal_prefix("Mailbox", FolderLayout{"Mail", '/'}));
  EXPECT_EQ(folder_levels("Mail/x/y", FolderLayout{"Mail", '/'}), (Levels{"x", "y"}));
}

}  // namespace
}  // namespace corvane::session
