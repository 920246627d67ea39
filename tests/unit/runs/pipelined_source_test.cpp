// The source's round trips against a scripted server that reads every line
// of a step before it answers any (so a client that waited in between would
// not get on): the first pass's EXAMINE and UID SEARCH of every folder go
// out together, with a refused folder in the middle; a drop in the middle
// of them asks only the folders from the one it hit on again; a folder's
// EXAMINE goes out with its first fetch; and the fetch-ahead keeps the bytes
// asked for within its window, a large message alone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "imap_service/runs/fetch_stream.h"
#include "imap_service/runs/imap_message_source.h"
#include "imap_service/runs/reconnecting_source.h"
#include "imap_service/runs/source_walk.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_imap_server.h"

namespace corvane::runs {
namespace {

using namespace corvane::testing;

constexpr const char* kGreeting = "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n";
constexpr const char* kItems = "(FLAGS INTERNALDATE BODY.PEEK[])";

std::unique_ptr<imap::ImapClient> client_on(const ScriptedImapServer& server) {
  auto addr = net::resolve_first("127.0.0.1", server.port());
  net::ConnectOptions options;
  options.io_timeout = std::chrono::seconds(20);
  auto fd = net::connect_tcp(*addr, "127.0.0.1", server.port(), options);
  EXPECT_TRUE(fd.ok());
  auto stream = std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd)));
  return std::make_unique<imap::ImapClient>(std::move(stream));
}

std::unique_ptr<imap::ImapClient> signed_in(const ScriptedImapServer& server) {
  auto client = client_on(server);
  EXPECT_TRUE(client->login("me", "pw").ok());
  return client;
}

