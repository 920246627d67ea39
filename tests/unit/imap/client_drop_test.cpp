// The IMAP client when the server drops the connection on any path (a
// MULTIAPPEND group, LITERAL+ and synchronising literals, pipelined fetches,
// EXAMINE, LOGOUT): every later call fails with the lost connection's error,
// which says how it was lost, and nothing crashes. A refusal is no loss. A
// server that trickles an answer fails it within the rate floor's window.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "scripted_client.h"

namespace corvane::imap {
namespace {

using namespace corvane::testing;
using Loss = ConnectionLoss;

const char* kGroups = "* OK [CAPABILITY IMAP4rev1 LITERAL+ MULTIAPPEND] ready\r\n";
const char* kSyncGroups = "* OK [CAPABILITY IMAP4rev1 MULTIAPPEND] ready\r\n";
const std::string kMessage = "Subject: hi\r\n\r\n" + std::string(3000, 'x') + "\r\n";

// The greeting and the CAPABILITY command that an APPEND asks first.
std::vector<ScriptStep> greeted(const char* greeting, std::vector<ScriptStep> then) {
  std::vector<ScriptStep> steps = {send(greeting), read_line(), send("A1 OK Capability completed\r\n")};
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

std::string describe(const Error& e) { return e.text + " (loss " + std::to_string(static_cast<int>(e.loss)) + ")"; }

// Every step of one path, in order; the first that fails, and every one
// after it, must fail with a lost connection.
struct DropCase {
  std::string name;
  std::vector<ScriptStep> steps;
  std::function<std::vector<Status>(ImapClient&)> run;
  std::vector<Loss> losses;  // how the loss may be seen (a reset may be met as the end of the stream)
};

Status as_status(const Result<std::string>& r) { return r.ok() ? Status{} : Status(r.failure()); }
Status as_status(const Result<bool>& r) { return r.ok() ? Status{} : Status(r.failure()); }

std::vector<Status> group_of_three(ImapClient& c) {
  std::vector<Status> out;
  auto tag = c.begin_append_group("Backup");
  out.push_back(as_status(tag));
  for (int i = 0; i < 3; ++i) out.push_back(as_status(c.add_to_append_group(kMessage, {"\\Seen"}, std::nullopt)));
  out.push_back(c.end_append_group());
  if (tag.ok()) out.push_back(c.await_completion(*tag));
  out.push_back(c.create("After"));
  return out;
}

TEST(ImapClientDrop, EveryPathFailsWithTheLostConnection) {
  const std::vector<DropCase> cases = {
      {"group, reset after its first message",
       greeted(kGroups, {read_line(), read_bytes(kMessage.size()), reset_connection()}),
       group_of_three,
       {Loss::Reset, Loss::EndOfStream}},
      {"group, closed in the middle of a literal",
       greeted(kGroups, {read_line(), read_bytes(100), close_connection()}),
       group_of_three,
       {Loss::Reset, Loss::EndOfStream}},
      {"group with synchronising literals, closed after the go-ahead",
       greeted(kSyncGroups, {read_line(), send("+ go\r\n"), read_bytes(100), close_connection()}),
       group_of_three,
       {Loss::Reset, Loss::EndOfStream}},
      {"group, BYE before the go-ahead",
       greeted(kSyncGroups, {read_line(), send("* BYE Server shutting down.\r\n"), close_connection()}),
       group_of_three,
       {Loss::Bye}},
      {"LITERAL+ APPENDs in flight, reset after the first",
       greeted(kGroups, {read_line(), read_bytes(kMessage.size()), read_line(), reset_connection()}),
       [](ImapClient& c) {
         std::vector<Status> out;
         std::vector<std::string> tags;
         for (int i = 0; i < 3; ++i) {
           auto tag = c.send_append("Backup", kMessage, {}, std::nullopt);
           out.push_back(as_status(tag));
           if (tag.ok()) tags.push_back(*tag);
         }
         for (const auto& t : tags) out.push_back(c.await_completion(t));
         out.push_back(c.append("Backup", kMessage, {}, std::nullopt));
         return out;
       },
       {Loss::Reset, Loss::EndOfStream}},
      {"fetches in flight, closed in the middle of a body",
       {send(kGroups), read_line(), read_line(), send("* 1 FETCH (UID 1 BODY[] {50}\r\nhalf"), close_connection()},
       [](ImapClient& c) {
         std::vector<Status> out;
         auto first = c.send_uid_fetch("1", "(BODY.PEEK[])");
         auto second = c.send_uid_fetch("2", "(BODY.PEEK[])");
         out.push_back(as_status(first));
         out.push_back(as_status(second));
         auto next = c.next_fetched(*first);
         out.push_back(next.ok() ? Status{} : Status(next.failure()));
         auto after = c.next_fetched(*second);
         out.push_back(after.ok() ? Status{} : Status(after.failure()));
         out.push_back(c.uid_fetch_each("3", "(BODY.PEEK[])", [](FetchRecord&&) { return Status{}; }));
         return out;
       },
       {Loss::EndOfStream}},
      {"EXAMINE, closed without an answer",
       {send(kGroups), read_line(), close_connection()},
       [](ImapClient& c) {
         auto opened = c.examine("INBOX");
         return std::vector<Status>{opened.ok() ? Status{} : Status(opened.failure()),
                                    as_status(c.begin_append_group("Backup"))};
       },
       {Loss::EndOfStream}},
      {"LOGOUT, reset without an answer",
       {send(kGroups), read_line(), reset_connection()},
       [](ImapClient& c) {
         auto out = c.logout();
         return std::vector<Status>{out.ok() ? Status{} : Status(out.failure())};
       },
       {Loss::Reset, Loss::EndOfStream}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server(c.steps);
    auto client = connect_to(server);
    const auto statuses = c.run(*client);
    std::size_t first_failure = statuses.size();
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      if (first_failure == statuses.size() && !statuses[i].ok()) first_failure = i;
      if (i < first_failure) continue;
      ASSERT_FALSE(statuses[i].ok()) << "step " << i << " went on after the loss";
      const Error& e = statuses[i].failure();
      EXPECT_TRUE(e.connection_lost()) << "step " << i << ": " << describe(e);
      EXPECT_NE(std::find(c.losses.begin(), c.losses.end(), e.loss), c.losses.end()) << "step " << i << ": " << describe(e);
      EXPECT_EQ(e.kind, ErrorKind::Account) << describe(e);
      // The same loss from first to last: never "an APPEND group is still open".
      EXPECT_EQ(e.text, statuses[first_failure].error()) << "step " << i;
    }
    EXPECT_LT(first_failure, statuses.size()) << "nothing failed";
    EXPECT_FALSE(client->connected());
  }
}

// A refusal leaves the connection standing and is no loss; a silent server
// times out and BYE says so.
TEST(ImapClientDrop, RefusalsAreNoLossTimeOutsAndByeAre) {
  {
    ScriptedImapServer server(greeted(kGroups, {read_line(), read_bytes(kMessage.size()), read_line(),
                                                send("A2 NO [OVERQUOTA] Quota exceeded\r\n"), read_line(),
                                                send("A3 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")}));
    auto client = connect_to(server);
    auto refused = client->append("Backup", kMessage, {}, std::nullopt);
    EXPECT_EQ(refused.failure().loss, Loss::None) << describe(refused.failure());
    auto login = client->login("me", "wrong");
    EXPECT_EQ(login.failure().loss, Loss::None) << describe(login.failure());
    EXPECT_TRUE(client->connected());
  }
  {
    ScriptedImapServer server({send(kGroups), read_line(), hang()});
    auto client = connect_to(server, std::chrono::milliseconds(300));
    auto silent = client->examine("INBOX");
    EXPECT_EQ(silent.error(), "Connection timed out");
    EXPECT_EQ(silent.failure().loss, Loss::TimedOut);
  }
  {
    ScriptedImapServer server({send(kGroups), read_line(), send("* BYE Server shutting down.\r\n"), close_connection()});
    auto client = connect_to(server);
    auto bye = client->examine("INBOX");
    EXPECT_EQ(bye.error(), "Bye Response: Server shutting down.");
    EXPECT_EQ(bye.failure().loss, Loss::Bye);
  }
}

// Every single read of a trickled answer comes well within the read bound;
// the answer as a whole breaks the floor and fails within about one window.
// Whole answers that come slowly (a server reporting its progress) are no
// trickle.
TEST(ImapClientDrop, TrickledAnswerFailsAtTheFloorSlowWholeAnswersDoNot) {
  CommandLimits limits;
  limits.answer_floor = net::RateFloor{1024, std::chrono::milliseconds(1000)};
  const std::string trickled = "The server sent fewer than 1024 bytes of an answer in 1 seconds";
  struct Case {
    std::string name;
    std::string begun;  // the part of the answer that comes at once
  } cases[] = {
      {"in a literal", "* 1 FETCH (UID 1 BODY[] {5000}\r\nFrom: a"},
      {"in a line", "* 1 FETCH (UID 1 FLAGS (\\Seen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server({send(kGroups), read_line(), send(c.begun), repeat("x", 200)});
    auto client = connect_to(server, std::chrono::seconds(10), limits);
    auto fetched = client->uid_fetch("1", "(BODY.PEEK[])");
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error(), trickled);
    EXPECT_EQ(fetched.failure().loss, Loss::TimedOut);
    EXPECT_FALSE(client->connected());
  }
  std::vector<ScriptStep> steps = {send(kGroups), read_line()};
  for (int i = 0; i < 8; ++i) steps.insert(steps.end(), {pause(250), send("* OK Searched " + std::to_string(i * 12) + "%\r\n")});
  steps.push_back(send("* SEARCH 1 2\r\nA1 OK done\r\n"));
  ScriptedImapServer server(steps);
  auto client = connect_to(server, std::chrono::seconds(10), limits);
  auto found = client->uid_search("ALL");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, (std::vector<std::uint32_t>{1, 2}));
}

// The floor counts a command's whole answer: a LIST of many lines, each
// trickled a few bytes at a time and none slow enough to break the floor on
// its own, is cut within the window; the same lines whole, with pauses
// between them, are silence between lines and run to the completion.
TEST(ImapClientDrop, ListTrickledAcrossItsLinesFailsAtTheFloor) {
  CommandLimits limits;
  limits.answer_floor = net::RateFloor{1024, std::chrono::milliseconds(1000)};
  const std::string trickled = "The server sent fewer than 1024 bytes of an answer in 1 seconds";
  const auto line = [](int i) {
    return "* LIST (\\HasNoChildren) \"/\" \"Folder" + std::to_string(1000 + i) + "\"\r\n";
  };
  struct Case {
    std::string name;
    int lines;
    std::size_t chunk;  // bytes per send within a line; 0: the line whole
    std::size_t pause_ms;
    bool cut;
  } cases[] = {
      // 5 bytes every 40 ms: a line takes about 0.3 s, 400 of them 2 minutes.
      {"each line trickled", 400, 5, 40, true},
      {"whole lines, slowly", 12, 0, 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptStep> steps = {send(kGroups), read_line()};
    for (int i = 0; i < c.lines; ++i) {
      const std::string text = line(i);
      if (c.chunk == 0) {
        steps.insert(steps.end(), {pause(c.pause_ms), send(text)});
        continue;
      }
      for (std::size_t at = 0; at < text.size(); at += c.chunk)
        steps.insert(steps.end(), {send(text.substr(at, c.chunk)), pause(c.pause_ms)});
    }
    steps.push_back(send("A1 OK List completed\r\n"));
    ScriptedImapServer server(steps);
    auto client = connect_to(server, std::chrono::seconds(10), limits);
    const auto started = std::chrono::steady_clock::now();
    auto listed = client->list("", "*");
    const auto took = std::chrono::steady_clock::now() - started;
    if (!c.cut) {
      ASSERT_TRUE(listed.ok()) << listed.error();
      EXPECT_EQ(listed->size(), static_cast<std::size_t>(c.lines));
      EXPECT_TRUE(client->connected());
      continue;
    }
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), trickled);
    EXPECT_EQ(listed.failure().loss, Loss::TimedOut);
    EXPECT_FALSE(client->connected());
    // Within the window, counted while lines were on their way, and a
    // little more: far from the whole answer's two minutes.
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

// A server that answered an APPEND and then went away: the client learns of
// the loss on its next write, and the answer that had arrived before still
// counts, whether the server closed or reset the connection.
TEST(ImapClientDrop, AnswersThatArrivedBeforeAFailedWriteStillCount) {
  for (const ScriptStep& last : {close_connection(), reset_connection()}) {
    SCOPED_TRACE(last.kind == ScriptStep::Kind::Close ? "closed" : "reset");
    ScriptedImapServer server(greeted(kGroups, {read_line(), read_bytes(kMessage.size()), read_line(),
                                                send("A2 OK [APPENDUID 1 1] Append completed\r\n"), last}));
    auto c = connect_to(server);
    auto first = c->send_append("Backup", kMessage, {"\\Seen"}, std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error();
    server.wait_done();
    // Written until the lost connection refuses it.
    const std::string large(16 << 20, 'y');
    auto second = c->send_append("Backup", "Subject: big\r\n\r\n" + large + "\r\n", {}, std::nullopt);
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.failure().connection_lost()) << describe(second.failure());
    EXPECT_TRUE(c->await_completion(*first).ok());
    EXPECT_FALSE(c->connected());
    EXPECT_TRUE(c->create("After").failure().connection_lost());
  }
}

}  // namespace
}  // namespace corvane::imap
