// The IMAP client against scripted answers that a real server will not give:
// exact wire texts, sign-in exchanges, BYE, NO after a continuation, silence.
#include <gtest/gtest.h>

#include <thread>

#include "largest_allocation.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_client.h"
#include "scripted_imap_server.h"

namespace corvane::imap {
namespace {

using namespace corvane::testing;

// Plays the IMAP client against a server that follows a fixed list of steps, so a test decides
// which bytes come back and when. A test builds the script, connects, issues commands, then waits
// for the script to end and compares the received lines and literals with the exact wire text. The
// scripts hard-code the tags A1, A2 and so on, so the client calls must come in script order, and
// a command refused before sending uses up no tag. The greeting offers neither NAMESPACE nor a
// LITERAL extension; tests that need those announce them themselves.
const char* kGreeting = "* OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2] ready\r\n";

// Quoting puts a backslash before a quote and before a backslash, so p"w\d goes out as "p\"w\\d".
// The untagged CAPABILITY line must not end the command; the line tagged A1 does. The second login
// shows that the session still works after the first, and that a refusal's text leaves out the
// bracketed code.
TEST(ImapClientScript, LoginQuotesItsArgumentsAndPassesOverTheGreeting) {
  ScriptedImapServer server({send(kGreeting), read_line(), send("* CAPABILITY IMAP4rev1\r\nA1 OK Logged in\r\n"),
                             read_line(), send("A2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")});
  auto client = connect_to(server);
  EXPECT_TRUE(client->login("me@example.com", "p\"w\\d").ok());
  auto second = client->login("me", "wrong");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "No Response: Authentication failed.");
  server.wait_done();
  auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "A1 LOGIN \"me@example.com\" \"p\\\"w\\\\d\"");
  EXPECT_EQ(got[1], "A2 LOGIN \"me\" \"wrong\"");
}

// A refusal keeps its text as before and carries the response code's name and
// what it was about; a lost connection is the account's.
TEST(ImapClientScript, RefusalsCarryTheirCodeAndKind) {
  // One tagged completion and the failure it must turn into. The same create() call is used for
  // all rows, so the differences in text, code and kind come from the server's line alone.
  struct Case {
    std::string completion;  // after the tag
    std::string text;
    std::string code;
    ErrorKind kind;
  };
  // A code is matched without regard to case and reported in capitals (unavailable becomes
  // UNAVAILABLE), and its arguments are dropped (BADCHARSET without its list). With no text after
  // the code, the code itself serves as the text. UNAVAILABLE is Transient after NO but Account
  // after BYE, so the kind depends on the completion word as well as the code.
  const std::vector<Case> cases = {
      {"NO [AUTHENTICATIONFAILED] Authentication failed.", "No Response: Authentication failed.",
       "AUTHENTICATIONFAILED", ErrorKind::Account},
      {"NO [NONEXISTENT] No such mailbox", "No Response: No such mailbox", "NONEXISTENT", ErrorKind::Folder},
      {"NO [unavailable] Try later", "No Response: Try later", "UNAVAILABLE", ErrorKind::Transient},
      {"NO [BADCHARSET (UTF-8)] charset", "No Response: charset", "BADCHARSET", ErrorKind::Unspecified},
      {"NO [OVERQUOTA]", "No Response: OVERQUOTA", "OVERQUOTA", ErrorKind::Account},
      {"NO Nothing said", "No Response: Nothing said", "", ErrorKind::Unspecified},
      {"BAD [CLIENTBUG] Syntax", "Bad Response: Syntax", "CLIENTBUG", ErrorKind::Unspecified},
      {"BYE [UNAVAILABLE] Shutting down", "Bye Response: Shutting down", "UNAVAILABLE", ErrorKind::Account},
  };
  std::vector<ScriptStep> steps = {send(kGreeting)};
  // Row i is answered with tag A(i+1), so the eight rows take A1 to A8. A row added here needs
  // exactly one command in the loop below, in the same order, or the tags no longer match.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    steps.push_back(read_line());
    steps.push_back(send("A" + std::to_string(i + 1) + " " + cases[i].completion + "\r\n"));
  }
  // The server reads the SELECT before it closes, so the connection is lost while a command is
  // waiting for its answer.
  steps.push_back(read_line());
  steps.push_back(close_connection());
  ScriptedImapServer server(std::move(steps));
  auto client = connect_to(server);
  for (const auto& c : cases) {
    auto s = client->create("Box");
    ASSERT_FALSE(s.ok()) << c.completion;
    EXPECT_EQ(s.error(), c.text) << c.completion;
    EXPECT_EQ(s.failure().imap_code, c.code) << c.completion;
    EXPECT_EQ(s.failure().kind, c.kind) << c.completion;
  }
  auto lost = client->select("INBOX");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.failure().kind, ErrorKind::Account);
  EXPECT_TRUE(lost.failure().imap_code.empty());
  // Once the connection is lost, a later command of another kind fails with the same stored text
  // and kind; there is no server left to answer it.
  auto after = client->create("Box");
  EXPECT_EQ(after.error(), lost.error());
  EXPECT_EQ(after.failure().kind, ErrorKind::Account);
}

