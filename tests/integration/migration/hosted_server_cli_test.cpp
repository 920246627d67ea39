// run_migration through corvane-cli against the private Dovecot made to look
// and act like a hosted server by a proxy: an Exchange-like throttle (every
// n-th command refused with "Server Unavailable. 15", with or without
// [UNAVAILABLE]) on the target or the source; a Gmail-like target (LITERAL-,
// APPENDLIMIT, no LITERAL+ or MULTIAPPEND) and one that refuses a message
// with NO [TOOBIG] without saying its limit. And the resume points a delta
// run goes on from: after a run a refusal ended, after a killed run, and on
// the day of the last sync.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "dovecot_mailbox.h"
#include "hosted_server_proxy.h"
#include "link_relay.h"
#include "migration_cli.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const char* kFlags[] = {"", "\\Seen", "\\Flagged \\Seen", "\\Answered"};

std::string date_of(std::size_t i) {
  return (i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28) + "-Mar-2024 1" + std::to_string(i % 10) +
         ":00:00 +0000";
}

// Now as an IMAP date-time in UTC.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%d-%b-%Y %H:%M:%S +0000", &utc);
  return text;
}

std::string message(const std::string& tag, std::size_t i, std::size_t body_bytes) {
  return "From: Tester <tester@example.com>\r\nTo: someone@example.com\r\nSubject: " + tag + " " +
         std::to_string(i) + "\r\nMessage-ID: <" + tag + std::to_string(i) + "@test>\r\n\r\n" +
         std::string(body_bytes, static_cast<char>('a' + i % 26)) + "\r\n";
}

// Messages of mixed sizes: most below 4 KB, some above.
std::vector<SeedMessage> folder_of(const std::string& tag, std::size_t count, const std::string& date = "") {
  std::vector<SeedMessage> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t body = i % 3 == 0 ? 9000 + 37 * i : 300 + 11 * i;
    out.push_back({message(tag, i, body), kFlags[i % 4], date.empty() ? date_of(i) : date});
  }
  return out;
}

struct HostedServerCli : ::testing::Test {
  DovecotServer& dovecot = DovecotServer::instance();
  TempFolder data;

  std::vector<std::string> command(const DovecotUser& source, std::uint16_t source_port, const DovecotUser& target,
                                   std::uint16_t target_port, const std::vector<std::string>& folders,
                                   const json& filters) {
    const fs::path settings = data.path() / "settings.json";
    std::ofstream(settings) << json{{"reconnect_first_pause_ms", 50}}.dump();
    const LoopbackAccount from{source.name, source.password, source_port};
    const LoopbackAccount to{target.name, target.password, target_port};
    json all = filters;
    all["sourceUser"] = source.name;
    all["targetUser"] = target.name;
    return {std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir", data.path().string(),
            "--settings", settings.string(), "call", "run_migration",
            migration_args(from, to, folders, "Backup", all).dump()};
  }

  ChildResult migrate(const DovecotUser& source, std::uint16_t source_port, const DovecotUser& target,
                      std::uint16_t target_port, const std::vector<std::string>& folders,
                      const json& filters = json{{"maintainFolderTree", true}}) {
    return run_child(command(source, source_port, target, target_port, folders, filters), std::chrono::seconds(120));
  }

  // Each folder's messages in the target exactly once.
  void expect_each_once(const DovecotUser& source, const DovecotUser& target, const std::vector<std::string>& folders,
                        const std::string& context) {
    for (const auto& f : folders) {
      const auto want = read_folder(source, f);
      const auto got = read_folder(target, "Backup/" + f);
      EXPECT_EQ(got.size(), want.size()) << f << ": " << difference(want, got) << context;
      EXPECT_TRUE(sorted(got) == sorted(want)) << f << ": " << difference(want, got);
    }
  }
};

HostedServerOptions in_front_of_dovecot() {
  HostedServerOptions o;
  o.upstream_port = DovecotServer::instance().plain_port();
  return o;
}