void wait_for_lines(const ScriptedImapServer& server, std::size_t n) {
  for (int i = 0; i < 1000 && server.received().size() < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(server.received().size(), n);
}

// UID 3 is the large one (5000 bytes).
std::string body(std::uint32_t uid) {
  const std::string head = "Subject: m" + std::to_string(uid) + "\r\n\r\n";
  return head + (uid == 3 ? std::string(5000 - head.size() - 2, 'x') : "body") + "\r\n";
}

std::string record(std::uint32_t uid) {
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " FLAGS (\\Seen) BODY[] {" +
         std::to_string(body(uid).size()) + "}\r\n" + body(uid) + ")\r\n";
}

std::string size_record(std::uint32_t uid, std::uint64_t size) {
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " RFC822.SIZE " + std::to_string(size) +
         ")\r\n";
}

// Another folder's message of the same UID: not to be handed on for it.
std::string stray_record(std::uint32_t uid) {
  const std::string stray = "Subject: stray\r\n\r\nnot this folder's\r\n";
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODY[] {" +
         std::to_string(stray.size()) + "}\r\n" + stray + ")\r\n";
}

std::string examined(const std::string& tag, std::uint32_t uid_validity) {
  return "* OK [UIDVALIDITY " + std::to_string(uid_validity) + "] ok\r\n" + tag + " OK [READ-ONLY] examined\r\n";
}

const std::string kTwoSizes = size_record(1, 30) + size_record(2, 30);
const std::string kTwoRecords = record(1) + record(2);
const MessageFetch kInConnection{kItems, 0, MessageFetch::Ahead::InConnection};

std::vector<std::string> sent_after_login(const ScriptedImapServer& server) {
  const auto got = server.received();
  return got.empty() ? got : std::vector<std::string>(got.begin() + 1, got.end());
}

// The source over `server`, opened again over `again` after a drop.
std::unique_ptr<MessageSource> reconnecting_to(const ScriptedImapServer& server, const ScriptedImapServer& again,
                                               const MigrationManager& run_control) {
  ReconnectPolicy quick;
  quick.first_pause = std::chrono::milliseconds(1);
  return make_reconnecting_source(make_imap_message_source(signed_in(server)),
                                  SourceReconnection{[&again]() -> Result<std::unique_ptr<MessageSource>> {
                                                       return make_imap_message_source(signed_in(again));
                                                     },
                                                     quick},
                                  run_control);
}

// Takes a folder's messages into `taken` ("folder:uid"), each with its own body.
MessageTaker taking_into(std::vector<std::string>& taken, const std::string& folder) {
  return [&taken, folder](std::uint32_t uid, std::optional<SourceMessage> m) -> Status {
    EXPECT_TRUE(m && m->bytes == body(uid)) << folder << ":" << uid;
    taken.push_back(folder + ":" + std::to_string(uid));
    return {};
  };
}

// A sink that records what the walk hands it.
struct RecordingSink : MessageSink {
  std::vector<std::string> taken;  // "folder:uid"
  Status start(RunTally&) override { return {}; }
  Status begin_folder(const std::string&) override { return {}; }
  Status take_message(const std::string& folder, std::uint32_t uid, SourceMessage message) override {
    EXPECT_EQ(message.bytes, body(uid));
    taken.push_back(folder + ":" + std::to_string(uid));
    return {};
  }
  Status take_item(const std::string&, std::string) override { return {}; }
  void passed_over(const std::string&, std::uint32_t) override {}
  Status finish(const RunTally&, std::size_t) override { return {}; }
};

// Three chosen folders; the middle one's EXAMINE is refused while the
// others' are in flight. A bare level of the tree is passed over and the
// walk goes on; a folder that is no such level ends it, named.
TEST(PipelinedSource, TheFirstPassSendsEveryFolderAtOnceAndTakesARefusalInItsPlace) {
  struct Case {
    const char* what;
    std::string listing;
    std::optional<std::string> error;  // none: the walk goes on
  };
  const std::vector<Case> cases = {
      {"a bare level", "* LIST (\\Noselect \\HasChildren) \"/\" \"Parent\"\r\n", std::nullopt},
      {"a folder that will not open", "* LIST () \"/\" \"A\"\r\n",
       "Could not open folder Parent: No Response: Mailbox doesn't exist: Parent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ScriptStep> script = {
        send(kGreeting), read_line(), send("A1 OK in\r\n"),
        read_line(), read_line(), read_line(), read_line(), read_line(), read_line(),
        send("* OK [UIDVALIDITY 7] ok\r\nA2 OK [READ-ONLY] examined\r\n* SEARCH 1\r\nA3 OK\r\n"
             "A4 NO [NONEXISTENT] Mailbox doesn't exist: Parent\r\nA5 BAD No mailbox selected\r\n"
             "A6 OK [READ-ONLY] examined\r\n* SEARCH\r\nA7 OK\r\n"),
        read_line(), send(c.listing + "A8 OK\r\n"),
    };
    if (!c.error) {
      // The second pass: the EXAMINE goes with the fetch of the one message.
      for (auto step : {read_line(), read_line(),
                        send("* OK [UIDVALIDITY 7] ok\r\nA9 OK [READ-ONLY] examined\r\n" + record(1) + "A10 OK\r\n"),
                        read_line(), send("* BYE bye\r\nA11 OK\r\n"), close_connection()})
        script.push_back(step);
    }
    ScriptedImapServer server(script);
    auto source = make_imap_message_source(signed_in(server));
    const records::FilterSettings filters;
    const MigrationManager run_control;
    WalkRequest request{{"A", "Parent", "B"}, filters, std::nullopt, run_control, "", 1,
                        MessageFetch{kItems}, {}, ""};
    RecordingSink sink;
    Status walked = walk_source(*source, request, sink);
    server.wait_done();
    const auto got = server.received();
    ASSERT_GE(got.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 8),
              (std::vector<std::string>{"A2 EXAMINE \"A\"", "A3 UID SEARCH ALL", "A4 EXAMINE \"Parent\"",
                                        "A5 UID SEARCH ALL", "A6 EXAMINE \"B\"", "A7 UID SEARCH ALL",
                                        "A8 LIST \"\" *"}));
    if (c.error) {
      ASSERT_FALSE(walked.ok());
      EXPECT_EQ(walked.error(), *c.error);
      EXPECT_TRUE(sink.taken.empty());
      continue;
    }
    ASSERT_TRUE(walked.ok()) << walked.error();
    EXPECT_EQ(sink.taken, std::vector<std::string>{"A:1"});
    EXPECT_EQ(std::vector<std::string>(got.begin() + 8, got.end()),
              (std::vector<std::string>{"A9 EXAMINE \"A\"", std::string("A10 UID FETCH 1 ") + kItems, "A11 LOGOUT"}));
  }
}

// The connection drops while the second folder's answers are on their way:
// the first folder's outcome stands, and the new connection is asked for
// the second and third only.
TEST(PipelinedSource, ADropInTheFirstPassAsksOnlyTheFoldersNotAnswered) {
  ScriptedImapServer first({
      send(kGreeting), read_line(), send("A1 OK in\r\n"),
      read_line(), read_line(), read_line(), read_line(), read_line(), read_line(),
      send("A2 OK [READ-ONLY] examined\r\n* SEARCH 1 2\r\nA3 OK\r\n* 3 EXISTS\r\n"),
      close_connection(),
  });
  ScriptedImapServer second({
      send(kGreeting), read_line(), send("A1 OK in\r\n"),
      read_line(), read_line(), read_line(), read_line(),
      send("A2 OK [READ-ONLY] examined\r\n* SEARCH 5\r\nA3 OK\r\nA4 OK [READ-ONLY] examined\r\n* SEARCH\r\nA5 OK\r\n"),
  });
  ReconnectPolicy quick;
  quick.first_pause = std::chrono::milliseconds(1);
  const MigrationManager run_control;
  int reopened = 0;
  auto source = make_reconnecting_source(
      make_imap_message_source(signed_in(first)),
      SourceReconnection{[&]() -> Result<std::unique_ptr<MessageSource>> {
                           ++reopened;
                           return make_imap_message_source(signed_in(second));
                         },
                         quick},
      run_control);
  const imap::SearchCriteria all("ALL");
  auto outcomes = source->examine_and_search({{"A", all}, {"B", all}, {"C", all}});
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(reopened, 1);
  for (const auto& o : outcomes) {
    ASSERT_TRUE(o.opened.ok()) << o.opened.error();
    ASSERT_TRUE(o.uids.ok()) << o.uids.error();
  }
  EXPECT_EQ(*outcomes[0].uids, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(*outcomes[1].uids, (std::vector<std::uint32_t>{5}));
  EXPECT_TRUE(outcomes[2].uids->empty());
  second.wait_done();
  const auto asked_again = second.received();
  EXPECT_EQ(std::vector<std::string>(asked_again.begin() + 1, asked_again.end()),
            (std::vector<std::string>{"A2 EXAMINE \"B\"", "A3 UID SEARCH ALL",
                                                         "A4 EXAMINE \"C\"", "A5 UID SEARCH ALL"}));
}

// A folder's EXAMINE goes out with the sizes and the first message; its
// UIDVALIDITY is known by the time that message is handed on, and a refusal
// fails the fetch naming the folder, with nothing handed on.
TEST(PipelinedSource, TheFoldersExamineGoesWithItsFirstFetch) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "opened");
    const std::string opened = refused ? "A2 NO [NONEXISTENT] Mailbox doesn't exist: A\r\n"
                                       : "* OK [UIDVALIDITY 9] ok\r\nA2 OK [READ-ONLY] examined\r\n";
    const std::string rest = refused ? "A3 BAD No mailbox selected\r\nA4 BAD No mailbox selected\r\n"
                                     : size_record(1, 30) + size_record(2, 30) + "A3 OK\r\n" + record(1) +
                                           "A4 OK\r\n";
    std::vector<ScriptStep> script = {send(kGreeting), read_line(), send("A1 OK in\r\n"), read_line(), read_line(), read_line(), send(opened + rest)};
    if (!refused) {
      script.push_back(read_line());
      script.push_back(send(record(2) + "A5 OK\r\n"));
    }
    ScriptedImapServer server(script);
    auto source = make_imap_message_source(signed_in(server));
    ASSERT_TRUE(source->examine("A").ok());
    std::vector<std::uint32_t> taken;
    const std::vector<std::uint32_t> uids{1, 2};
    Status fetched = source->fetch_messages(uids, MessageFetch{kItems},
                                            [&](std::uint32_t uid, std::optional<SourceMessage> m) -> Status {
                                              EXPECT_EQ(source->uid_validity(), std::optional<std::uint32_t>(9));
                                              EXPECT_TRUE(m.has_value());
                                              taken.push_back(uid);
                                              return {};
                                            });
    server.wait_done();
    const auto got = server.received();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 4),
              (std::vector<std::string>{"A2 EXAMINE \"A\"", "A3 UID FETCH 1:2 (RFC822.SIZE)",
                                        std::string("A4 UID FETCH 1 ") + kItems}));
    if (refused) {
      ASSERT_FALSE(fetched.ok());
      EXPECT_EQ(fetched.error(), "Could not open folder A: No Response: Mailbox doesn't exist: A");
      EXPECT_TRUE(taken.empty());
      continue;
    }
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(taken, uids);
  }
}

