// Commands in flight together against scripted answers: every command goes
// out before the first answer, each answer reaches the command it belongs
// to, and a connection that drops or a server that says too much ends all
// of them.
#include <gtest/gtest.h>

#include "platform/imap/client.h"
#include "scripted_client.h"
#include "scripted_imap_server.h"

namespace corvane::imap {
namespace {

using namespace corvane::testing;

// The greeting, and the sign-in that the client reads it with.
const std::vector<ScriptStep> kSignIn = {send("* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n"), read_line(),
                                         send("A1 OK [CAPABILITY IMAP4rev1 LITERAL+] Logged in\r\n")};

std::vector<ScriptStep> read_lines(std::size_t n) { return std::vector<ScriptStep>(n, read_line()); }

std::vector<ScriptStep> script(std::initializer_list<std::vector<ScriptStep>> parts) {
  std::vector<ScriptStep> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::unique_ptr<ImapClient> signed_in(const ScriptedImapServer& server, CommandLimits limits = {}) {
  auto client = connect_to(server, std::chrono::seconds(10), limits);
  EXPECT_TRUE(client->login("me", "pw").ok());
  return client;
}

std::vector<FolderSearch> three_folders() {
  SearchCriteria by_subject("SUBJECT");
  by_subject.add_value("Grüße");
  return {{"INBOX", "ALL"}, {"Missing", "ALL"}, {"Sent", by_subject}};
}

TEST(ImapClientPipeline, FoldersAreExaminedAndSearchedWithEveryCommandInFlight) {
  // The server reads all six commands (the last with its literal) before
  // it answers the first.
  ScriptedImapServer server(script({kSignIn,
                                    read_lines(7),
                                    {send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nA2 OK [READ-ONLY] done\r\n"
                                          "* SEARCH 3 1 2\r\n* 4 EXISTS\r\nA3 OK done\r\n"
                                          "A4 NO [NONEXISTENT] Mailbox doesn't exist\r\n"
                                          "A5 BAD No mailbox selected\r\n"
                                          "* 2 EXISTS\r\nA6 OK [READ-ONLY] done\r\n* SEARCH 9\r\nA7 OK done\r\n"),
                                     read_line(), send("* SEARCH 5\r\nA8 OK done\r\n")}}));
  auto client = signed_in(server);
  auto outcomes = client->examine_and_search(three_folders());
  ASSERT_EQ(outcomes.size(), 3u);
  ASSERT_TRUE(outcomes[0].opened.ok()) << outcomes[0].opened.error();
  ASSERT_TRUE(outcomes[0].uids.ok());
  EXPECT_EQ(*outcomes[0].uids, (std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_FALSE(outcomes[1].opened.ok());
  EXPECT_EQ(outcomes[1].opened.error(), "No Response: Mailbox doesn't exist");
  EXPECT_EQ(outcomes[1].opened.failure().kind, ErrorKind::Folder);
  ASSERT_TRUE(outcomes[2].opened.ok());
  ASSERT_TRUE(outcomes[2].uids.ok());
  EXPECT_EQ(*outcomes[2].uids, (std::vector<std::uint32_t>{9}));
  // Nothing of the survey is left over for the next command.
  auto next = client->uid_search("ALL");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(*next, (std::vector<std::uint32_t>{5}));
  server.wait_done();
  const auto got = server.received();
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[1], "A2 EXAMINE \"INBOX\"");
  EXPECT_EQ(got[2], "A3 UID SEARCH ALL");
  EXPECT_EQ(got[3], "A4 EXAMINE \"Missing\"");
  EXPECT_EQ(got[5], "A6 EXAMINE \"Sent\"");
  EXPECT_EQ(got[6], "A7 UID SEARCH CHARSET UTF-8 SUBJECT {7+}");
  EXPECT_EQ(got[7], "Grüße");
  EXPECT_EQ(got[8], "A8 UID SEARCH ALL");
}

// A connection that ends while answers are due fails every command that
// had not been answered, and every command after them.
TEST(ImapClientPipeline, ADropEndsEveryCommandStillInFlight) {
  for (bool reset : {false, true}) {
    ScriptedImapServer server(script({kSignIn,
                                      read_lines(7),
                                      {send("* 3 EXISTS\r\nA2 OK done\r\n* SEARCH 1 2"),
                                       reset ? reset_connection() : close_connection()}}));
    auto client = signed_in(server);
    auto outcomes = client->examine_and_search(three_folders());
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].opened.ok());
    ASSERT_FALSE(outcomes[0].uids.ok());
    EXPECT_EQ(outcomes[0].uids.failure().kind, ErrorKind::Account);
    for (std::size_t i : {1u, 2u}) {
      ASSERT_FALSE(outcomes[i].opened.ok()) << i;
      EXPECT_EQ(outcomes[i].opened.error(), outcomes[0].uids.error()) << i;
    }
    auto later = client->examine("INBOX");
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), outcomes[0].uids.error());
  }
}