// An Exchange-like target refusing every 23rd command for now, with and
// without [UNAVAILABLE]: the run waits, signs in again, and finishes with
// every message once; the progress counts each once.
TEST_F(HostedServerCli, AThrottledTargetIsWaitedOutAndTheRunFinishesExactlyOnce) {
  for (const std::string refusal : {"NO [UNAVAILABLE] Server Unavailable. 15", "NO Server Unavailable. 15"}) {
    SCOPED_TRACE(refusal);
    auto users = dovecot.add_users({"thrsrc", "thrtgt"});
    dovecot.seed(users[0], "INBOX", folder_of("in", 150));
    dovecot.seed(users[0], "Sent", folder_of("se", 90));
    HostedServerOptions o = in_front_of_dovecot();
    o.hide = {"MULTIAPPEND", "CONDSTORE", "ESEARCH"};
    o.refuse_every = 23;
    o.throttled = refusal;
    HostedServerProxy proxy(o);
    ChildResult r = migrate(users[0], dovecot.plain_port(), users[1], proxy.port(), {"INBOX", "Sent"});
    const std::string context = "\nrun's log:\n" + log_of(r);
    EXPECT_EQ(r.out, "null\n") << r.out << context;
    EXPECT_GE(proxy.throttled(), 8u);
    const auto events = progress_events(r.err_lines());
    ASSERT_EQ(events.size(), 240u) << context;
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].current, i + 1);
    expect_each_once(users[0], users[1], {"INBOX", "Sent"}, context);
  }
}

// A throttle that falls on one kind of the target's commands, at its first
// or second command of that kind, among them a folder's opening (its CREATE
// or SELECT, sent ahead of the folder's APPENDs): the command goes again
// after the pause, over one connection and over several, and every message
// arrives once.
TEST_F(HostedServerCli, EachKindOfTargetCommandThrottledIsSentAgain) {
  struct Case {
    std::string command;
    std::size_t nth;    // the first refused
    std::size_t times;  // refusals in all, each nth command
  };
  const std::vector<Case> cases = {{"CREATE", 1, 1}, {"CREATE", 2, 1}, {"CREATE", 2, SIZE_MAX}, {"SELECT", 1, 1},
                                   {"SELECT", 2, SIZE_MAX}, {"APPEND", 1, 1}, {"APPEND", 2, 1}, {"NAMESPACE", 1, 1}};
  for (const auto& [command, nth, times] : cases) {
    for (const bool lanes : {false, true}) {
      SCOPED_TRACE(command + " " + std::to_string(nth) + (times == 1 ? " once" : " again and again") +
                   (lanes ? " over several connections" : " over one"));
      auto users = dovecot.add_users({"thtsrc", "thttgt"});
      const std::vector<std::string> folders = {"INBOX", "Sent", "Archive"};
      for (const std::string& folder : folders) dovecot.seed(users[0], folder, folder_of(folder, 20));
      HostedServerOptions o = in_front_of_dovecot();
      if (lanes) {
        o.hide = {"LITERAL+", "MULTIAPPEND"};
        o.add = {"LITERAL-"};
      }
      o.refuse_every = nth;
      o.refuse_only = command;
      o.most_refusals = times;
      HostedServerProxy proxy(o);
      ChildResult r = migrate(users[0], dovecot.plain_port(), users[1], proxy.port(), folders);
      const std::string context = "\nrun's log:\n" + log_of(r);
      EXPECT_EQ(r.out, "null\n") << r.out << context;
      EXPECT_GE(proxy.throttled(), 1u);
      EXPECT_LE(proxy.throttled(), times);
      expect_each_once(users[0], users[1], folders, context);
    }
  }
}