// Two folders of two messages each. The walk names B before it fetches A,
// and B's EXAMINE, sizes and first message go out right behind A's last
// UID FETCH: the server reads all of them before it answers that fetch.
// A's answers are read first; B's are taken up when the walk gets there:
// B opened (its next batch goes out once its sizes are in), a refusal of
// B's EXAMINE (the same failure as without the hint), a connection lost
// with B's commands sent and not read (B is examined and fetched again on
// the new one, each message handed on once), or a stop while B's commands
// are on their way (nothing of B handed on, nothing more sent, no LOGOUT).
TEST(PipelinedSource, TheNextFoldersOpeningGoesOutBehindTheLastFetch) {
  enum class Then { Opened, Refused, Dropped, Stopped };
  for (const Then then : {Then::Opened, Then::Refused, Then::Dropped, Then::Stopped}) {
    SCOPED_TRACE(static_cast<int>(then));
    const std::string sizes = size_record(1, 30) + size_record(2, 30);
    std::vector<ScriptStep> script = {
        send(kGreeting), read_line(), send("A1 OK in\r\n"),
        read_line(), read_line(), read_line(), read_line(),
        send("* OK [UIDVALIDITY 7] ok\r\nA2 OK [READ-ONLY] examined\r\n* SEARCH 1 2\r\nA3 OK\r\n"
             "* OK [UIDVALIDITY 8] ok\r\nA4 OK [READ-ONLY] examined\r\n* SEARCH 1 2\r\nA5 OK\r\n"),
        read_line(), read_line(), read_line(),
        send("* OK [UIDVALIDITY 7] ok\r\nA6 OK [READ-ONLY] examined\r\n" + sizes + "A7 OK\r\n" + record(1) +
             "A8 OK\r\n"),
        read_line(), read_line(), read_line(), read_line(),
        send(record(2) + "A9 OK\r\n"),
    };
    const auto add = [](std::vector<ScriptStep>& to, std::vector<ScriptStep> steps) {
      to.insert(to.end(), steps.begin(), steps.end());
    };
    const std::string b_opened =
        "* OK [UIDVALIDITY 8] ok\r\nA10 OK [READ-ONLY] examined\r\n" + sizes + "A11 OK\r\n" + record(1) + "A12 OK\r\n";
    if (then == Then::Opened) {
      add(script, {send(b_opened), read_line(), send(record(2) + "A13 OK\r\n"), read_line(),
                   send("* BYE bye\r\nA14 OK\r\n"), close_connection()});
    } else if (then == Then::Refused) {
      add(script, {send("A10 NO [NONEXISTENT] Mailbox doesn't exist: B\r\nA11 BAD No mailbox selected\r\n"
                        "A12 BAD No mailbox selected\r\n")});
    } else if (then == Then::Dropped) {
      add(script, {close_connection()});
    } else {
      add(script, {send(b_opened), read_line()});
    }
    ScriptedImapServer server(script);
    ScriptedImapServer again({
        send(kGreeting), read_line(), send("A1 OK in\r\n"),
        read_line(), read_line(), read_line(),
        send("* OK [UIDVALIDITY 8] ok\r\nA2 OK [READ-ONLY] examined\r\n" + sizes + "A3 OK\r\n" + record(1) +
             "A4 OK\r\n"),
        read_line(), send(record(2) + "A5 OK\r\n"), read_line(), send("* BYE bye\r\nA6 OK\r\n"), close_connection(),
    });
    MigrationManager run_control;
    auto source = reconnecting_to(server, again, run_control);
    struct StoppingSink : RecordingSink {
      MigrationManager* run_control = nullptr;
      Status take_message(const std::string& folder, std::uint32_t uid, SourceMessage message) override {
        Status s = RecordingSink::take_message(folder, uid, std::move(message));
        if (run_control) run_control->stop();
        return s;
      }
    } sink;
    if (then == Then::Stopped) sink.run_control = &run_control;
    const records::FilterSettings filters;
    WalkRequest request{{"A", "B"}, filters, std::nullopt, run_control, "", 1, MessageFetch{kItems}, {}, ""};
    Status walked = walk_source(*source, request, sink);
    source.reset();  // a stopped run drops its connection
    server.wait_done();
    const auto got = server.received();
    ASSERT_GE(got.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 8, got.begin() + 12),
              (std::vector<std::string>{std::string("A9 UID FETCH 2 ") + kItems, "A10 EXAMINE \"B\"",
                                        "A11 UID FETCH 1:2 (RFC822.SIZE)", std::string("A12 UID FETCH 1 ") + kItems}));
    if (then == Then::Refused) {
      ASSERT_FALSE(walked.ok());
      EXPECT_EQ(walked.error(), "Could not open folder B: No Response: Mailbox doesn't exist: B");
      EXPECT_EQ(sink.taken, (std::vector<std::string>{"A:1", "A:2"}));
      continue;
    }
    ASSERT_TRUE(walked.ok()) << walked.error();
    if (then == Then::Stopped) {
      EXPECT_EQ(sink.taken, std::vector<std::string>{"A:1"});
      EXPECT_EQ(got.size(), 12u);
      continue;
    }
    EXPECT_EQ(sink.taken, (std::vector<std::string>{"A:1", "A:2", "B:1", "B:2"}));
    if (then == Then::Opened) {
      EXPECT_EQ(std::vector<std::string>(got.begin() + 12, got.end()),
                (std::vector<std::string>{std::string("A13 UID FETCH 2 ") + kItems, "A14 LOGOUT"}));
      continue;
    }
    again.wait_done();
    const auto asked_again = again.received();
    EXPECT_EQ(std::vector<std::string>(asked_again.begin() + 1, asked_again.end()),
              (std::vector<std::string>{"A2 EXAMINE \"B\"", "A3 UID FETCH 1:2 (RFC822.SIZE)",
                                        std::string("A4 UID FETCH 1 ") + kItems,
                                        std::string("A5 UID FETCH 2 ") + kItems, "A6 LOGOUT"}));
  }
}