TEST(ImapClientPipeline, AnswersGoToTheirCommandsInWhateverOrderTheyAreAwaited) {
  ScriptedImapServer server(script({kSignIn,
                                    read_lines(3),
                                    {send("* 3 EXISTS\r\nA2 OK [READ-ONLY] done\r\n* SEARCH 4 5\r\nA3 OK done\r\n"
                                          "* STATUS \"Box\" (MESSAGES 8)\r\nA4 OK done\r\n")}}));
  auto client = signed_in(server);
  auto opened = client->send_command({{"EXAMINE \"INBOX\""}});
  ASSERT_TRUE(opened.ok());
  auto searched = client->send_command({{"UID SEARCH ALL"}});
  ASSERT_TRUE(searched.ok());
  // A command run whole meanwhile reads past both and leaves them theirs.
  auto status = client->status("Box", "(MESSAGES)");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->items.at("MESSAGES"), 8u);
  auto search_answer = client->await_answer(*searched);
  ASSERT_TRUE(search_answer.ok());
  ASSERT_EQ(search_answer->untagged.size(), 1u);
  EXPECT_EQ(search_answer->untagged[0].name, "SEARCH");
  auto examine_answer = client->await_answer(*opened);
  ASSERT_TRUE(examine_answer.ok());
  ASSERT_EQ(examine_answer->untagged.size(), 1u);
  EXPECT_EQ(examine_answer->untagged[0].name, "EXISTS");
  EXPECT_EQ(examine_answer->completion.status, "OK");
  // Each answer is read once.
  EXPECT_FALSE(client->await_answer(*opened).ok());
}

// The next folder is made while an APPEND to the one before is on its way;
// each completion is read by its own tag, in whatever order.
TEST(ImapClientPipeline, CreateGoesOutBehindAnAppendInFlight) {
  ScriptedImapServer server(script({kSignIn,
                                    read_lines(3),
                                    {send("* 1 EXISTS\r\nA2 OK [APPENDUID 1 1] done\r\n"
                                          "A3 NO [ALREADYEXISTS] Mailbox already exists\r\n")}}));
  auto client = signed_in(server);
  auto appended = client->send_append("Box", "hello", {}, std::nullopt);
  auto created = client->send_create("Next");
  ASSERT_TRUE(appended.ok() && created.ok());
  auto refused = client->await_completion(*created);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "No Response: Mailbox already exists");
  EXPECT_TRUE(client->await_completion(*appended).ok());
  server.wait_done();
  const auto got = server.received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], "A2 APPEND \"Box\" () {5+}");
  EXPECT_EQ(got[3], "A3 CREATE \"Next\"");
}

std::string fetched(int uid, char body) {
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODY[] {1}\r\n" + body + ")\r\n";
}

// Fetches of 3, 3, 3, 20 and 1 MiB within 8 MiB: the first two go out
// together (the server answers neither before it has both), the third once
// the first is answered, the 20 MiB one alone, the last after it.
TEST(ImapClientPipeline, FetchesInFlightStayWithinTheirBytes) {
  ScriptedImapServer server(script({kSignIn,
                                    read_lines(2),
                                    {send(fetched(1, 'a') + "A2 OK done\r\n" + fetched(2, 'b') + "A3 OK done\r\n"),
                                     read_line(), send(fetched(3, 'c') + "A4 OK done\r\n"), read_line(),
                                     send(fetched(4, 'd') + "A5 OK done\r\n"), read_line(),
                                     send(fetched(5, 'e') + "A6 OK done\r\n")}}));
  auto client = signed_in(server);
  constexpr std::uint64_t MiB = 1u << 20;
  std::string got;
  auto s = client->uid_fetch_each_within({{"1", 3 * MiB}, {"2", 3 * MiB}, {"3", 3 * MiB}, {"4", 20 * MiB}, {"5", MiB}},
                                         "(UID BODY.PEEK[])", 8 * MiB, [&](FetchRecord&& r) -> Status {
                                           got += *r.message;
                                           return {};
                                         },
                                         nullptr);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(got, "abcde");
  server.wait_done();
  const auto lines = server.received();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "A2 UID FETCH 1 (UID BODY.PEEK[])");
  EXPECT_EQ(lines[5], "A6 UID FETCH 5 (UID BODY.PEEK[])");
}

std::string sized(int uid) {
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " RFC822.SIZE 1)\r\n";
}