// A throttle that falls on one kind of the source's commands, among them
// those sent ahead of their answers (the next folder's EXAMINE and sizes,
// the fetches in flight), at its first, second or third command of that
// kind: each is asked again, and every message arrives once.
TEST_F(HostedServerCli, EachKindOfSourceCommandThrottledIsAskedAgain) {
  for (const auto& [command, nth] : std::vector<std::pair<std::string, std::size_t>>{
           {"EXAMINE", 1}, {"EXAMINE", 2}, {"EXAMINE", 5}, {"UID FETCH", 1}, {"UID FETCH", 2}, {"UID FETCH", 5},
           {"UID SEARCH", 1}, {"UID SEARCH", 3}, {"LIST", 1}, {"NAMESPACE", 1}}) {
    // Into a target without LITERAL+ the folders go over several source
    // connections, each throttled on its own commands.
    for (const bool lanes : {false, true}) {
      SCOPED_TRACE(command + " " + std::to_string(nth) + (lanes ? " over several connections" : " over one"));
      auto users = dovecot.add_users({"thksrc", "thktgt"});
      const std::vector<std::string> folders = {"INBOX", "Sent", "Archive"};
      for (const std::string& folder : folders) dovecot.seed(users[0], folder, folder_of(folder, 40));
      HostedServerOptions o = in_front_of_dovecot();
      o.refuse_every = nth;
      o.refuse_only = command;
      o.most_refusals = 1;
      HostedServerProxy proxy(o);
      HostedServerOptions gmail_like = in_front_of_dovecot();
      gmail_like.hide = {"LITERAL+", "MULTIAPPEND"};
      gmail_like.add = {"LITERAL-"};
      HostedServerProxy target(gmail_like);
      ChildResult r =
          migrate(users[0], proxy.port(), users[1], lanes ? target.port() : dovecot.plain_port(), folders);
      const std::string context = "\nrun's log:\n" + log_of(r);
      EXPECT_EQ(r.out, "null\n") << r.out << context;
      EXPECT_EQ(proxy.throttled(), 1u);
      expect_each_once(users[0], users[1], folders, context);
    }
  }
}

// A throttle that does not end: the run gives up after its tries and says
// which side and how far it got.
TEST_F(HostedServerCli, AThrottleThatNeverEndsGivesUpNamingTheSide) {
  auto users = dovecot.add_users({"thrsrc", "thrtgt"});
  dovecot.seed(users[0], "INBOX", folder_of("in", 10));
  HostedServerOptions o = in_front_of_dovecot();
  o.refuse_every = 1;
  o.refuse_only = "UID SEARCH";
  HostedServerProxy proxy(o);
  ChildResult r = migrate(users[0], proxy.port(), users[1], dovecot.plain_port(), {"INBOX"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "No Response: Server Unavailable. 15 (source 127.0.0.1; before the messages were counted)\n")
      << r.err;
}

// A Gmail-like target: literals of 4096 bytes or less go at once ({n+}),
// larger ones wait for the go-ahead; a message above APPENDLIMIT is not sent,
// and the run copies the rest and says which one it passed over and why. A
// delta run afterwards copies nothing again.
TEST_F(HostedServerCli, AGmailLikeTargetTakesSmallLiteralsAtOnceAndAMessageAboveItsLimitIsPassedOver) {
  auto users = dovecot.add_users({"gmsrc", "gmtgt"});
  std::vector<SeedMessage> inbox = folder_of("in", 60);
  inbox[20] = {message("big", 20, 40000), "\\Seen", date_of(20)};
  dovecot.seed(users[0], "INBOX", inbox);
  dovecot.seed(users[0], "Sent", folder_of("se", 30));
  HostedServerOptions o = in_front_of_dovecot();
  o.hide = {"LITERAL+", "MULTIAPPEND"};
  o.add = {"LITERAL-", "APPENDLIMIT=35000"};
  o.append_limit = 35000;
  HostedServerProxy proxy(o);
  const json delta = {{"maintainFolderTree", true}, {"deltaMigration", true}};
  ChildResult r = migrate(users[0], dovecot.plain_port(), users[1], proxy.port(), {"INBOX", "Sent"}, delta);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Migration finished, but 1 of 90 messages was not copied: the message UID 21 in INBOX is " +
                       std::to_string(inbox[20].bytes.size()) + " bytes, larger than the target accepts (35000 bytes)\n")
      << r.out << log_of(r);
  EXPECT_EQ(proxy.too_big(), 0u);  // never sent
  const auto appends = proxy.appends();
  EXPECT_EQ(appends.size(), 89u);
  for (const AppendSeen& a : appends) EXPECT_EQ(a.synchronising, a.size > 4096) << a.size;
  auto expected = read_folder(users[0], "INBOX");
  expected.erase(expected.begin() + 20);
  EXPECT_TRUE(sorted(read_folder(users[1], "Backup/INBOX")) == sorted(expected));
  EXPECT_TRUE(sorted(read_folder(users[1], "Backup/Sent")) == sorted(read_folder(users[0], "Sent")));

  ChildResult again = migrate(users[0], dovecot.plain_port(), users[1], proxy.port(), {"INBOX", "Sent"}, delta);
  EXPECT_EQ(again.out, "null\n") << again.out << log_of(again);
  EXPECT_EQ(read_folder(users[1], "Backup/INBOX").size(), 59u);
  EXPECT_EQ(read_folder(users[1], "Backup/Sent").size(), 30u);
}