// A window of 1000 bytes, 500 to a command: the small messages go together
// while they fit, the large one (5000 bytes) only once nothing else is
// asked for, held, or in the taker's hands (the message taken last counts
// until the next is asked for or the taker releases it), and the ones after
// it likewise.
TEST(PipelinedSource, TheWindowHoldsBytesAndALargeMessageComesAlone) {
  std::string sizes;
  for (std::uint32_t u = 1; u <= 5; ++u) sizes += size_record(u, body(u).size());
  ScriptedImapServer server({
      send(kGreeting),
      read_line(), read_line(), send(sizes + "A1 OK\r\n" + record(1) + "A2 OK\r\n"),
      read_line(), send(record(2) + "A3 OK\r\n"),
      read_line(), send(record(3) + "A4 OK\r\n"),
      read_line(), send(record(4) + record(5) + "A5 OK\r\n"),
  });
  auto client = client_on(server);
  corvane::runs::UidSizes known;
  FetchBounds bounds;
  bounds.batch_bytes = 500;
  bounds.window_bytes = 1000;
  FetchStream stream(*client, {1, 2, 3, 4, 5}, known, kItems, bounds);
  const auto settled_at = [&](std::size_t lines) {
    wait_for_lines(server, lines);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.received().size(), lines);
  };
  auto m = stream.take(1);
  ASSERT_TRUE(m.ok() && m->has_value());
  settled_at(3);  // 2 asked for (held now); 3 does not fit beside it
  m = stream.take(2);
  ASSERT_TRUE(m.ok() && m->has_value());
  settled_at(3);  // 3 waits while 2 is in the taker's hands
  m = stream.take(3);
  ASSERT_TRUE(m.ok() && m->has_value());
  EXPECT_EQ((*m)->bytes, body(3));
  settled_at(4);  // 3 went alone; 4 and 5 wait while 3 is in the taker's hands
  stream.release_taken();
  settled_at(5);  // the taker made room for 3 elsewhere: 4 and 5 together
  for (std::uint32_t u : {4u, 5u}) {
    m = stream.take(u);
    ASSERT_TRUE(m.ok() && m->has_value()) << u;
    EXPECT_EQ((*m)->bytes, body(u));
  }
  EXPECT_TRUE(stream.finish().empty());
  server.wait_done();
  EXPECT_EQ(server.received(), (std::vector<std::string>{
                                   "A1 UID FETCH 1:5 (RFC822.SIZE)", std::string("A2 UID FETCH 1 ") + kItems,
                                   std::string("A3 UID FETCH 2 ") + kItems, std::string("A4 UID FETCH 3 ") + kItems,
                                   std::string("A5 UID FETCH 4:5 ") + kItems}));
}