// A server may answer pipelined commands side by side: each FETCH answer
// goes to the command that asked for its UID (and its kind of item), the
// records reach the sink in the order of the UIDs asked, and what a
// completion left without a body is asked for once more before the UID
// counts as sent without it.
TEST(ImapClientPipeline, FetchAnswersGoByTheirUidsAndReachTheSinkInUidOrder) {
  struct Case {
    const char* what;
    std::vector<ScriptStep> answers;
    std::vector<std::string> sets;
    std::string got;                   // bodies, "-" for a record without one
    std::vector<std::string> later;    // command lines after the first two
  };
  const Case cases[] = {
      {"the later command answered first",
       {send(fetched(3, 'c') + fetched(4, 'd') + "A3 OK done\r\n" + fetched(1, 'a') + fetched(2, 'b') +
             "A2 OK done\r\n")},
       {"1:2", "3:4"}, "abcd", {}},
      {"answers interleaved, one out of order within its command",
       {send(fetched(4, 'd') + fetched(2, 'b') + fetched(3, 'c') + fetched(1, 'a') + "A2 OK done\r\nA3 OK done\r\n")},
       {"1:2", "3:4"}, "abcd", {}},
      {"a message completed without, then sent when asked again",
       {send(fetched(1, 'a') + "A2 OK done\r\n" + fetched(3, 'c') + fetched(4, 'd') + "A3 OK done\r\n"), read_line(),
        send(fetched(2, 'b') + "A4 OK done\r\n")},
       {"1:2", "3:4"}, "abcd", {"A4 UID FETCH 2 (UID BODY.PEEK[])"}},
      {"left out twice: its UID alone, in its place",
       {send(fetched(1, 'a') + "A2 OK done\r\n" + fetched(3, 'c') + "A3 OK done\r\n"), read_line(),
        send("A4 OK done\r\n")},
       {"1:2", "3"}, "a-c", {"A4 UID FETCH 2 (UID BODY.PEEK[])"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedImapServer server(script({kSignIn, read_lines(2), c.answers}));
    auto client = signed_in(server);
    std::vector<ImapSession::WeighedSet> sets;
    for (const auto& set : c.sets) sets.push_back({set, 2});
    std::string got;
    auto s = client->uid_fetch_each_within(sets, "(UID BODY.PEEK[])", 1u << 20, [&](FetchRecord&& r) -> Status {
      got += r.message ? *r.message : "-";
      return {};
    }, nullptr);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(got, c.got);
    server.wait_done();
    const auto lines = server.received();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), c.later);
  }
}

// A UID FETCH of sizes and one of the first message's body in flight
// together, answered in the other order: each keeps its own answers, and
// a FETCH answer read while a kept EXAMINE is awaited waits for its command.
TEST(ImapClientPipeline, SizesAndBodiesOfOneUidKeepTheirOwnAnswers) {
  ScriptedImapServer server(script(
      {kSignIn, read_lines(3),
       {send("* 2 EXISTS\r\n" + fetched(1, 'a') + "A4 OK done\r\n" + "A2 OK [READ-ONLY] EXAMINE done\r\n" +
             sized(1) + sized(2) + "A3 OK done\r\n")}}));
  auto client = signed_in(server);
  auto examine = client->send_examine_kept("INBOX");
  ASSERT_TRUE(examine.ok());
  auto sizes = client->send_uid_fetch("1:2", "(RFC822.SIZE)");
  auto body = client->send_uid_fetch("1", "(UID BODY.PEEK[])");
  ASSERT_TRUE(sizes.ok() && body.ok());
  auto opened = client->await_opened(*examine);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->exists, 2u);
  std::vector<std::uint64_t> got_sizes;
  for (;;) {
    auto got = client->next_fetched(*sizes);
    ASSERT_TRUE(got.ok());
    if (got->done) break;
    ASSERT_TRUE(got->record && got->record->size);
    got_sizes.push_back(*got->record->size);
  }
  EXPECT_EQ(got_sizes, (std::vector<std::uint64_t>{1, 1}));
  auto first = client->next_fetched(*body);
  ASSERT_TRUE(first.ok() && first->record && first->record->message);
  EXPECT_EQ(*first->record->message, "a");
  auto done = client->next_fetched(*body);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done->done);
}

TEST(ImapClientPipeline, AServerThatAnswersWithoutEndFailsTheCommandAtItsBound) {
  CommandLimits limits;
  limits.max_collected_bytes = 4096;
  ScriptedImapServer server(
      script({kSignIn, read_lines(2), {repeat("* SEARCH 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\r\n")}}));
  auto client = signed_in(server, limits);
  auto outcomes = client->examine_and_search({{"INBOX", "ALL"}});
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_FALSE(outcomes[0].opened.ok());
  EXPECT_NE(outcomes[0].opened.error().find("more than 4096 bytes"), std::string::npos)
      << outcomes[0].opened.error();
  EXPECT_FALSE(client->connected());
}

}  // namespace
}  // namespace corvane::imap