// The password is checked before a byte of the command is written. The message names the argument
// and the command and spells the line feed as \n, but does not repeat the password.
TEST(ImapClientScript, LineFeedInPasswordSendsNothing) {
  ScriptedImapServer server({send(kGreeting), read_line()});
  auto client = connect_to(server);
  auto s = client->login("me", "a\nb");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Invalid character '\\n' in argument 'password' of command 'LOGIN'");
  // The script is still waiting for a line that will not come. Closing the connection lets it
  // finish, so that wait_done() can return.
  client->close();
  server.wait_done();
  EXPECT_TRUE(server.received().empty());
}

// A failed XOAUTH2 sign-in takes two continuations: the first asks for the credentials, the second
// carries the error report. The client has to answer the report with an empty line, because the
// tagged NO comes only after it. The result is the text of that NO, not the report.
TEST(ImapClientScript, Xoauth2AnswersTheErrorReportWithAnEmptyLine) {
  // user=me\x01auth=Bearer tok\x01\x01
  const std::string initial = "dXNlcj1tZQFhdXRoPUJlYXJlciB0b2sBAQ==";
  ScriptedImapServer server({send(kGreeting), read_line(), send("* CAPABILITY IMAP4rev1 AUTH=XOAUTH2\r\n+ \r\n"),
                             read_line(), send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), read_line(),
                             send("A1 NO [AUTHENTICATIONFAILED] Invalid token\r\n")});
  auto client = connect_to(server);
  auto s = client->authenticate_xoauth2("me", "tok");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No Response: Invalid token");
  server.wait_done();
  auto got = server.received();
  // Three lines in all: the command without credentials, the base64 response on its own line, and
  // the empty answer to the report.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "A1 AUTHENTICATE XOAUTH2");
  EXPECT_EQ(got[1], initial);
  EXPECT_EQ(got[2], "");
}

TEST(ImapClientScript, Xoauth2SucceedsAndRefusesBrokenContinuations) {
  {
    // A continuation may be a bare "+" with no space or text after it; it still asks for the
    // credentials.
    ScriptedImapServer server({send(kGreeting), read_line(), send("+\r\n"), read_line(), send("A1 OK done\r\n")});
    auto client = connect_to(server);
    EXPECT_TRUE(client->authenticate_xoauth2("me", "tok").ok());
  }
  // The two faults have separate texts. The asterisk is outside the base64 alphabet, while the
  // bytes ff fe are not UTF-8 and are reported as such, although they are not base64 either.
  struct Case {
    std::string continuation, error;
  } cases[] = {{"+ not*base64\r\n", "Unable to parse authentication response"},
               {"+ \xff\xfe\r\n", "Unable to parse data as UTF-8 text"}};
  for (const auto& c : cases) {
    ScriptedImapServer server({send(kGreeting), read_line(), send(c.continuation), read_line()});
    auto client = connect_to(server);
    auto s = client->authenticate_xoauth2("me", "tok");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
  }
  {
    // A third continuation after the empty line is a protocol fault, not a loop.
    ScriptedImapServer server(
        {send(kGreeting), read_line(), send("+ \r\n"), read_line(), send("+ \r\n"), read_line(), send("+ \r\n")});
    auto client = connect_to(server);
    EXPECT_EQ(client->authenticate_xoauth2("me", "tok").error(), "Unable to parse authentication response");
  }
}

TEST(ImapClientScript, LogoutAcceptsOkAndBye) {
  {
    // The server says BYE and closes without completing A1. For LOGOUT this is a success with the
    // outcome Bye, whereas for other commands an untagged BYE is a failure.
    ScriptedImapServer server({send(kGreeting), read_line(), send("* BYE Logging out\r\n"), close_connection()});
    auto client = connect_to(server);
    auto out = client->logout();
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, LogoutOutcome::Bye);
  }
  {
    // BYE as the tagged completion gives the same outcome as the untagged form.
    ScriptedImapServer server({send(kGreeting), read_line(), send("A1 BYE going\r\n")});
    auto client = connect_to(server);
    EXPECT_EQ(*client->logout(), LogoutOutcome::Bye);
  }
  {
    // BAD remains an error even for LOGOUT.
    ScriptedImapServer server({send(kGreeting), read_line(), send("A1 BAD no\r\n")});
    auto client = connect_to(server);
    EXPECT_EQ(client->logout().error(), "Bad Response: no");
  }
}