// Into a target whose every APPEND waits for the go-ahead (Gmail-like: no
// LITERAL+), the folders go over four connections to each side at once,
// each folder whole over one: every folder arrives in its own order, the
// progress counts each message once in order, also when the target
// throttles the connections now and then.
TEST_F(HostedServerCli, AGmailLikeTargetTakesTheFoldersOverSeveralConnectionsEachInItsOrder) {
  const std::vector<std::string> folders = {"INBOX", "Sent", "Archive", "Lists", "Work"};
  for (const std::size_t refuse_every : {std::size_t{0}, std::size_t{29}}) {
    SCOPED_TRACE(refuse_every);
    auto users = dovecot.add_users({"lnsrc", "lntgt"});
    std::size_t total = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const std::size_t count = 70 - 13 * i;
      dovecot.seed(users[0], folders[i], folder_of(folders[i], count));
      total += count;
    }
    HostedServerOptions o = in_front_of_dovecot();
    o.hide = {"LITERAL+", "MULTIAPPEND"};
    o.add = {"LITERAL-"};
    o.refuse_every = refuse_every;
    HostedServerProxy proxy(o);
    ChildResult r = migrate(users[0], dovecot.plain_port(), users[1], proxy.port(), folders);
    const std::string context = "\nrun's log:\n" + log_of(r);
    EXPECT_EQ(r.out, "null\n") << r.out << context;
    EXPECT_NE(log_of(r).find("go over 4 connections to each side at once"), std::string::npos) << context;
    EXPECT_GE(proxy.connections(), 4u);
    const auto events = progress_events(r.err_lines());
    ASSERT_EQ(events.size(), total) << context;
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].current, i + 1);
    for (const std::string& folder : folders) {
      const auto want = read_folder(users[0], folder);
      const auto got = read_folder(users[1], "Backup/" + folder);
      if (refuse_every == 0) {
        EXPECT_TRUE(got == want) << folder << ": " << difference(want, got);
      } else {
        // A refused APPEND goes again behind those sent after it.
        EXPECT_TRUE(sorted(got) == sorted(want)) << folder << ": " << difference(want, got) << context;
      }
    }
  }
}

// The same Gmail-like target, with a link that cuts every connection after
// 60 KB, closed or reset, in front of the target or of the source, so every
// lane loses that side again and again, mid-literal too: each lane signs in
// again and settles what it had in flight, and every message arrives once.
TEST_F(HostedServerCli, ConnectionsOfAGmailLikeTargetCutAgainAndAgainLoseAndDoubleNothing) {
  const std::vector<std::string> folders = {"INBOX", "Sent", "Archive", "Lists"};
  for (const bool target_side : {true, false}) {
    for (const LinkCut cut : {LinkCut::Close, LinkCut::Reset}) {
      SCOPED_TRACE(std::string(target_side ? "target " : "source ") + (cut == LinkCut::Close ? "close" : "reset"));
      auto users = dovecot.add_users({"lcsrc", "lctgt"});
      for (std::size_t i = 0; i < folders.size(); ++i) {
        dovecot.seed(users[0], folders[i], folder_of(folders[i], 60 - 9 * i));
      }
      HostedServerOptions o = in_front_of_dovecot();
      o.hide = {"LITERAL+", "MULTIAPPEND"};
      o.add = {"LITERAL-"};
      HostedServerProxy proxy(o);
      LinkOptions cutting;
      cutting.upstream_port = target_side ? proxy.port() : dovecot.plain_port();
      cutting.cut_every = 60'000;
      cutting.cut = cut;
      LinkRelay link(cutting);
      ChildResult r = migrate(users[0], target_side ? dovecot.plain_port() : link.port(), users[1],
                              target_side ? link.port() : proxy.port(), folders);
      const std::string context = "\nrun's log:\n" + log_of(r);
      EXPECT_EQ(r.out, "null\n") << r.out << context;
      EXPECT_GE(link.cuts(), 4u);
      EXPECT_NE(log_of(r).find("go over 4 connections"), std::string::npos) << context;
      expect_each_once(users[0], users[1], folders, context);
    }
  }
}

