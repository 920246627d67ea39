// The browsing commands against scripted servers: answers Dovecot will not give.
#include <gtest/gtest.h>

#include "browse_client.h"
#include "scripted_imap_server.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Builds the sign-in arguments for one scripted server. The port comes from the running server, so
// that server must exist first. Keys in `extra` are added last and replace a default of the same
// name; this is how the XOAUTH2 test adds `tenantId`.
json scripted_account(const ScriptedImapServer& server, json extra = json::object()) {
  json a = {{"server", "127.0.0.1"}, {"port", server.port()}, {"user", "me"}, {"pass", "pw"}, {"useSsl", false}};
  for (auto& [k, v] : extra.items()) a[k] = v;
  return a;
}

// In IMAP the server speaks first, so each script sends this line before it reads a command.
const char* kGreeting = "* OK ready\r\n";

// One sign-in goes through login, LIST, a STATUS for each folder and LOGOUT. A folder whose count
// cannot be had stays in the list with count 0, and an untagged BYE followed by a closed
// connection counts as a finished logout.
TEST(BrowseCommandsScript, FolderListSurvivesStatusFailuresAndAcceptsByeToLogout) {
  // Each `read_line()` takes one client command and the next `send()` answers it. The tags are
  // fixed text, so the client has to number its commands A1, A2 and so on; one command more or
  // fewer would put later answers under the wrong tag.
  ScriptedImapServer server({send(kGreeting), read_line(), send("A1 OK in\r\n"), read_line(),
                             send("* LIST (\\Noselect) \"/\" \"[Gmail]\"\r\n* LIST () NIL Odd\r\n"
                                  "* LIST () \".\" \"Renamed\"\r\nA2 OK\r\n"),
                             read_line(), send("A3 NO not selectable\r\n"), read_line(),
                             send("* STATUS Odd (MESSAGES 4294967296)\r\nA4 OK\r\n"), read_line(),
                             send("* STATUS \"renamed\" (MESSAGES 5)\r\nA5 OK\r\n"), read_line(),
                             send("* BYE bye\r\n"), close_connection()});
  BrowseClient client;
  auto reply = client.call("login_imap", scripted_account(server));
  ASSERT_TRUE(reply.ok) << reply.text;
  // Each folder shows one case. The refused STATUS gives 0. 4294967296 is 2^32, one more than 32
  // bits hold, and comes out as 4294967295 instead of wrapping to 0. The answer for "renamed"
  // differs in case from "Renamed", so its 5 is not taken. A NIL delimiter becomes null.
  EXPECT_EQ(reply.text,
            R"([{"id":"[Gmail]","name":"[Gmail]","count":0,"delimiter":"/","attributes":["\\Noselect"]},)"
            R"({"id":"Odd","name":"Odd","count":4294967295,"delimiter":null,"attributes":[]},)"
            R"({"id":"Renamed","name":"Renamed","count":0,"delimiter":".","attributes":[]}])");
  server.wait_done();
  auto got = server.received();
  // Login, LIST, three STATUS commands and LOGOUT make six lines. The \Noselect folder is asked
  // for its count too.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1], "A2 LIST \"\" *");
  EXPECT_EQ(got[2], "A3 STATUS \"[Gmail]\" (MESSAGES)");
  EXPECT_EQ(got[5], "A6 LOGOUT");
}

// Unlike a refused STATUS, a refused LIST or LOGOUT fails the whole command, and the reply is the
// server's own text behind a prefix that tells NO from BAD.
TEST(BrowseCommandsScript, FailedLogoutOrListFailsTheCommand) {
  {
    // The listing succeeds with no folders, so the only thing left to fail the command is the NO
    // to LOGOUT.
    ScriptedImapServer server({send(kGreeting), read_line(), send("A1 OK in\r\n"), read_line(),
                               send("A2 OK nothing\r\n"), read_line(), send("A3 NO cannot log out\r\n")});
    BrowseClient client;
    EXPECT_EQ(client.call("login_imap", scripted_account(server)).text, "No Response: cannot log out");
  }
  {
    ScriptedImapServer server({send(kGreeting), read_line(), send("A1 OK in\r\n"), read_line(),
                               send("A2 BAD listing refused\r\n")});
    BrowseClient client;
    EXPECT_EQ(client.call("login_imap", scripted_account(server)).text, "Bad Response: listing refused");
  }
}

// In XOAUTH2 a refused token is first reported in a second `+` challenge. The client must answer
// it with an empty line before the server sends the tagged NO; without that line both sides would
// wait for each other.
TEST(BrowseCommandsScript, Xoauth2FailureEndsAfterTheErrorReport) {
  ScriptedImapServer server({send(kGreeting), read_line(), send("+ \r\n"), read_line(),
                             send("+ eyJzdGF0dXMiOiI0MDAifQ==\r\n"), read_line(),
                             send("A1 NO [AUTHENTICATIONFAILED] AUTHENTICATE failed.\r\n")});
  BrowseClient client;
  auto reply = client.call("login_imap", scripted_account(server, {{"tenantId", ""}}));
  // The bracketed response code is dropped and only the human-readable text after it reaches the
  // reply.
  EXPECT_EQ(reply.text, "OAuth2 Login failed: No Response: AUTHENTICATE failed.");
  server.wait_done();
  auto got = server.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "A1 AUTHENTICATE XOAUTH2");
  // The three lines are the command, the credentials and the empty answer to the error report.
  EXPECT_EQ(got[2], "");
}