// NAMESPACE goes only to a server that offers it; descriptions the client
// cannot read (no string prefix, a list for a delimiter) are passed over,
// extension data is, and a refusal or a lost connection is the command's.
TEST(ImapClientScript, NamespacesAreAskedWhereOfferedAndReadWithCare) {
  // The login answers below bring no capability list of their own, so what the greeting announced
  // is what namespaces() goes by.
  const std::string greeting = "* OK [CAPABILITY IMAP4rev1 NAMESPACE] ready\r\n";
  {
    // The personal list holds three descriptions: "INBOX." is kept, the one with NIL for a prefix
    // and the one with a list for a delimiter are dropped. The second list is NIL and gives an
    // empty vector. In the third, the X-EXT data is skipped, and the NIL delimiter of "#flat" is
    // legal and becomes nullopt.
    ScriptedImapServer server({send(greeting), read_line(), send("A1 OK Logged in\r\n"), read_line(),
                               send("* NAMESPACE ((\"INBOX.\" \".\")(NIL \"/\")(\"Odd\" (\"x\"))) NIL "
                                    "((\"#shared.\" \".\" \"X-EXT\" (\"a\" \"b\"))(\"#flat\" NIL))\r\n"
                                    "A2 OK Namespace completed\r\n")});
    auto client = connect_to(server);
    ASSERT_TRUE(client->login("me", "pw").ok());
    auto got = client->namespaces();
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_TRUE(got->has_value());
    // Two layers are taken off: the result, which says whether the command worked, and the
    // optional, which says whether the server offers NAMESPACE.
    const Namespaces& ns = **got;
    EXPECT_EQ(ns.personal, (std::vector<NamespaceEntry>{{"INBOX.", "."}}));
    EXPECT_TRUE(ns.other_users.empty());
    EXPECT_EQ(ns.shared, (std::vector<NamespaceEntry>{{"#shared.", "."}, {"#flat", std::nullopt}}));
    server.wait_done();
    EXPECT_EQ(server.received().back(), "A2 NAMESPACE");
  }
  {
    ScriptedImapServer server({send(kGreeting), read_line(), send("A1 OK Logged in\r\n")});
    auto client = connect_to(server);
    ASSERT_TRUE(client->login("me", "pw").ok());
    auto got = client->namespaces();
    ASSERT_TRUE(got.ok()) << got.error();
    // Not being offered is a success without a value, so callers must test both layers. Only the
    // LOGIN line reached the server.
    EXPECT_FALSE(got->has_value());
    server.wait_done();
    EXPECT_EQ(server.received().size(), 1u);
  }
  {
    // The refusal is not remembered: the second call sends the command again. Its answer breaks
    // off inside a quoted string, which must count as a lost connection and not as a short list.
    ScriptedImapServer server({send(greeting), read_line(), send("A1 OK Logged in\r\n"), read_line(),
                               send("A2 BAD Unknown command\r\n"), read_line(),
                               send("* NAMESPACE ((\"INBOX."), close_connection()});
    auto client = connect_to(server);
    ASSERT_TRUE(client->login("me", "pw").ok());
    EXPECT_EQ(client->namespaces().error(), "Bad Response: Unknown command");
    EXPECT_EQ(client->namespaces().error(), "Connection Lost");
  }
}

