// run_migration through corvane-cli when a connection drops: a scripted
// target that drops in a MULTIAPPEND group, in a literal, between commands or
// before a completion; a scripted source that drops or trickles in the middle
// of a fetch; a real Dovecot whose session is kicked, or reached through a
// link that is cut every so many bytes. The side that dropped is signed in to
// again and the run finishes, with every message copied once (bytes, flags,
// internal date) and a progress that counts only what the target confirmed;
// a target that never comes back ends the run with its text, and a delta run
// then adds no duplicate.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "answering_imap_server.h"
#include "dovecot_mailbox.h"
#include "link_relay.h"
#include "migration_cli.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::size_t kMessages = 40;

std::string numbered_message(std::size_t i, std::size_t body_bytes = 3000) {
  return "From: Tester <tester@example.com>\r\nSubject: Message " + std::to_string(i) + "\r\nMessage-ID: <drop" +
         std::to_string(i) + "@test>\r\n\r\n" + std::string(body_bytes, static_cast<char>('a' + i % 26)) + "\r\n";
}

const char* kFlags[] = {"", "\\Seen", "\\Flagged \\Seen", "\\Answered"};

std::string date_of(std::size_t i) { return "0" + std::to_string(1 + i % 9) + "-Feb-2024 10:00:00 +0000"; }

struct DroppedConnectionCli : ::testing::Test {
  DovecotServer& dovecot = DovecotServer::instance();
  TempFolder data;
  std::vector<std::string> folders = {"INBOX"};

  std::vector<std::string> command_line(const LoopbackAccount& source, const LoopbackAccount& target,
                                        const std::string& label, const json& settings = json::object()) const {
    return command_line(source, target, label, json::object(), settings);
  }
  std::vector<std::string> command_line(const LoopbackAccount& source, const LoopbackAccount& target,
                                        const std::string& label, const json& filters, json settings) const {
    std::vector<std::string> argv = {std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir",
                                     data.path().string()};
    // Pauses between tries short enough for a test.
    if (!settings.contains("reconnect_first_pause_ms")) settings["reconnect_first_pause_ms"] = 50;
    const fs::path file = data.path() / "settings.json";
    std::ofstream(file) << settings.dump();
    argv.insert(argv.end(), {"--settings", file.string()});
    argv.insert(argv.end(), {"call", "run_migration", migration_args(source, target, folders, label, filters).dump()});
    return argv;
  }
  ChildResult migrate(const LoopbackAccount& source, const LoopbackAccount& target, const std::string& label,
                      const json& settings = json::object(), const json& filters = json::object()) {
    return run_child(command_line(source, target, label, filters, settings), std::chrono::seconds(90));
  }
  LoopbackAccount account(const DovecotUser& user, std::uint16_t port = 0) const {
    return {user.name, user.password, port ? port : dovecot.plain_port()};
  }
};

// The run finished as a run finishes, its progress counting each message
// once, in order, up to the total.
void expect_finished_run(const ChildResult& r, std::size_t total) {
  EXPECT_EQ(r.exit_code, 0) << "out: " << r.out << "\nerr: " << r.err;
  EXPECT_EQ(r.out, "null\n");
  const auto events = progress_events(r.err_lines());
  ASSERT_EQ(events.size(), total) << r.err;
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].current, i + 1) << i;
}

// The scripted target holds each message of the source once, in order,
// with its flags and internal date.
void expect_stored_once(const std::vector<ServedMessage>& stored, const std::vector<StoredCopy>& copies) {
  ASSERT_EQ(stored.size(), copies.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].bytes, copies[i].bytes) << i;
    EXPECT_EQ(stored[i].flags, copies[i].flags) << i;
    EXPECT_EQ(stored[i].internal_date, copies[i].internal_date) << i;
  }
}