// A run over four connections into the Gmail-like target, killed in the
// middle: each connection's folders were recorded as it went, so the delta
// run after it leaves every message in the target once.
TEST_F(HostedServerCli, AKilledRunOverSeveralConnectionsLeavesEachMessageOnceAfterItsDeltaRun) {
  const std::vector<std::string> folders = {"INBOX", "Sent", "Archive", "Lists"};
  auto users = dovecot.add_users({"kmsrc", "kmtgt"});
  for (const std::string& folder : folders) dovecot.seed(users[0], folder, folder_of(folder, 400));
  HostedServerOptions o = in_front_of_dovecot();
  o.hide = {"LITERAL+", "MULTIAPPEND"};
  o.add = {"LITERAL-"};
  HostedServerProxy proxy(o);
  LinkOptions slow;
  slow.upstream_port = proxy.port();
  slow.round_trip = std::chrono::milliseconds(30);
  LinkRelay link(slow);
  const json delta = {{"maintainFolderTree", true}, {"deltaMigration", true}};
  ChildProcess cli(command(users[0], dovecot.plain_port(), users[1], link.port(), folders, delta), true);
  ASSERT_TRUE(cli.wait_for_err("\"current\":500,", std::chrono::seconds(90))) << cli.err_so_far();
  (void)cli.wait(std::chrono::milliseconds(0));  // SIGKILL
  // What the target had read before the kill is stored by now.
  auto held = [&] {
    std::size_t n = 0;
    for (const std::string& folder : folders) n += read_folder(users[1], "Backup/" + folder).size();
    return n;
  };
  std::size_t before = held();
  for (int look = 0; look < 30; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t now = held();
    if (now == before) break;
    before = now;
  }
  ASSERT_LT(before, 1600u);
  ChildResult again = migrate(users[0], dovecot.plain_port(), users[1], proxy.port(), folders, delta);
  EXPECT_EQ(again.out, "null\n") << again.out << log_of(again);
  expect_each_once(users[0], users[1], folders, log_of(again));
}

// A target that does not say its limit and answers NO [TOOBIG]: the message
// is passed over the same way, and the messages behind it go on.
TEST_F(HostedServerCli, ATooBigAnswerPassesTheMessageOverAndTheRunGoesOn) {
  auto users = dovecot.add_users({"tbsrc", "tbtgt"});
  std::vector<SeedMessage> inbox = folder_of("in", 40);
  inbox[7] = {message("big", 7, 50000), "", date_of(7)};
  dovecot.seed(users[0], "INBOX", inbox);
  HostedServerOptions o = in_front_of_dovecot();
  o.hide = {"MULTIAPPEND"};
  o.append_limit = 45000;
  HostedServerProxy proxy(o);
  ChildResult r = migrate(users[0], dovecot.plain_port(), users[1], proxy.port(), {"INBOX"});
  EXPECT_EQ(r.out, "Migration finished, but 1 of 40 messages was not copied: the message UID 8 in INBOX is " +
                       std::to_string(inbox[7].bytes.size()) + " bytes, larger than the target accepts (what it accepts)\n")
      << r.out << log_of(r);
  EXPECT_EQ(proxy.too_big(), 1u);
  auto expected = read_folder(users[0], "INBOX");
  expected.erase(expected.begin() + 7);
  EXPECT_TRUE(sorted(read_folder(users[1], "Backup/INBOX")) == sorted(expected));
}