// The source's folder layout goes out with the first pass: NAMESPACE
// before the EXAMINEs, and the layout is answered from it with nothing more
// asked. A refused NAMESPACE, or a server that does not offer it, is asked
// LIST "" "" when the layout is wanted, as before, with the same layout.
TEST(PipelinedSource, TheFolderLayoutTravelsWithTheFirstPass) {
  struct Case {
    const char* what;
    std::string capabilities;
    std::vector<std::string> first_pass;
    std::string answers;
    std::vector<std::string> asked_after;
    std::string answered_after;
    session::FolderLayout layout;
  };
  const std::string folder = "* OK [UIDVALIDITY 7] ok\r\nA3 OK [READ-ONLY] examined\r\n* SEARCH 1 2\r\nA4 OK\r\n";
  const std::vector<Case> cases = {
      {"answered", "IMAP4rev1 LITERAL+ NAMESPACE", {"A2 NAMESPACE", "A3 EXAMINE \"A\"", "A4 UID SEARCH ALL"},
       "* NAMESPACE ((\"INBOX.\" \".\")) NIL NIL\r\nA2 OK done\r\n" + folder, {}, "", {"INBOX.", '.'}},
      {"refused", "IMAP4rev1 LITERAL+ NAMESPACE", {"A2 NAMESPACE", "A3 EXAMINE \"A\"", "A4 UID SEARCH ALL"},
       "A2 BAD not now\r\n" + folder, {"A5 LIST \"\" \"\""}, "* LIST (\\Noselect) \".\" \"\"\r\nA5 OK\r\n",
       {"", '.'}},
      {"not offered", "IMAP4rev1 LITERAL+", {"A2 EXAMINE \"A\"", "A3 UID SEARCH ALL"},
       "* OK [UIDVALIDITY 7] ok\r\nA2 OK [READ-ONLY] examined\r\n* SEARCH 1 2\r\nA3 OK\r\n", {"A4 LIST \"\" \"\""},
       "* LIST (\\Noselect) \".\" \"\"\r\nA4 OK\r\n", {"", '.'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ScriptStep> script = {send("* OK [CAPABILITY " + c.capabilities + "] ready\r\n"), read_line(),
                                      send("A1 OK in\r\n")};
    for (std::size_t i = 0; i < c.first_pass.size(); ++i) script.push_back(read_line());
    script.push_back(send(c.answers));
    for (std::size_t i = 0; i < c.asked_after.size(); ++i) script.push_back(read_line());
    if (!c.answered_after.empty()) script.push_back(send(c.answered_after));
    script.push_back(read_line());  // nothing more until the connection ends
    ScriptedImapServer server(script);
    auto source = make_imap_message_source(signed_in(server));
    auto outcomes = source->examine_and_search({{"A", imap::SearchCriteria("ALL")}});
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].uids.ok()) << outcomes[0].uids.error();
    EXPECT_EQ(*outcomes[0].uids, (std::vector<std::uint32_t>{1, 2}));
    auto layout = source->folder_layout();
    source.reset();
    server.wait_done();
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(*layout, c.layout);
    std::vector<std::string> expected = c.first_pass;
    expected.insert(expected.end(), c.asked_after.begin(), c.asked_after.end());
    EXPECT_EQ(sent_after_login(server), expected);
  }
}

