// run_migration through corvane-cli when a connection drops: a scripted
// target that drops in a MULTIAPPEND group, in a literal, between commands or
// before a completion; a scripted source that drops or trickles in the middle
// of a fetch; a real Dovecot whose session is kicked. Every run ends with an
// error text and no crash, and the progress never counts a message the
// target does not hold.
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

  std::vector<std::string> command_line(const LoopbackAccount& source, const LoopbackAccount& target,
                                        const std::string& label, const json& settings = json::object()) const {
    std::vector<std::string> argv = {std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir",
                                     data.path().string()};
    if (!settings.empty()) {
      const fs::path file = data.path() / "settings.json";
      std::ofstream(file) << settings.dump();
      argv.insert(argv.end(), {"--settings", file.string()});
    }
    argv.insert(argv.end(),
                {"call", "run_migration", migration_args(source, target, {"INBOX"}, label, json::object()).dump()});
    return argv;
  }
  ChildResult migrate(const LoopbackAccount& source, const LoopbackAccount& target, const std::string& label,
                      const json& settings = json::object()) {
    return run_child(command_line(source, target, label, settings), std::chrono::seconds(60));
  }
  LoopbackAccount account(const DovecotUser& user, std::uint16_t port = 0) const {
    return {user.name, user.password, port ? port : dovecot.plain_port()};
  }
};

// The run ended as a run ends (no signal), with an error text that begins
// with `prefix`, and its last progress report counts no more than `stored`.
void expect_failed_run(const ChildResult& r, const std::string& prefix, std::size_t stored) {
  EXPECT_EQ(r.exit_code, 1) << "out: " << r.out << "\nerr: " << r.err;
  EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
  EXPECT_NE(r.out, "\n") << "no text";
  EXPECT_EQ(r.err.find("Migration completed."), std::string::npos);
  const auto events = progress_events(r.err_lines());
  const std::size_t reported = events.empty() ? 0 : events.back().current;
  EXPECT_LE(reported, stored) << r.out;
}

TEST_F(DroppedConnectionCli, TargetDroppedAnywhereEndsTheRunWithItsText) {
  auto source = dovecot.add_user("dropsrc");
  std::vector<SeedMessage> seeded;
  for (std::size_t i = 0; i < kMessages; ++i) seeded.push_back({numbered_message(i), kFlags[i % 4], date_of(i)});
  dovecot.seed(source, "INBOX", seeded);
  std::vector<std::string> bodies;
  for (const auto& m : seeded) bodies.push_back(m.bytes);

  const std::string groups = "IMAP4rev1 LITERAL+ MULTIAPPEND", singles = "IMAP4rev1 LITERAL+", sync = "IMAP4rev1";
  const std::string append_failed = "Failed to append message to target: ";
  struct Case {
    std::string name, capabilities;
    DropRule drop;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"in a group, closed", groups, {DropPlace::MidGroup, "", 5, DropManner::Close}, append_failed},
      {"in a group, reset", groups, {DropPlace::MidGroup, "", 5, DropManner::Reset}, append_failed},
      {"in a group, BYE", groups, {DropPlace::MidGroup, "", 3, DropManner::Bye}, append_failed},
      {"in a literal of the second group, reset", groups, {DropPlace::MidLiteral, "", 34, DropManner::Reset},
       append_failed},
      {"in a LITERAL+ literal, closed", singles, {DropPlace::MidLiteral, "", 3, DropManner::Close}, append_failed},
      {"in a synchronising literal, reset", sync, {DropPlace::MidLiteral, "", 1, DropManner::Reset}, append_failed},
      {"between the SELECT and the first APPEND", groups, {DropPlace::AfterCompletion, "SELECT", 1, DropManner::Close},
       append_failed},
      {"between two groups", groups, {DropPlace::AfterCompletion, "APPEND", 1, DropManner::Reset}, append_failed},
      {"between pipelined APPENDs", singles, {DropPlace::AfterCompletion, "APPEND", 2, DropManner::Close},
       append_failed},
      {"a group stored, its completion never sent", groups,
       {DropPlace::BeforeCompletion, "APPEND", 1, DropManner::Reset}, append_failed},
      // The target's folder layout is read first, before anything is made.
      {"after the sign-in", groups, {DropPlace::AfterCompletion, "LOGIN", 1, DropManner::Bye}, "Bye Response: "},
      {"at the LOGOUT, after every message", groups, {DropPlace::BeforeCompletion, "LOGOUT", 1, DropManner::Reset},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnsweringImapServer target({c.capabilities, {}, c.drop});
    ChildResult r = migrate(account(source), {"me", "secret", target.port()}, "Backup");
    const auto stored = target.folder("Backup");
    expect_failed_run(r, c.prefix, stored.size());
    EXPECT_TRUE(target.dropped());
    // What the target holds are whole copies, each once.
    for (std::size_t i = 0; i < stored.size(); ++i) {
      ASSERT_LT(i, bodies.size());
      EXPECT_EQ(stored[i].bytes, bodies[i]) << i;
      EXPECT_EQ(stored[i].internal_date, seeded[i].internal_date) << i;
    }
  }
}