TEST_F(DroppedConnectionCli, TargetDroppedAnywhereIsOpenedAgainAndEachMessageIsStoredOnce) {
  auto source = dovecot.add_user("dropsrc");
  std::vector<SeedMessage> seeded;
  for (std::size_t i = 0; i < kMessages; ++i) seeded.push_back({numbered_message(i), kFlags[i % 4], date_of(i)});
  dovecot.seed(source, "INBOX", seeded);
  const auto copies = read_folder(source, "INBOX");

  const std::string groups = "IMAP4rev1 LITERAL+ MULTIAPPEND", singles = "IMAP4rev1 LITERAL+", sync = "IMAP4rev1";
  struct Case {
    std::string name, capabilities;
    DropRule drop;
  };
  const std::vector<Case> cases = {
      {"in a group, closed", groups, {DropPlace::MidGroup, "", 5, DropManner::Close}},
      {"in a group, reset", groups, {DropPlace::MidGroup, "", 5, DropManner::Reset}},
      {"in a group, BYE", groups, {DropPlace::MidGroup, "", 3, DropManner::Bye}},
      {"in a literal in the middle of a group, reset", groups, {DropPlace::MidLiteral, "", 34, DropManner::Reset}},
      {"in a LITERAL+ literal, closed", singles, {DropPlace::MidLiteral, "", 3, DropManner::Close}},
      {"in a synchronising literal, reset", sync, {DropPlace::MidLiteral, "", 1, DropManner::Reset}},
      {"between the SELECT and the first APPEND", groups, {DropPlace::AfterCompletion, "SELECT", 1, DropManner::Close}},
      {"between two groups", groups, {DropPlace::AfterCompletion, "APPEND", 1, DropManner::Reset}},
      {"between pipelined APPENDs", singles, {DropPlace::AfterCompletion, "APPEND", 2, DropManner::Close}},
      {"a group stored, its completion never sent", groups, {DropPlace::BeforeCompletion, "APPEND", 1, DropManner::Reset}},
      {"a single APPEND stored, its completion never sent", singles,
       {DropPlace::BeforeCompletion, "APPEND", 7, DropManner::Close}},
      {"after the sign-in", groups, {DropPlace::AfterCompletion, "LOGIN", 1, DropManner::Bye}},
      {"at the LOGOUT, after every message", groups, {DropPlace::BeforeCompletion, "LOGOUT", 1, DropManner::Reset}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnsweringImapServer target({.capabilities = c.capabilities, .drop = c.drop});
    ChildResult r = migrate(account(source), {"me", "secret", target.port()}, "Backup");
    expect_finished_run(r, kMessages);
    EXPECT_TRUE(target.dropped());
    expect_stored_once(target.folder("Backup"), copies);
    // A drop in the middle of a message must be followed by a reconnect, and
    // the pages hear of it; a drop after the last answer (at the LOGOUT) has
    // nothing left to send and opens nothing again.
    const bool cut_in_a_message = c.drop.place == DropPlace::MidGroup || c.drop.place == DropPlace::MidLiteral;
    if (cut_in_a_message || !reconnect_events(r.err_lines()).empty()) {
      expect_reconnect_told(r.err_lines(), "target");
    }
    if (c.drop.command == "LOGOUT") {
      EXPECT_TRUE(reconnect_events(r.err_lines()).empty());
    }
  }
}

// Two folders, the second's CREATE, SELECT and APPENDs sent behind the
// first's unanswered APPENDs: the target drops in the second's group or
// literal, before its SELECT or CREATE was answered, or with the first's
// group stored and its answer lost. Each message is stored once, in its own
// folder, and the progress names each message's folder, in order.
TEST_F(DroppedConnectionCli, TargetDroppedAtAFolderChangeStoresEachMessageOnceInItsOwnFolder) {
  auto source = dovecot.add_user("changesrc");
  constexpr std::size_t kInbox = 20, kSent = 40;
  std::vector<SeedMessage> inbox, sent;
  for (std::size_t i = 0; i < kInbox; ++i) inbox.push_back({numbered_message(i), kFlags[i % 4], date_of(i)});
  for (std::size_t i = kInbox; i < kInbox + kSent; ++i) sent.push_back({numbered_message(i), kFlags[i % 4], date_of(i)});
  dovecot.seed(source, "INBOX", inbox);
  dovecot.seed(source, "Sent", sent);
  const auto inbox_copies = read_folder(source, "INBOX");
  const auto sent_copies = read_folder(source, "Sent");
  folders = {"INBOX", "Sent"};

  const std::string groups = "IMAP4rev1 LITERAL+ MULTIAPPEND", singles = "IMAP4rev1 LITERAL+";
  struct Case {
    std::string name, capabilities;
    DropRule drop;
  };
  const std::vector<Case> cases = {
      {"in Sent's group after 30 of its messages, reset", groups, {DropPlace::MidGroup, "", 30, DropManner::Reset}},
      {"in the literal of Sent's third message, closed", groups, {DropPlace::MidLiteral, "", kInbox + 3, DropManner::Close}},
      {"Sent's SELECT carried out, its answer never sent", groups,
       {DropPlace::BeforeCompletion, "SELECT", 2, DropManner::Reset}},
      {"Sent's CREATE carried out, its answer never sent", groups,
       {DropPlace::BeforeCompletion, "CREATE", 3, DropManner::Close}},
      {"INBOX's group stored, its answer lost behind Sent's commands", groups,
       {DropPlace::BeforeCompletion, "APPEND", 1, DropManner::Close}},
      {"between INBOX's group and Sent's opening, BYE", groups,
       {DropPlace::AfterCompletion, "APPEND", 1, DropManner::Bye}},
      {"a single APPEND of Sent stored, its completion never sent", singles,
       {DropPlace::BeforeCompletion, "APPEND", kInbox + 2, DropManner::Close}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnsweringImapServer target({.capabilities = c.capabilities, .drop = c.drop});
    ChildResult r = migrate(account(source), {"me", "secret", target.port()}, "Backup", json::object(),
                            json{{"maintainFolderTree", true}});
    expect_finished_run(r, kInbox + kSent);
    const auto events = progress_events(r.err_lines());
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].folder, i < kInbox ? "INBOX" : "Sent") << i;
    EXPECT_TRUE(target.dropped());
    expect_stored_once(target.folder("Backup/INBOX"), inbox_copies);
    expect_stored_once(target.folder("Backup/Sent"), sent_copies);
  }
}