// An export of three folders: each folder's EXAMINE and sizes go out
// right behind the last UID FETCH of the folder before (the server reads
// them before it answers that fetch), and its messages follow once the
// walk gets there. A connection lost with B's opening sent and not read:
// B is examined and fetched on the new connection, C after it, each
// message handed on once.
TEST(PipelinedSource, TheExportSendsEachFoldersOpeningBehindTheFolderBefore) {
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "dropped" : "flowing");
    std::string first_pass;
    for (std::uint32_t f = 0; f < 3; ++f) {
      first_pass += examined("A" + std::to_string(2 + 2 * f), 7 + f) + "* SEARCH 1 2\r\nA" + std::to_string(3 + 2 * f) +
                    " OK\r\n";
    }
    std::vector<ScriptStep> script = {
        send(kGreeting), read_line(), send("A1 OK in\r\n"),
        read_line(), read_line(), read_line(), read_line(), read_line(), read_line(), send(first_pass),
        read_line(), read_line(), send(examined("A8", 7) + kTwoSizes + "A9 OK\r\n"),
        read_line(), read_line(), read_line(), send(kTwoRecords + "A10 OK\r\n"),
    };
    const std::vector<ScriptStep> flowing = {
        send(examined("A11", 8) + kTwoSizes + "A12 OK\r\n"),
        read_line(), read_line(), read_line(),
        send(kTwoRecords + "A13 OK\r\n" + examined("A14", 9) + kTwoSizes + "A15 OK\r\n"),
        read_line(), send(kTwoRecords + "A16 OK\r\n"),
        read_line(), send("* BYE bye\r\nA17 OK\r\n"), close_connection(),
    };
    if (dropped) {
      script.push_back(close_connection());
    } else {
      script.insert(script.end(), flowing.begin(), flowing.end());
    }
    ScriptedImapServer server(script);
    ScriptedImapServer again({
        send(kGreeting), read_line(), send("A1 OK in\r\n"),
        read_line(), read_line(), send(examined("A2", 8) + kTwoSizes + "A3 OK\r\n"),
        read_line(), send(kTwoRecords + "A4 OK\r\n"),
        read_line(), read_line(), send(examined("A5", 9) + kTwoSizes + "A6 OK\r\n"),
        read_line(), send(kTwoRecords + "A7 OK\r\n"),
        read_line(), send("* BYE bye\r\nA8 OK\r\n"), close_connection(),
    });
    const MigrationManager run_control;
    auto source = reconnecting_to(server, again, run_control);
    RecordingSink sink;
    const records::FilterSettings filters;
    WalkRequest request{{"A", "B", "C"}, filters, std::nullopt, run_control, "", 1, kInConnection, {}, ""};
    Status walked = walk_source(*source, request, sink);
    ASSERT_TRUE(walked.ok()) << walked.error();
    EXPECT_EQ(sink.taken, (std::vector<std::string>{"A:1", "A:2", "B:1", "B:2", "C:1", "C:2"}));
    server.wait_done();
    const auto got = sent_after_login(server);
    const std::string fetch = std::string(" UID FETCH 1:2 ") + kItems;
    std::vector<std::string> expected = {"A8 EXAMINE \"A\"", "A9 UID FETCH 1:2 (RFC822.SIZE)", "A10" + fetch,
                                         "A11 EXAMINE \"B\"", "A12 UID FETCH 1:2 (RFC822.SIZE)"};
    if (!dropped) {
      for (const std::string& line : {"A13" + fetch, std::string("A14 EXAMINE \"C\""),
                                      std::string("A15 UID FETCH 1:2 (RFC822.SIZE)"), "A16" + fetch,
                                      std::string("A17 LOGOUT")})
        expected.push_back(line);
    }
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 6, got.end()), expected);
    if (!dropped) continue;
    again.wait_done();
    EXPECT_EQ(sent_after_login(again),
              (std::vector<std::string>{"A2 EXAMINE \"B\"", "A3 UID FETCH 1:2 (RFC822.SIZE)", "A4" + fetch,
                                        "A5 EXAMINE \"C\"", "A6 UID FETCH 1:2 (RFC822.SIZE)", "A7" + fetch,
                                        "A8 LOGOUT"}));
  }
}

// A is renewed at the second pass's EXAMINE (UIDVALIDITY 8, the first
// pass's 7), as Courier renews a folder at every read-only EXAMINE: its
// sizes answer, read with that EXAMINE, carries nothing of the old UIDs, no
// body is asked for by them, and A is searched again on the same
// connection; its new UIDs' messages go on, and B's opening still goes out
// behind A's last fetch.
TEST(PipelinedSource, AFolderRenewedAtItsSecondExamineIsSearchedAgainBeforeAnyBodyIsAskedFor) {
  const std::string sizes = size_record(11, 30) + size_record(12, 30);
  ScriptedImapServer server({
      send(kGreeting), read_line(), send("A1 OK in\r\n"),
      read_line(), read_line(), read_line(), read_line(),
      send(examined("A2", 7) + "* SEARCH 1 2\r\nA3 OK\r\n" + examined("A4", 9) + "* SEARCH 1 2\r\nA5 OK\r\n"),
      read_line(), read_line(), send(examined("A6", 8) + "A7 OK\r\n"),
      read_line(), send("* SEARCH 11 12\r\nA8 OK\r\n"),
      read_line(), send(sizes + "A9 OK\r\n"),
      read_line(), read_line(), read_line(),
      send(record(11) + record(12) + "A10 OK\r\n" + examined("A11", 9) + kTwoSizes + "A12 OK\r\n"),
      read_line(), send(kTwoRecords + "A13 OK\r\n"),
      read_line(), send("* BYE bye\r\nA14 OK\r\n"), close_connection(),
  });
  auto source = make_imap_message_source(signed_in(server));
  const records::FilterSettings filters;
  const MigrationManager run_control;
  WalkRequest request{{"A", "B"}, filters, std::nullopt, run_control, "", 1, kInConnection, {}, ""};
  RecordingSink sink;
  Status walked = walk_source(*source, request, sink);
  ASSERT_TRUE(walked.ok()) << walked.error();
  EXPECT_EQ(sink.taken, (std::vector<std::string>{"A:11", "A:12", "B:1", "B:2"}));
  server.wait_done();
  const std::string items = std::string(" ") + kItems;
  EXPECT_EQ(sent_after_login(server),
            (std::vector<std::string>{"A2 EXAMINE \"A\"", "A3 UID SEARCH ALL", "A4 EXAMINE \"B\"",
                                      "A5 UID SEARCH ALL", "A6 EXAMINE \"A\"", "A7 UID FETCH 1:2 (RFC822.SIZE)",
                                      "A8 UID SEARCH ALL", "A9 UID FETCH 11:12 (RFC822.SIZE)",
                                      "A10 UID FETCH 11:12" + items, "A11 EXAMINE \"B\"",
                                      "A12 UID FETCH 1:2 (RFC822.SIZE)", "A13 UID FETCH 1:2" + items, "A14 LOGOUT"}));
}