TEST_F(DroppedConnectionCli, SourceDroppedInTheMiddleOfAFetchEndsTheRunWithItsText) {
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
    AnsweringImapServer source({"IMAP4rev1 LITERAL+", folders, cases[i].drop});
    const std::string label = "Case" + std::to_string(i);
    ChildResult r = migrate({"me", "secret", source.port()}, account(target), label);
    const auto copied = read_folder(target, label);
    expect_failed_run(r, "", copied.size());
    EXPECT_TRUE(source.dropped());
    for (std::size_t k = 0; k < copied.size(); ++k) EXPECT_EQ(copied[k].bytes, folders["INBOX"][k].bytes) << k;
  }
}

// A source that sends a byte now and then keeps every read within its bound;
// the answer breaks the floor, and the run ends with the floor's text in
// about one stretch of the bound.
TEST_F(DroppedConnectionCli, SourceThatTricklesEndsTheRunWithinTheBound) {
  auto target = dovecot.add_user("trickletgt");
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (std::size_t i = 0; i < 6; ++i) folders["INBOX"].push_back({numbered_message(i), {}, date_of(i)});
  DropRule trickle{DropPlace::MidFetch, "", 3, DropManner::Trickle, std::chrono::milliseconds(300)};
  AnsweringImapServer source({"IMAP4rev1 LITERAL+", folders, trickle});
  const auto started = std::chrono::steady_clock::now();
  ChildResult r = migrate({"me", "secret", source.port()}, account(target), "Trickle", {{"imap_io_timeout_ms", 1500}});
  const auto took = std::chrono::steady_clock::now() - started;
  expect_failed_run(r, "The server sent fewer than 1024 bytes of an answer in 1.5 seconds", read_folder(target, "Trickle").size());
  // Without the floor the trickle (3000 bytes left, one each 300 ms) would
  // hold the run for a quarter of an hour.
  EXPECT_LT(took, std::chrono::seconds(45));
}

// A real Dovecot ends the session of a kicked user with BYE in the middle of
// the run: on the target while groups are in flight, on the source while
// bodies are fetched ahead. The link relay's round trip keeps the run long
// enough for the kick to land in it.
TEST_F(DroppedConnectionCli, KickedDovecotSessionEndsTheRunWithItsText) {
  auto users = dovecot.add_users({"kicksrc", "kicktgt1", "kicktgt2"});
  std::vector<SeedMessage> seeded;
  for (std::size_t i = 0; i < 600; ++i) seeded.push_back({numbered_message(i, 6000), kFlags[i % 4], date_of(i)});
  dovecot.seed(users[0], "INBOX", seeded);
  LinkOptions slow;
  slow.upstream_port = dovecot.plain_port();
  slow.round_trip = std::chrono::milliseconds(100);
  LinkRelay link(slow);
  struct Case {
    std::string name;
    const DovecotUser& kicked;
    const DovecotUser& target;
    std::string prefix;
  } cases[] = {{"target", users[1], users[1], "Failed to append message to target: "},
               {"source", users[0], users[2], ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess cli(command_line(account(users[0], link.port()), account(c.target, link.port()), "Backup"), true);
    ASSERT_TRUE(cli.wait_for_err("\"current\":1,", std::chrono::seconds(30))) << cli.err_so_far();
    EXPECT_EQ(dovecot.kick(c.kicked), 1);
    ChildResult r = cli.wait(std::chrono::seconds(60));
    expect_failed_run(r, c.prefix, read_folder(c.target, "Backup").size());
    EXPECT_LT(read_folder(c.target, "Backup").size(), seeded.size());
  }
}

}  // namespace
}  // namespace corvane::testing