// 700 messages, all in flight at once (four groups, or the singles'
// window): the target drops deep in the window, before the folder's
// opening was answered, or with groups stored behind one whose answer was
// lost. Each message is still stored once.
TEST_F(DroppedConnectionCli, TargetDroppedDeepInABigWindowStoresEachMessageOnce) {
  auto source = dovecot.add_user("windowsrc");
  constexpr std::size_t kWindow = 700;
  std::vector<SeedMessage> seeded;
  for (std::size_t i = 0; i < kWindow; ++i) seeded.push_back({numbered_message(i), kFlags[i % 4], date_of(i)});
  dovecot.seed(source, "INBOX", seeded);
  const auto copies = read_folder(source, "INBOX");

  const std::string groups = "IMAP4rev1 LITERAL+ MULTIAPPEND", singles = "IMAP4rev1 LITERAL+";
  struct Case {
    std::string name, capabilities;
    DropRule drop;
  };
  const std::vector<Case> cases = {
      {"in the third group, reset", groups, {DropPlace::MidLiteral, "", 450, DropManner::Reset}},
      {"in a group after 150 of its messages, BYE", groups, {DropPlace::MidGroup, "", 150, DropManner::Bye}},
      {"the second group stored, its completion never sent", groups,
       {DropPlace::BeforeCompletion, "APPEND", 2, DropManner::Close}},
      {"between the first group and those behind it", groups,
       {DropPlace::AfterCompletion, "APPEND", 1, DropManner::Reset}},
      {"the SELECT carried out, its answer never sent", groups,
       {DropPlace::BeforeCompletion, "SELECT", 1, DropManner::Reset}},
      {"the folder's CREATE carried out, its answer never sent", groups,
       {DropPlace::BeforeCompletion, "CREATE", 2, DropManner::Close}},
      {"a single APPEND deep in the window stored, its completion never sent", singles,
       {DropPlace::BeforeCompletion, "APPEND", 150, DropManner::Close}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnsweringImapServer target({.capabilities = c.capabilities, .drop = c.drop});
    ChildResult r = migrate(account(source), {"me", "secret", target.port()}, "Backup");
    expect_finished_run(r, kWindow);
    EXPECT_TRUE(target.dropped());
    expect_stored_once(target.folder("Backup"), copies);
  }
}

// A target that takes 1.5 s over each group (longer than its count is
// watched to hold still) drops once it has read the third, and stores that
// group 1.5 s after the drop, as a server goes on with what it had read.
// The run gives it the time its pace says those messages take, finds the
// group stored, and sends only the rest.
TEST_F(DroppedConnectionCli, AGroupTheTargetStoresLateAfterTheDropIsStoredOnce) {
  auto source = dovecot.add_user("latesrc");
  constexpr std::size_t kLate = 700;
  std::vector<SeedMessage> seeded;
  for (std::size_t i = 0; i < kLate; ++i) seeded.push_back({numbered_message(i, 300), kFlags[i % 4], date_of(i)});
  dovecot.seed(source, "INBOX", seeded);
  const auto copies = read_folder(source, "INBOX");
  AnsweringOptions slow;
  slow.drop = {DropPlace::BeforeCompletion, "APPEND", 3, DropManner::Close};
  slow.group_commit = std::chrono::milliseconds(1500);
  AnsweringImapServer target(slow);
  ChildResult r = migrate(account(source), {"me", "secret", target.port()}, "Backup");
  expect_finished_run(r, kLate);
  EXPECT_TRUE(target.dropped());
  expect_stored_once(target.folder("Backup"), copies);
}

TEST_F(DroppedConnectionCli, SourceDroppedInTheMiddleOfAFetchIsOpenedAgainAndTheRunFinishes) {
  auto target = dovecot.add_user("droptgt");
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (std::size_t i = 0; i < kMessages; ++i) folders["INBOX"].push_back({numbered_message(i), {"\\Seen"}, date_of(i)});
  struct Case {
    std::string name;
    DropRule drop;
  };
  const std::vector<Case> cases = {
      {"in a body, closed", {DropPlace::MidFetch, "", 5, DropManner::Close}},
      {"in a body fetched ahead, reset", {DropPlace::MidFetch, "", 20, DropManner::Reset}},
      {"in the last body, BYE", {DropPlace::MidFetch, "", kMessages, DropManner::Bye}},
      {"between the search and the copy", {DropPlace::AfterCompletion, "UID SEARCH", 1, DropManner::Close}},
      {"after the folder is opened for the copy", {DropPlace::AfterCompletion, "EXAMINE", 2, DropManner::Reset}},
      {"between two fetches", {DropPlace::AfterCompletion, "UID FETCH", 2, DropManner::Close}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    AnsweringImapServer source({.capabilities = "IMAP4rev1 LITERAL+", .folders = folders, .drop = cases[i].drop});
    const std::string label = "Case" + std::to_string(i);
    ChildResult r = migrate({"me", "secret", source.port()}, account(target), label);
    expect_finished_run(r, kMessages);
    EXPECT_TRUE(source.dropped());
    expect_reconnect_told(r.err_lines(), "source");
    const auto copied = read_folder(target, label);
    ASSERT_EQ(copied.size(), kMessages);
    for (std::size_t k = 0; k < copied.size(); ++k) EXPECT_EQ(copied[k].bytes, folders["INBOX"][k].bytes) << k;
  }
}

// A source that sends a byte now and then keeps every read within its bound;
// the answer breaks the floor in about one stretch of the bound, and the
// source is signed in to again like one that dropped.
TEST_F(DroppedConnectionCli, SourceThatTricklesIsLeftWithinTheBoundAndTheRunGoesOn) {
  auto target = dovecot.add_user("trickletgt");
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (std::size_t i = 0; i < 6; ++i) folders["INBOX"].push_back({numbered_message(i), {}, date_of(i)});
  DropRule trickle{DropPlace::MidFetch, "", 3, DropManner::Trickle, std::chrono::milliseconds(300)};
  AnsweringImapServer source({.capabilities = "IMAP4rev1 LITERAL+", .folders = folders, .drop = trickle});
  const auto started = std::chrono::steady_clock::now();
  ChildResult r = migrate({"me", "secret", source.port()}, account(target), "Trickle", {{"imap_io_timeout_ms", 1500}});
  const auto took = std::chrono::steady_clock::now() - started;
  expect_finished_run(r, 6);
  EXPECT_NE(r.err.find("The server sent fewer than 1024 bytes of an answer in 1.5 seconds"), std::string::npos);
  EXPECT_EQ(read_folder(target, "Trickle").size(), 6u);
  // Without the floor the trickle (3000 bytes left, one each 300 ms) would
  // hold the run for a quarter of an hour.
  EXPECT_LT(took, std::chrono::seconds(45));
}

// A real Dovecot ends the session of a kicked user with BYE in the middle of
// the run: on the target while groups are in flight, on the source while
// bodies are fetched ahead. The link relay's round trip keeps the run long
// enough for the kick to land in it; the run signs in again and finishes.
TEST_F(DroppedConnectionCli, KickedDovecotSessionIsOpenedAgainAndTheRunFinishes) {
  auto users = dovecot.add_users({"kicksrc", "kicktgt1", "kicktgt2"});
  std::vector<SeedMessage> seeded;
  // More than the target's window (6 MiB), so the source is still at work
  // when the first message is confirmed: its LOGOUT goes out only once the
  // last message is handed on.
  for (std::size_t i = 0; i < 600; ++i) seeded.push_back({numbered_message(i, 20000), kFlags[i % 4], date_of(i)});
  dovecot.seed(users[0], "INBOX", seeded);
  const auto copies = read_folder(users[0], "INBOX");
  LinkOptions slow;
  slow.upstream_port = dovecot.plain_port();
  slow.round_trip = std::chrono::milliseconds(100);
  LinkRelay link(slow);
  struct Case {
    std::string name;
    const DovecotUser& kicked;
    const DovecotUser& target;
  } cases[] = {{"target", users[1], users[1]}, {"source", users[0], users[2]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess cli(command_line(account(users[0], link.port()), account(c.target, link.port()), "Backup",
                                  json{{"reconnect_first_pause_ms", 200}}),
                     true);
    ASSERT_TRUE(cli.wait_for_err("\"current\":1,", std::chrono::seconds(30))) << cli.err_so_far();
    EXPECT_EQ(dovecot.kick(c.kicked), 1);
    ChildResult r = cli.wait(std::chrono::seconds(90));
    expect_finished_run(r, seeded.size());
    EXPECT_EQ(read_folder(c.target, "Backup"), copies);
  }
}

// 3000 messages through links that are cut every so many bytes, on the
// source side and on the target side: every connection carries only part
// of the run, and the run finishes with each message once.
TEST_F(DroppedConnectionCli, LinksCutEverySoManyBytesStillCopyEachMessageOnce) {
  auto users = dovecot.add_users({"cutsrc", "cuttgt"});
  constexpr std::size_t kMany = 3000;
  std::vector<SeedMessage> seeded;
  for (std::size_t i = 0; i < kMany; ++i) seeded.push_back({numbered_message(i, 200), kFlags[i % 4], date_of(i)});
  dovecot.seed(users[0], "INBOX", seeded);
  const auto copies = read_folder(users[0], "INBOX");
  LinkOptions source_link, target_link;
  source_link.upstream_port = target_link.upstream_port = dovecot.plain_port();
  source_link.cut_every = 300000;
  source_link.cut = LinkCut::Reset;
  target_link.cut_every = 220000;
  LinkRelay to_source(source_link), to_target(target_link);
  ChildResult r = migrate(account(users[0], to_source.port()), account(users[1], to_target.port()), "Backup",
                          json{{"reconnect_first_pause_ms", 100}});
  expect_finished_run(r, kMany);
  EXPECT_GE(to_source.cuts(), 2u);
  EXPECT_GE(to_target.cuts(), 2u);
  const auto stored = read_folder(users[1], "Backup");
  std::string log;  // the run's lines but its progress, to tell how a copy came twice
  for (const auto& line : r.err_lines())
    if (line.find("\"current\"") == std::string::npos) log += line + "\n";
  std::size_t first_off = 0;
  while (first_off < stored.size() && first_off < copies.size() && stored[first_off] == copies[first_off]) ++first_off;
  EXPECT_EQ(stored.size(), copies.size()) << "the first message that differs: " << first_off << "\n" << log;
  EXPECT_TRUE(stored == copies);
}

// A target that goes away for good in the middle of the run: after its
// tries the run ends with the text of the step, the side and how far it got;
// a delta run afterwards takes only what the cut run did not confirm.
TEST_F(DroppedConnectionCli, ATargetThatNeverComesBackEndsTheRunAndADeltaRunAddsNoDuplicate) {
  auto users = dovecot.add_users({"gonesrc", "gonetgt"});
  // Many APPEND windows' worth over a long round trip, so that the run is
  // still under way when the target goes.
  std::vector<SeedMessage> seeded;
  for (std::size_t i = 0; i < 1000; ++i) seeded.push_back({numbered_message(i, 20000), kFlags[i % 4], date_of(i)});
  dovecot.seed(users[0], "INBOX", seeded);
  const auto copies = read_folder(users[0], "INBOX");
  const json delta = {{"deltaMigration", true}, {"targetUser", users[1].name}, {"sourceUser", users[0].name}};
  LinkOptions slow;
  slow.upstream_port = dovecot.plain_port();
  slow.round_trip = std::chrono::milliseconds(200);
  auto link = std::make_unique<LinkRelay>(slow);
  ChildProcess cli(command_line(account(users[0]), account(users[1], link->port()), "Backup", delta,
                                json{{"reconnect_first_pause_ms", 20}}),
                   true);
  ASSERT_TRUE(cli.wait_for_err("\"current\":1,", std::chrono::seconds(30))) << cli.err_so_far();
  link.reset();  // the target's address answers no more
  ChildResult cut = cli.wait(std::chrono::seconds(60));
  EXPECT_EQ(cut.exit_code, 1) << cut.out << cut.err;
  const auto events = progress_events(cut.err_lines());
  ASSERT_FALSE(events.empty());
  const std::string expected_end =
      "; " + std::to_string(events.back().current) + " of " + std::to_string(seeded.size()) + " copied)";
  EXPECT_EQ(cut.out.rfind("Failed to append message to target: ", 0), 0u) << cut.out;
  EXPECT_NE(cut.out.find("(target 127.0.0.1" + expected_end), std::string::npos) << cut.out;
  EXPECT_LT(events.back().current, seeded.size());

  ChildResult again = migrate(account(users[0]), account(users[1]), "Backup", json::object(), delta);
  EXPECT_EQ(again.out, "null\n") << again.err;
  EXPECT_EQ(read_folder(users[1], "Backup"), copies);
}

}  // namespace
}  // namespace corvane::testing