// Between two good folders, B's EXAMINE, sent behind A's last fetch, is
// refused: B's fetch fails as it would have without the hint, nothing of
// B is handed on, and C is examined and fetched as if nothing had been
// sent ahead.
TEST(PipelinedSource, ARefusedFolderSentAheadFailsItsOwnFetchAndTheNextGoesOn) {
  ScriptedImapServer server({
      send(kGreeting), read_line(), send("A1 OK in\r\n"),
      read_line(), read_line(), send(examined("A2", 7) + kTwoSizes + "A3 OK\r\n"),
      read_line(), read_line(), read_line(),
      send(kTwoRecords + "A4 OK\r\nA5 NO [NONEXISTENT] Mailbox doesn't exist: B\r\nA6 BAD No mailbox selected\r\n"),
      read_line(), read_line(), send(examined("A7", 9) + kTwoSizes + "A8 OK\r\n"),
      read_line(), send(kTwoRecords + "A9 OK\r\n"),
      read_line(),
  });
  auto source = make_imap_message_source(signed_in(server));
  const std::vector<std::uint32_t> uids{1, 2};
  std::vector<std::string> taken;
  const auto taker = [&](const std::string& folder) { return taking_into(taken, folder); };
  ASSERT_TRUE(source->examine("A").ok());
  source->expect_folder("B", uids, kInConnection);
  Status a = source->fetch_messages(uids, kInConnection, taker("A"));
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(source->examine("B").ok());
  source->expect_folder("C", uids, kInConnection);
  Status b = source->fetch_messages(uids, kInConnection, taker("B"));
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "Could not open folder B: No Response: Mailbox doesn't exist: B");
  ASSERT_TRUE(source->examine("C").ok());
  Status c = source->fetch_messages(uids, kInConnection, taker("C"));
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(source->uid_validity(), std::optional<std::uint32_t>(9));
  EXPECT_EQ(taken, (std::vector<std::string>{"A:1", "A:2", "C:1", "C:2"}));
  source.reset();
  server.wait_done();
  const std::string fetch = std::string(" UID FETCH 1:2 ") + kItems;
  EXPECT_EQ(sent_after_login(server),
            (std::vector<std::string>{"A2 EXAMINE \"A\"", "A3 UID FETCH 1:2 (RFC822.SIZE)", "A4" + fetch,
                                      "A5 EXAMINE \"B\"", "A6 UID FETCH 1:2 (RFC822.SIZE)", "A7 EXAMINE \"C\"",
                                      "A8 UID FETCH 1:2 (RFC822.SIZE)", "A9" + fetch}));
}