TEST(BrowseCommandsScript, SilentServerFailsTheSignInAfterTheTimeOut) {
  // The login command is read but not answered while the connection stays open, so only the
  // client's own time limit can end the wait.
  ScriptedImapServer server({send(kGreeting), read_line(), hang()});
  BrowseClient client(browse_settings(300));
  auto start = std::chrono::steady_clock::now();
  auto reply = client.call("login_imap", scripted_account(server));
  EXPECT_EQ(reply.text, "Login failed: Connection timed out");
  // A wide bound that leaves room for a slow machine and still catches a client that ignores the
  // configured limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A server may put FETCH data for other messages before the one asked for. Here the first record
// has only flags, and taking it as the answer would lose the body.
TEST(BrowseCommandsScript, DetailsUseTheRecordThatCarriesTheMessage) {
  // The literal is 25 bytes: 12 for the subject line, 2 for the blank line and 11 for the body
  // line. Changing the message text means changing the count as well.
  ScriptedImapServer server({send(kGreeting), read_line(), send("A1 OK in\r\n"), read_line(),
                             send("* 3 EXISTS\r\nA2 OK [READ-WRITE] selected\r\n"), read_line(),
                             send("* 1 FETCH (FLAGS (\\Seen))\r\n* 2 FETCH (UID 7 RFC822 {25}\r\n"
                                  "Subject: x\r\n\r\nbody text\r\n)\r\nA3 OK\r\n"),
                             read_line(), send("A4 OK bye\r\n")});
  BrowseClient client;
  json args = scripted_account(server);
  args["folder"] = "INBOX";
  args["uid"] = "7";
  auto reply = client.call("fetch_email_details", args);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, R"({"body_html":null,"body_text":"body text\r\n","attachments":[]})");
  server.wait_done();
  EXPECT_EQ(server.received()[2], "A3 UID FETCH 7 RFC822");
}

// A message announced larger than any provider stores: the page reads why,
// and nothing waits for the bytes.
TEST(BrowseCommandsScript, DetailsOfAnOversizedMessageSayWhy) {
  // 3221225472 is 3 GiB, three times the limit and too large for a signed 32-bit number. After one
  // header line the server goes quiet, so the error has to come from the announced size alone.
  ScriptedImapServer server({send(kGreeting), read_line(), send("A1 OK in\r\n"), read_line(),
                             send("* 1 EXISTS\r\nA2 OK [READ-WRITE] selected\r\n"), read_line(),
                             send("* 1 FETCH (UID 7 RFC822 {3221225472}\r\nReceived: from far away\r\n"), hang()});
  BrowseClient client;
  json args = scripted_account(server);
  args["folder"] = "INBOX";
  args["uid"] = "7";
  auto reply = client.call("fetch_email_details", args);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text,
            "Message too large: the server announced 3221225472 bytes, more than the 1 GiB a message may have");
}

// A server that lists a folder in raw Latin-1: the sign-in reply is valid
// JSON, and the folder id the page sends back selects the server's bytes.
TEST(BrowseCommandsScript, EightBitFolderNamesGiveValidJsonAndTravelBack) {
  // A name with an 8-bit byte is sent as a literal: the client announces {4}, waits for `+ go`,
  // then sends four bytes. `read_bytes(4)` takes those and the `read_line()` after it takes the
  // rest of the same command.
  ScriptedImapServer server({send(kGreeting), read_line(), send("A1 OK in\r\n"), read_line(),
                             send("* LIST () \"/\" \"Caf\xe9\"\r\nA2 OK\r\n"), read_line(), send("+ go\r\n"),
                             read_bytes(4), read_line(), send("* STATUS {4}\r\nCaf\xe9 (MESSAGES 2)\r\nA3 OK\r\n"),
                             read_line(), send("A4 OK bye\r\n")});
  BrowseClient client;
  auto reply = client.call("login_imap", scripted_account(server));
  ASSERT_TRUE(reply.ok) << reply.text;
  json folders = json::parse(reply.text);  // throws on invalid UTF-8
  ASSERT_EQ(folders.size(), 1u);
  // The count arrives only if the name in the STATUS literal is matched with the one from LIST.
  EXPECT_EQ(folders[0]["count"], 2);
  EXPECT_EQ(folders[0]["id"], folders[0]["name"]);
  const std::string id = folders[0]["id"];
  server.wait_done();

  // A new server plays the later command, which knows the folder only by the id from the first
  // reply. SELECT uses a literal again, so its script has the same pause for `+ go`.
  ScriptedImapServer second({send(kGreeting), read_line(), send("A1 OK in\r\n"), read_line(), send("+ go\r\n"),
                             read_bytes(4), read_line(), send("* 0 EXISTS\r\nA2 OK selected\r\n"), read_line(),
                             send("A3 OK bye\r\n")});
  json args = scripted_account(second);
  args["folder"] = id;
  args["uid"] = "7";
  auto details = client.call("fetch_email_details", args);
  // The mailbox is empty, so this error shows that the folder was selected and only the message is
  // missing.
  EXPECT_EQ(details.text, "Message not found");
  second.wait_done();
  auto got = second.received();
  // The literal's bytes are recorded as an entry of their own, after the line that announces them.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[1], "A2 SELECT {4}");
  EXPECT_EQ(got[2], "Caf\xe9");
}

}  // namespace
}  // namespace corvane::testing