TEST(ImapClientScript, AppendWaitsForTheContinuationAndReportsTheLaterNo) {
  // The first append asks for the capabilities under A1, since they decide how the literal is
  // sent. APPEND then stops after {5} until the "+" arrives. The read_line() after the five bytes
  // takes the line end that closes the command.
  ScriptedImapServer server({send(kGreeting), read_line(), send("* CAPABILITY IMAP4rev1\r\nA1 OK\r\n"), read_line(),
                             send("+ go ahead\r\n"), read_bytes(5), read_line(),
                             send("A2 NO [OVERQUOTA] Quota exceeded\r\n"), read_line(),
                             send("A3 NO [TRYCREATE] Mailbox does not exist\r\n")});
  auto client = connect_to(server);
  auto s = client->append("Archive", "hello", {"\\Seen", "$Work"}, std::string("01-Jan-2024 10:00:00 +0000"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No Response: Quota exceeded");
  EXPECT_EQ(s.failure().imap_code, "OVERQUOTA");
  EXPECT_EQ(s.failure().kind, ErrorKind::Account);
  // Refused before the continuation: the literal is never sent.
  auto refused = client->append("Nope", "hello", {}, std::nullopt);
  EXPECT_EQ(refused.error(), "No Response: Mailbox does not exist");
  EXPECT_EQ(refused.failure().imap_code, "TRYCREATE");
  EXPECT_EQ(refused.failure().kind, ErrorKind::Folder);
  server.wait_done();
  auto got = server.received();
  // CAPABILITY, then command line, literal and closing line end for the first append, and the bare
  // command line for the second. A literal sent for the refused append would make a sixth entry.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "A1 CAPABILITY");
  EXPECT_EQ(got[1], "A2 APPEND \"Archive\" (\\Seen $Work) \"01-Jan-2024 10:00:00 +0000\" {5}");
  EXPECT_EQ(got[2], "hello");
  EXPECT_EQ(got[3], "");
  EXPECT_EQ(got[4], "A3 APPEND \"Nope\" () {5}");
}

// Under LITERAL- a literal of 4096 bytes or less goes at once as {n+}; a
// longer one waits for the go-ahead.
TEST(ImapClientScript, LiteralMinusSendsOnlySmallLiteralsWithoutTheGoAhead) {
  // The two sizes sit on either side of the limit: 4096 bytes is the largest literal that may go
  // at once, 4097 the smallest that must wait.
  const std::string small(4096, 'a');
  const std::string large(4097, 'b');
  // There is no "+" step before the 4096 bytes, so a client that waited for one would get stuck
  // here. The 4097 bytes are read only after the go-ahead.
  ScriptedImapServer server({send(kGreeting), read_line(), send("* CAPABILITY IMAP4rev1 LITERAL-\r\nA1 OK\r\n"),
                             read_line(), read_bytes(4096), read_line(), send("A2 OK stored\r\n"), read_line(),
                             send("+ go ahead\r\n"), read_bytes(4097), read_line(), send("A3 OK stored\r\n")});
  auto client = connect_to(server);
  ASSERT_TRUE(client->append("INBOX", small, {}, std::nullopt).ok());
  ASSERT_TRUE(client->append("INBOX", large, {}, std::nullopt).ok());
  server.wait_done();
  auto got = server.received();
  // One CAPABILITY line plus three pieces for each append (command line, literal, line end) make
  // seven, which puts the second command at index 4.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[1], "A2 APPEND \"INBOX\" () {4096+}");
  EXPECT_EQ(got[4], "A3 APPEND \"INBOX\" () {4097}");
}

// Search values go by the one string rule: 7-bit text quoted, 8-bit text as
// a literal under CHARSET UTF-8 (waiting for the go-ahead without LITERAL+);
// a line break in a value sends nothing.
TEST(ImapClientScript, SearchValuesAreQuotedOrSentAsLiterals) {
  // The literal is read with read_line() because it is the last part of the command: its bytes and
  // the closing line end arrive as one line.
  ScriptedImapServer server({send(kGreeting), read_line(), send("* SEARCH 3 1\r\nA1 OK done\r\n"), read_line(),
                             send("+ go ahead\r\n"), read_line(), send("* SEARCH 2\r\nA2 OK done\r\n")});
  auto client = connect_to(server);
  SearchCriteria plain("ALL");
  // add_keys() text goes out as written, while add_value() text is quoted and escaped. Search
  // syntax therefore belongs in the former and free text in the latter.
  plain.add_keys("FROM").add_value("a\"b\\c").add_keys("SINCE 05-Jan-2024");
  auto first = client->uid_search(plain);
  ASSERT_TRUE(first.ok()) << first.error();
  // The server answered 3 1; the client hands the UIDs out in ascending order.
  EXPECT_EQ(*first, (std::vector<std::uint32_t>{1, 3}));
  SearchCriteria eight_bit("ALL");
  // "Grüße" has five letters but seven bytes in UTF-8, as ü and ß take two each, hence {7} on the
  // wire.
  eight_bit.add_keys("SUBJECT").add_value("Grüße");
  auto second = client->uid_search(eight_bit);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, (std::vector<std::uint32_t>{2}));
  SearchCriteria broken("ALL");
  broken.add_keys("TO").add_value("x\r\ny");
  // The carriage return comes before the line feed in the value, so it is the one named. The list
  // of received lines below has no A3.
  EXPECT_EQ(client->uid_search(broken).error(), "Invalid character '\\r' in argument 'criteria' of command 'UID SEARCH'");
  server.wait_done();
  const std::vector<std::string> expected = {"A1 UID SEARCH ALL FROM \"a\\\"b\\\\c\" SINCE 05-Jan-2024",
                                             "A2 UID SEARCH CHARSET UTF-8 ALL SUBJECT {7}", "Grüße"};
  EXPECT_EQ(server.received(), expected);
}

TEST(ImapClientScript, LostAndSilentServersFailTheCommand) {
  {
    // An untagged line does not complete a command, so a close after it is a lost connection. The
    // second select fails the same way with no step left in the script.
    ScriptedImapServer server({send(kGreeting), read_line(), send("* 1 EXISTS\r\n"), close_connection()});
    auto client = connect_to(server);
    EXPECT_EQ(client->select("INBOX").error(), "Connection Lost");
    EXPECT_EQ(client->select("INBOX").error(), "Connection Lost");
  }
  {
    // A BYE before the close gives the failure its text; "Connection Lost" is kept for a close
    // without one.
    ScriptedImapServer server({send(kGreeting), read_line(), send("* BYE Server shutting down\r\n"), close_connection()});
    auto client = connect_to(server);
    EXPECT_EQ(client->list("", "*").error(), "Bye Response: Server shutting down");
  }
  {
    ScriptedImapServer server({send(kGreeting), read_line(), hang()});
    // The server stays connected but silent, so only the 300 ms time-out can end the command. The
    // five-second check leaves a slow machine plenty of room.
    auto client = connect_to(server, std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->select("INBOX").error(), "Connection timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

// A folder listed in raw 8-bit bytes is handed out as valid UTF-8 and goes
// back to the server as the same bytes, as a literal (never quoted 8-bit).
TEST(ImapClientScript, EightBitNamesTravelBackAsTheServersBytesInLiterals) {
  // "Caf" plus the byte e9 makes four bytes, hence {4} and read_bytes(4). The greeting offers no
  // literal extension, so each literal waits for its "+". STATUS names the folder in a literal
  // too, so names must be read alike in quoted and literal form.
  ScriptedImapServer server({send(kGreeting), read_line(),
                             send("* LIST () \"/\" \"Caf\xe9\"\r\n* LIST () \"/\" INBOX\r\nA1 OK\r\n"),
                             read_line(), send("+ go\r\n"), read_bytes(4), read_line(),
                             send("* STATUS {4}\r\nCaf\xe9 (MESSAGES 3)\r\nA2 OK\r\n"), read_line(),
                             send("+ go\r\n"), read_bytes(4), read_line(), send("* 3 EXISTS\r\nA3 OK\r\n"),
                             read_line(), send("+ go\r\n"), read_bytes(6), read_line(),
                             send("A4 OK\r\n")});
  auto client = connect_to(server);
  auto listed = client->list("", "*");
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  // This is the UTF-8 form, not the server's bytes. Callers keep it and pass it back unchanged;
  // the client turns it into the wire bytes when sending.
  const std::string name = (*listed)[0].name;
  EXPECT_TRUE(is_valid_utf8(name));
  EXPECT_EQ((*listed)[1].name, "INBOX");
  auto status = client->status(name, "(MESSAGES)");
  ASSERT_TRUE(status.ok()) << status.error();
  // The name in the answer goes through the same conversion as the listed one, so the two can be
  // compared directly.
  EXPECT_EQ(status->mailbox, name);
  EXPECT_EQ(status->items["MESSAGES"], 3u);
  auto selected = client->select(name);
  ASSERT_TRUE(selected.ok()) << selected.error();
  EXPECT_EQ(selected->exists, 3u);
  // String arguments other than folder names follow the same rule. The ä takes two bytes, so the
  // password has six, and its quote is sent without a backslash because a literal needs no
  // escaping.
  EXPECT_TRUE(client->login("me", "p\xc3\xa4ss\"").ok());
  server.wait_done();
  // What follows a literal arrives as its own line: " (MESSAGES)" for STATUS, and an empty line
  // for SELECT and LOGIN, where the literal ends the command.
  const std::vector<std::string> expected = {"A1 LIST \"\" *",       "A2 STATUS {4}",   "Caf\xe9",
                                             " (MESSAGES)",            "A3 SELECT {4}",   "Caf\xe9",
                                             "",                       "A4 LOGIN \"me\" {6}", "p\xc3\xa4ss\"",
                                             ""};
  EXPECT_EQ(server.received(), expected);
}

// The SELECT answer's PERMANENTFLAGS code comes with the folder's other
// facts, also through a SELECT sent ahead; an answer without the code
// leaves the list absent, not empty.
TEST(ImapClientScript, SelectTellsThePermanentFlagsOnlyWhenTheServerSentThem) {
  const std::string kept = "* OK [PERMANENTFLAGS (\\Seen \\Answered \\Flagged \\Deleted \\Draft)] Flags\r\n";
  // $Label1 is in FLAGS but not in PERMANENTFLAGS, so mixing up the two lists would show. The
  // second answer has no code at all, and the third holds \*, which must come through as an
  // ordinary entry.
  ScriptedImapServer server({send(kGreeting), read_line(),
                             send("* FLAGS (\\Seen $Label1)\r\n* 2 EXISTS\r\n" + kept +
                                  "* OK [UIDVALIDITY 3] ok\r\nA1 OK [READ-WRITE] done\r\n"),
                             read_line(), send("* 0 EXISTS\r\nA2 OK [READ-WRITE] done\r\n"), read_line(),
                             send("* OK [PERMANENTFLAGS (\\Seen \\*)] ok\r\nA3 OK [READ-WRITE] done\r\n")});
  auto client = connect_to(server);
  auto mailutils = client->select("INBOX");
  ASSERT_TRUE(mailutils.ok()) << mailutils.error();
  EXPECT_EQ(mailutils->exists, 2u);
  EXPECT_EQ(mailutils->flags, (std::vector<std::string>{"\\Seen", "$Label1"}));
  EXPECT_EQ(mailutils->permanent_flags,
            (std::vector<std::string>{"\\Seen", "\\Answered", "\\Flagged", "\\Deleted", "\\Draft"}));
  auto silent = client->select("Sent");
  ASSERT_TRUE(silent.ok()) << silent.error();
  // The list of the folder selected before must not carry over into this answer.
  EXPECT_FALSE(silent->permanent_flags);
  // Sending and reading are separate steps here: the first returns the tag, and await_opened()
  // needs that tag to find the matching answer.
  auto tag = client->send_select_kept("Drafts");
  ASSERT_TRUE(tag.ok()) << tag.error();
  auto any = client->await_opened(*tag);
  ASSERT_TRUE(any.ok()) << any.error();
  EXPECT_EQ(any->permanent_flags, (std::vector<std::string>{"\\Seen", "\\*"}));
}

// A server that never completes a command, by flooding or by trickling
// untagged lines within the inactivity time-out: the command fails with a
// clear text once it collected too much or ran too long.
TEST(ImapClientScript, EndlessUntaggedAnswersAreBounded) {
  // One round adds 33 bytes, so the loop stops at 243 rounds or 8019 bytes. Sent over and over,
  // the block passes the limit of 1048576 bytes during its 131st copy.
  std::string block;
  while (block.size() < 8000) block += "* 1 EXISTS\r\n* LIST () \"/\" INBOX\r\n";
  // Each row leaves just one bound within reach: the flood has 60 seconds to spare but few bytes,
  // the trickle has bytes to spare but only 700 ms, reported as 0.7 seconds.
  struct Case {
    ScriptStep flood;
    CommandLimits limits;
    std::string error;
  } cases[] = {
      {repeat(block), {1 << 20, std::chrono::seconds(60), {}},
       "The server sent more than 1048576 bytes of answers to one command"},
      {repeat("* OK still working\r\n", 50), {1 << 20, std::chrono::milliseconds(700), {}},
       "The server did not complete the command within 0.7 seconds"},
  };
  for (auto& c : cases) {
    ScriptedImapServer server({send(kGreeting), read_line(), c.flood});
    auto client = connect_to(server, std::chrono::seconds(10), c.limits);
    auto start = std::chrono::steady_clock::now();
    auto got = client->list("", "*");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
    // Five seconds is below both the ten-second inactivity time-out and the 60-second bound, so
    // passing shows that the intended limit ended the command.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The connection is given up: the next command fails at once.
    EXPECT_EQ(client->select("INBOX").error(), c.error);
  }
}

// A server that announces a message larger than any provider stores: the
// client refuses it before taking room for it, says why, and ends the
// connection (the announced bytes cannot be passed over).
TEST(ImapClientScript, OversizedMessageFailsTheFetchWithoutTakingRoom) {
  // The first size is 5 GiB, which does not fit in 32 bits and would look acceptable if cut down
  // to them. The second is 1 GiB plus one byte, the smallest size that must be refused.
  struct Case {
    std::string announced;
    std::string error;
  } cases[] = {
      {"RFC822 {5368709120}",
       "Message too large: the server announced 5368709120 bytes, more than the 1 GiB a message may have"},
      {"BODY[] {1073741825}",
       "Message too large: the server announced 1073741825 bytes, more than the 1 GiB a message may have"},
  };
  for (const auto& c : cases) {
    // The server goes on sending as if the message were coming.
    ScriptedImapServer server({send(kGreeting), read_line(), send("* 1 FETCH (UID 1 " + c.announced + "\r\n"),
                               repeat(std::string(65536, 'x'), 1)});
    auto client = connect_to(server);
    // The counter covers the whole program, so it is reset after connecting and read right after
    // the fetch, before the checks can allocate anything themselves.
    reset_largest_allocation();
    auto fetched = client->uid_fetch("1", "RFC822");
    const std::size_t largest = largest_allocation();
    ASSERT_FALSE(fetched.ok()) << c.announced;
    EXPECT_EQ(fetched.error(), c.error);
    // The bound of 1 MiB leaves room for the script's own 64 KiB block and for read buffers, yet
    // lies far below either announced size.
    EXPECT_LT(largest, std::size_t{1} << 20) << c.announced;
    EXPECT_FALSE(client->connected());
  }
}

TEST(ImapClientScript, FetchParsesItemsAndValidatesTheSet) {
  ScriptedImapServer server(
      {send(kGreeting), read_line(),
       send("* 4 FETCH (FLAGS (\\Seen))\r\n* 5 FETCH (UID 12 RFC822.SIZE 42 RFC822 {5}\r\nhello)\r\nA1 OK done\r\n")});
  auto client = connect_to(server);
  // The set goes into the command without quoting, so its characters are checked first; the line
  // break here would otherwise start a second command.
  auto bad = client->uid_fetch("1 RFC822\r\nA9 DELETE INBOX", "RFC822");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid sequence set '1 RFC822\r\nA9 DELETE INBOX' of command 'UID FETCH'");
  // An empty set asks for nothing: the call succeeds with no records and sends nothing, so the
  // next fetch is still A1.
  auto none = client->uid_fetch("", "RFC822");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto recs = client->uid_fetch("12", "RFC822");
  ASSERT_TRUE(recs.ok()) << recs.error();
  // Both FETCH records are returned, even the flag update for message 4 that was not asked for and
  // has no UID. Callers must match records by UID, not by position or count.
  ASSERT_EQ(recs->size(), 2u);
  EXPECT_FALSE((*recs)[0].message);
  EXPECT_EQ((*recs)[0].flags->at(0), "\\Seen");
  EXPECT_EQ((*recs)[1].uid, 12u);
  EXPECT_EQ((*recs)[1].size, 42u);
  EXPECT_EQ((*recs)[1].message, "hello");
  server.wait_done();
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0], "A1 UID FETCH 12 RFC822");
}

TEST(ImapClientScript, StreamedFetchHandsOnEachRecordBeforeTheAnswerEnds) {
  // Between the two messages stand an EXISTS line, which must not reach the sink, and a FETCH with
  // flags only, which must, with neither UID nor message.
  const std::string answer =
      "* 1 FETCH (UID 7 BODY[] {5}\r\nfirst)\r\n* 3 EXISTS\r\n* 2 FETCH (FLAGS (\\Seen))\r\n"
      "* 3 FETCH (UID 9 BODY[] {6}\r\nsecond)\r\n";
  // A whole answer: every FETCH record in order, nothing else; the session goes on.
  {
    ScriptedImapServer server({send(kGreeting), read_line(), send(answer + "A1 OK done\r\n"), read_line(),
                               send("A2 OK [READ-ONLY] examined\r\n")});
    auto client = connect_to(server);
    std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::string>>> got;
    // The sink is given the record as an rvalue and may move the message out. An empty Status
    // tells the client to go on.
    auto s = client->uid_fetch_each("7,9", "(UID BODY.PEEK[])", [&](FetchRecord&& r) -> Status {
      got.emplace_back(r.uid, std::move(r.message));
      return {};
    });
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(got, (std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::string>>>{
                       {7u, "first"}, {std::nullopt, std::nullopt}, {9u, "second"}}));
    // A command that completes normally shows that the fetch read its answer to the end and left
    // nothing behind for the next one.
    EXPECT_TRUE(client->examine("INBOX").ok());
    server.wait_done();
    EXPECT_EQ(server.received(), (std::vector<std::string>{"A1 UID FETCH 7,9 (UID BODY.PEEK[])", "A2 EXAMINE \"INBOX\""}));
  }
  // A server that never completes the command: the records still arrive one
  // by one, and the sink's refusal ends the command and the connection.
  {
    ScriptedImapServer server({send(kGreeting), read_line(), send(answer), hang()});
    auto client = connect_to(server);
    std::vector<std::uint32_t> uids;
    auto s = client->uid_fetch_each("7,9", "(UID BODY.PEEK[])", [&](FetchRecord&& r) -> Status {
      // The flags-only record has no UID and is passed over, so the refusal comes at the third
      // record, UID 9.
      if (!r.uid) return {};
      uids.push_back(*r.uid);
      if (uids.size() == 2) return make_error("enough");
      return {};
    });
    ASSERT_FALSE(s.ok());
    // The sink's own error becomes the result of the fetch. Later commands get a different text,
    // because part of the answer may still be unread.
    EXPECT_EQ(s.error(), "enough");
    EXPECT_EQ(uids, (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(client->examine("INBOX").error(), "The connection was dropped in the middle of an answer");
    EXPECT_FALSE(client->connected());
  }
}

TEST(ImapClientScript, FetchesOfSeveralSetsKeepTwoCommandsInFlight) {
  // The server reads the second command before it answers the first, and
  // the third only once the first is complete: two in flight, never more.
  {
    ScriptedImapServer server(
        {send(kGreeting), read_line(), read_line(),
         send("* 1 FETCH (UID 1 BODY[] {1}\r\na)\r\n* 2 FETCH (UID 2 BODY[] {1}\r\nb)\r\nA1 OK done\r\n"),
         read_line(), send("* 3 FETCH (UID 3 BODY[] {1}\r\nc)\r\nA2 OK done\r\n"),
         send("* 4 FETCH (UID 4 BODY[] {1}\r\nd)\r\nA3 OK done\r\n"), read_line(), send("A4 OK [READ-ONLY] examined\r\n")});
    auto client = connect_to(server);
    std::string got;
    // The empty set is skipped without using up a tag, so the four sets become three commands, A1
    // to A3.
    auto s = client->uid_fetch_each_of({"1,2", "3", "", "4"}, "(UID BODY.PEEK[])", [&](FetchRecord&& r) -> Status {
      // Dereferencing is allowed here because the scripted records all carry a body. A flags-only
      // record would have no message.
      got += *r.message;
      return {};
    });
    ASSERT_TRUE(s.ok()) << s.error();
    // Records arrive in the order of the sets, across the borders between commands.
    EXPECT_EQ(got, "abcd");
    EXPECT_TRUE(client->examine("INBOX").ok());
    server.wait_done();
    EXPECT_EQ(server.received(), (std::vector<std::string>{"A1 UID FETCH 1,2 (UID BODY.PEEK[])",
                                                           "A2 UID FETCH 3 (UID BODY.PEEK[])",
                                                           "A3 UID FETCH 4 (UID BODY.PEEK[])", "A4 EXAMINE \"INBOX\""}));
  }
  // A refused first command ends the fetch with its text; the answer to the
  // second is still on its way, so the session cannot go on.
  {
    ScriptedImapServer server({send(kGreeting), read_line(), read_line(),
                               send("* 1 FETCH (UID 1 BODY[] {1}\r\na)\r\nA1 NO busy\r\n"), hang()});
    auto client = connect_to(server);
    std::string got;
    auto s = client->uid_fetch_each_of({"1,2", "3", "4"}, "(UID BODY.PEEK[])", [&](FetchRecord&& r) -> Status {
      got += *r.message;
      return {};
    });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "No Response: busy");
    // The record that came before the NO has already gone to the sink and is not taken back, so a
    // caller can hold part of the messages when the fetch fails.
    EXPECT_EQ(got, "a");
    EXPECT_EQ(client->examine("INBOX").error(), "The connection was dropped in the middle of an answer");
  }
}

TEST(ImapClientScript, TimeInTheFetchSinkDoesNotCountTowardTheCommandBound) {
  // The second record is large, so it is still being read after the sink's
  // pause, when the command's clock is looked at.
  const std::string big(1 << 20, 'b');
  ScriptedImapServer server({send(kGreeting), read_line(),
                             send("* 1 FETCH (UID 1 BODY[] {1}\r\na)\r\n* 2 FETCH (UID 2 BODY[] {" +
                                  std::to_string(big.size()) + "}\r\n" + big + ")\r\nA1 OK done\r\n")});
  // The command may run for 1000 ms while the sink sleeps for 1500, so the fetch succeeds only if
  // the pause is left out of the count. The second body alone fills the limit of 1048576 bytes, so
  // streamed bodies must not use it up either.
  auto client = connect_to(server, std::chrono::seconds(10), {1 << 20, std::chrono::milliseconds(1000), {}});
  std::vector<std::size_t> sizes;
  auto s = client->uid_fetch_each("1,2", "(UID BODY.PEEK[])", [&](FetchRecord&& r) -> Status {
    sizes.push_back(r.message ? r.message->size() : 0);
    if (sizes.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a paused export
    return {};
  });
  EXPECT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, big.size()}));
}

}  // namespace
}  // namespace corvane::imap