// B is named and its opening sent behind A's last fetch (for messages held
// ahead its first message too, and its stream reads on), but the caller
// then logs out, or examines C instead: what was sent for B is read and
// dropped, the LOGOUT is answered, and C's messages are C's own.
TEST(PipelinedSource, AHintedFolderThatIsNotFetchedIsReadAndDropped) {
  for (const bool held : {true, false}) {
    for (const bool then_logout : {true, false}) {
      SCOPED_TRACE(std::string(held ? "held" : "in the connection") + (then_logout ? ", logout" : ", folder C"));
      const std::string fetch_one = std::string(" UID FETCH 1 ") + kItems;
      const std::string fetch_two = std::string(" UID FETCH 2 ") + kItems;
      const std::string fetch_both = std::string(" UID FETCH 1:2 ") + kItems;
      std::vector<ScriptStep> script = {send(kGreeting), read_line(), send("A1 OK in\r\n")};
      std::vector<std::string> expected;
      std::size_t lines_before_then = 0;  // the lines sent once B's stream has read on
      const auto add = [&](std::vector<ScriptStep> steps) { script.insert(script.end(), steps.begin(), steps.end()); };
      std::string next;  // the tag number of the first command after A's and B's
      if (held) {
        add({read_line(), read_line(), read_line(),
             send(examined("A2", 7) + kTwoSizes + "A3 OK\r\n" + record(1) + "A4 OK\r\n"),
             read_line(), read_line(), read_line(), read_line(),
             send(record(2) + "A5 OK\r\n" + examined("A6", 8) + kTwoSizes + "A7 OK\r\n" + stray_record(1) +
                  "A8 OK\r\n"),
             read_line(), send(stray_record(2) + "A9 OK\r\n")});
        expected = {"A2 EXAMINE \"A\"", "A3 UID FETCH 1:2 (RFC822.SIZE)", "A4" + fetch_one, "A5" + fetch_two,
                    "A6 EXAMINE \"B\"", "A7 UID FETCH 1:2 (RFC822.SIZE)", "A8" + fetch_one, "A9" + fetch_two};
        lines_before_then = 9;
        next = "A10";
      } else {
        add({read_line(), read_line(), send(examined("A2", 7) + kTwoSizes + "A3 OK\r\n"),
             read_line(), read_line(), read_line(),
             send(kTwoRecords + "A4 OK\r\n" + examined("A5", 8) + kTwoSizes + "A6 OK\r\n")});
        expected = {"A2 EXAMINE \"A\"", "A3 UID FETCH 1:2 (RFC822.SIZE)", "A4" + fetch_both, "A5 EXAMINE \"B\"",
                    "A6 UID FETCH 1:2 (RFC822.SIZE)"};
        lines_before_then = 6;
        next = "A7";
      }
      const auto tag = [&](int after) { return "A" + std::to_string(std::stoi(next.substr(1)) + after); };
      if (then_logout) {
        add({read_line(), send("* BYE bye\r\n" + next + " OK\r\n"), close_connection()});
        expected.push_back(next + " LOGOUT");
      } else if (held) {
        add({read_line(), read_line(), read_line(),
             send(examined(tag(0), 9) + kTwoSizes + tag(1) + " OK\r\n" + record(1) + tag(2) + " OK\r\n"),
             read_line(), send(record(2) + tag(3) + " OK\r\n"), read_line()});
        for (const std::string& line : {tag(0) + " EXAMINE \"C\"", tag(1) + " UID FETCH 1:2 (RFC822.SIZE)",
                                        tag(2) + fetch_one, tag(3) + fetch_two})
          expected.push_back(line);
      } else {
        add({read_line(), read_line(), send(examined(tag(0), 9) + kTwoSizes + tag(1) + " OK\r\n"),
             read_line(), send(kTwoRecords + tag(2) + " OK\r\n"), read_line()});
        for (const std::string& line :
             {tag(0) + " EXAMINE \"C\"", tag(1) + " UID FETCH 1:2 (RFC822.SIZE)", tag(2) + fetch_both})
          expected.push_back(line);
      }
      ScriptedImapServer server(script);
      auto source = make_imap_message_source(signed_in(server));
      const MessageFetch fetch = held ? MessageFetch{kItems} : kInConnection;
      const std::vector<std::uint32_t> uids{1, 2};
      std::vector<std::string> taken;
      const auto taker = [&](const std::string& folder) { return taking_into(taken, folder); };
      ASSERT_TRUE(source->examine("A").ok());
      source->expect_folder("B", uids, fetch);
      Status a = source->fetch_messages(uids, fetch, taker("A"));
      ASSERT_TRUE(a.ok()) << a.error();
      wait_for_lines(server, lines_before_then);
      std::vector<std::string> wanted = {"A:1", "A:2"};
      if (then_logout) {
        Status out = source->logout();
        EXPECT_TRUE(out.ok()) << out.error();
      } else {
        ASSERT_TRUE(source->examine("C").ok());
        Status c = source->fetch_messages(uids, fetch, taker("C"));
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(source->uid_validity(), std::optional<std::uint32_t>(9));
        wanted.insert(wanted.end(), {"C:1", "C:2"});
      }
      EXPECT_EQ(taken, wanted);
      source.reset();
      server.wait_done();
      EXPECT_EQ(sent_after_login(server), expected);
    }
  }
}

// A's last UID FETCH is refused after B's opening went out behind it: the
// message is fetched again on its own in A, examined again first (the
// server has B open by then), never in B.
TEST(PipelinedSource, AMessageFetchedAgainAfterTheNextFoldersOpeningIsFetchedInItsOwnFolder) {
  ScriptedImapServer server({
      send(kGreeting), read_line(), send("A1 OK in\r\n"),
      read_line(), read_line(), read_line(),
      send(examined("A2", 7) + kTwoSizes + "A3 OK\r\n" + record(1) + "A4 OK\r\n"),
      read_line(), read_line(), read_line(), read_line(),
      send("A5 NO [UNAVAILABLE] try again\r\n" + examined("A6", 8) + kTwoSizes + "A7 OK\r\n" + stray_record(1) +
           "A8 OK\r\n"),
      read_line(), read_line(), send(examined("A9", 7) + record(2) + "A10 OK\r\n"),
      read_line(),
  });
  auto source = make_imap_message_source(signed_in(server));
  const std::vector<std::uint32_t> uids{1, 2};
  std::vector<std::uint32_t> taken;
  ASSERT_TRUE(source->examine("A").ok());
  source->expect_folder("B", uids, MessageFetch{kItems});
  Status fetched = source->fetch_messages(uids, MessageFetch{kItems},
                                          [&](std::uint32_t uid, std::optional<SourceMessage> m) -> Status {
                                            EXPECT_TRUE(m && m->bytes == body(uid)) << uid;
                                            taken.push_back(uid);
                                            return {};
                                          });
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(taken, uids);
  EXPECT_EQ(source->uid_validity(), std::optional<std::uint32_t>(7));
  source.reset();
  server.wait_done();
  EXPECT_EQ(sent_after_login(server),
            (std::vector<std::string>{"A2 EXAMINE \"A\"", "A3 UID FETCH 1:2 (RFC822.SIZE)",
                                      std::string("A4 UID FETCH 1 ") + kItems, std::string("A5 UID FETCH 2 ") + kItems,
                                      "A6 EXAMINE \"B\"", "A7 UID FETCH 1:2 (RFC822.SIZE)",
                                      std::string("A8 UID FETCH 1 ") + kItems, "A9 EXAMINE \"A\"",
                                      std::string("A10 UID FETCH 2 ") + kItems}));
}

}  // namespace
}  // namespace corvane::runs