// A run a refusal ended (APPENDs behind the refused one stored) and a run
// killed in the middle: the delta run after each takes what they did not
// confirm, and the target holds every message once.
TEST_F(HostedServerCli, ADeltaRunAfterARefusedOrAKilledRunCopiesNothingTwice) {
  const json delta = {{"maintainFolderTree", true}, {"deltaMigration", true}};
  {
    SCOPED_TRACE("refused");
    auto users = dovecot.add_users({"rfsrc", "rftgt"});
    dovecot.seed(users[0], "INBOX", folder_of("in", 200));
    HostedServerOptions o = in_front_of_dovecot();
    o.hide = {"MULTIAPPEND"};
    o.refuse_every = 70;
    o.refuse_only = "APPEND";
    o.throttled = "NO [OVERQUOTA] Quota exceeded";
    HostedServerProxy proxy(o);
    ChildResult refused = migrate(users[0], dovecot.plain_port(), users[1], proxy.port(), {"INBOX"}, delta);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out.rfind("Failed to append message to target: No Response: Quota exceeded", 0), 0u)
        << refused.out;
    ChildResult again = migrate(users[0], dovecot.plain_port(), users[1], dovecot.plain_port(), {"INBOX"}, delta);
    EXPECT_EQ(again.out, "null\n") << again.out << log_of(again);
    expect_each_once(users[0], users[1], {"INBOX"}, log_of(again));
  }
  {
    SCOPED_TRACE("killed");
    auto users = dovecot.add_users({"klsrc", "kltgt"});
    dovecot.seed(users[0], "INBOX", folder_of("in", 1200));
    LinkOptions slow;
    slow.upstream_port = dovecot.plain_port();
    slow.round_trip = std::chrono::milliseconds(30);
    LinkRelay link(slow);
    ChildProcess cli(command(users[0], dovecot.plain_port(), users[1], link.port(), {"INBOX"}, delta), true);
    ASSERT_TRUE(cli.wait_for_err("\"current\":300,", std::chrono::seconds(60))) << cli.err_so_far();
    (void)cli.wait(std::chrono::milliseconds(0));  // SIGKILL
    // What the target had read before the kill is stored by now.
    std::size_t held = read_folder(users[1], "Backup/INBOX").size();
    for (int look = 0; look < 30; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const std::size_t now = read_folder(users[1], "Backup/INBOX").size();
      if (now == held) break;
      held = now;
    }
    ASSERT_LT(held, 1200u);
    // The killed run left its point in the history.
    std::ifstream stored(data.path() / "migration_history.json");
    const json history = json::parse(stored, nullptr, false);
    const json inbox = history.value("/history"_json_pointer / (users[0].name + ":" + users[1].name + ":") / "INBOX",
                                     json::object());
    EXPECT_EQ(inbox.value("part_way", false), true) << history.dump();
    EXPECT_GE(inbox.value("last_uid", 0), 64) << history.dump();
    ChildResult again = migrate(users[0], dovecot.plain_port(), users[1], dovecot.plain_port(), {"INBOX"}, delta);
    EXPECT_EQ(again.out, "null\n") << again.out << log_of(again);
    expect_each_once(users[0], users[1], {"INBOX"}, log_of(again));
  }
}

// Messages dated today: a delta run on the day of the last sync searches
// from the start of the day, and takes only what came since.
TEST_F(HostedServerCli, ADeltaRunOnTheDayOfTheLastSyncTakesOnlyWhatCameSince) {
  auto users = dovecot.add_users({"sdsrc", "sdtgt"});
  dovecot.seed(users[0], "INBOX", folder_of("in", 30, today()));
  const json delta = {{"maintainFolderTree", true}, {"deltaMigration", true}};
  ChildResult first = migrate(users[0], dovecot.plain_port(), users[1], dovecot.plain_port(), {"INBOX"}, delta);
  EXPECT_EQ(first.out, "null\n") << first.out;
  ChildResult second = migrate(users[0], dovecot.plain_port(), users[1], dovecot.plain_port(), {"INBOX"}, delta);
  EXPECT_EQ(second.out, "null\n") << second.out;
  EXPECT_EQ(read_folder(users[1], "Backup/INBOX").size(), 30u);
  dovecot.seed(users[0], "INBOX", folder_of("new", 5, today()));
  ChildResult third = migrate(users[0], dovecot.plain_port(), users[1], dovecot.plain_port(), {"INBOX"}, delta);
  EXPECT_EQ(third.out, "null\n") << third.out;
  expect_each_once(users[0], users[1], {"INBOX"}, log_of(third));
}

}  // namespace
}  // namespace corvane::testing
