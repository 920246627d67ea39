// run_migration end to end: corvane-cli runs the real dispatcher against the
// private Dovecot, and the tests read both mailboxes back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "dovecot_mailbox.h"
#include "fetch_gaps.h"
#include "link_relay.h"
#include "migration_cli.h"
#include "support/child_process.h"
#include "support/filters_json.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Builds a one-part message with CRLF line ends. extra_headers is spliced in ahead of
// MIME-Version, so it has to be whole header lines, each ending in CRLF. The id becomes the
// Message-ID: two calls with the same id make duplicates even when their subjects differ.
std::string message(const std::string& subject, const std::string& id, const std::string& extra_headers = "",
                    const std::string& body = "Hello.\r\n") {
  return "From: Tester <tester@example.com>\r\nTo: someone@example.com\r\nSubject: " + subject +
         "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + id + "@test>\r\n" + extra_headers +
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

// A multipart/mixed message with a short text part and a base64 PDF marked as an attachment, the
// kind that excludeAttachments has to leave out.
std::string mixed_message(const std::string& subject, const std::string& id) {
  return "From: b@example.com\r\nSubject: " + subject + "\r\nMessage-ID: <" + id +
         "@test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
         "Content-Type: text/plain\r\n\r\nbody\r\n--b1\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"r.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "JVBERi0=\r\n--b1--\r\n";
}

// Gives the subjects in the order the copies were read, so comparing the result checks order as
// well as content. A copy without a subject yields an empty string, which keeps the count right.
std::vector<std::string> subjects(const std::vector<StoredCopy>& copies) {
  std::vector<std::string> out;
  for (const auto& c : copies) {
    auto pos = c.bytes.find("Subject: ");
    // "Subject: " is 9 characters long. For "Subject: A\r\n" at position 0 the line end is at 10,
    // so 10 - 0 - 9 = 1 character is taken.
    out.push_back(pos == std::string::npos ? "" : c.bytes.substr(pos + 9, c.bytes.find("\r\n", pos) - pos - 9));
  }
  return out;
}

// The Dovecot server is shared, while the data directory belongs to one test. The sync history
// lives in that directory, so each test starts without one, and runs within a test see what
// earlier runs recorded.
struct RunMigrationCli : ::testing::Test {
  DovecotServer& dovecot = DovecotServer::instance();
  fs::path data_dir;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corvane-mig-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, which is why the template is a mutable
    // string and not a temporary.
    data_dir = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(data_dir); }

  // Both accounts are on the same server and port, so only the user tells source from target.
  // Tests that put a relay or a scripted server in between call migration_args themselves.
  json args(const DovecotUser& source, const DovecotUser& target, std::vector<std::string> folders,
            const std::string& label, json filters) {
    const auto port = dovecot.plain_port();
    return migration_args({source.name, source.password, port}, {target.name, target.password, port}, folders, label,
                          filters);
  }
  // Kept apart from run() so that a test can start the process itself and talk to it while it
  // works. The JSON travels as a single argument.
  std::vector<std::string> command_line(const json& a) const {
    return {std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir", data_dir.string(),
            "call", "run_migration", a.dump()};
  }
  ChildResult run(const json& a) { return run_child(command_line(a), std::chrono::seconds(60)); }
  // A missing file gives a null value and malformed JSON a discarded one, without an exception.
  // contains() is false on both, so a test fails on its own assertion and can print what it found.
  json history() const {
    std::ifstream f(data_dir / "migration_history.json");
    return f ? json::parse(f, nullptr, false) : json();
  }
};

TEST_F(RunMigrationCli, ExampleCopiesTheTreeByteForByteWithFlagsAndDates) {
  auto users = dovecot.add_users({"src", "dst"});
  const DovecotUser &source = users[0], &target = users[1];
  std::vector<SeedMessage> inbox, sent;
  // Ten inbox messages go through these five twice: message 7 gets entry 7 % 5 = 2, "\\Flagged
  // \\Seen". The last entry is a keyword, not a system flag.
  const char* flags[] = {"", "\\Seen", "\\Flagged \\Seen", "\\Answered", "$Work"};
  // The day stays within 1 to 9, so the leading "0" always gives two digits, and the hour within
  // 10 to 19. Message 0 gets 01-Feb 10:00 and message 9 gets 01-Feb 19:00, so no two dates are
  // equal.
  for (int i = 0; i < 10; ++i)
    inbox.push_back({message("In " + std::to_string(i), "in" + std::to_string(i)), flags[i % 5],
                     "0" + std::to_string(1 + i % 9) + "-Feb-2024 1" + std::to_string(i % 10) + ":00:00 +0000"});
  for (int i = 0; i < 5; ++i)
    sent.push_back({message("Out " + std::to_string(i), "out" + std::to_string(i)), "\\Seen", "15-Mar-2023 08:30:00 +0000"});
  dovecot.seed(source, "INBOX", inbox);
  dovecot.seed(source, "Sent", sent);
  // Read before the run, these are both what the copies must equal and the state the source inbox
  // must still have afterwards.
  const auto source_inbox = read_folder(source, "INBOX");
  const auto source_sent = read_folder(source, "Sent");

  json filters = {{"maintainFolderTree", true}, {"sourceUser", source.name}, {"targetUser", target.name}};
  ChildResult r = run(args(source, target, {"INBOX", "Sent"}, "Backup", filters));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // A successful call prints JSON null on standard output. Progress and log lines go to standard
  // error, so the events below are taken from there.
  EXPECT_EQ(r.out, "null\n");

  auto names = folder_names(target);
  for (const char* n : {"Backup", "Backup/INBOX", "Backup/Sent"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  EXPECT_EQ(read_folder(target, "Backup/INBOX"), source_inbox);
  EXPECT_EQ(read_folder(target, "Backup/Sent"), source_sent);
  // The source INBOX goes below the label and is not merged into the target's own INBOX.
  EXPECT_TRUE(read_folder(target, "INBOX").empty());
  // The source is as it was: no message became seen.
  EXPECT_EQ(read_folder(source, "INBOX"), source_inbox);

  auto events = progress_events(r.err_lines());
  // The loop below indexes 15 events, so a wrong count has to end the test here.
  ASSERT_EQ(events.size(), 15u);
  // The count runs on across folders: event 9 is message 10 of INBOX, event 10 is message 11 and
  // the first of Sent. The total is 15 from the first event on, so both folders are counted before
  // copying begins. The folder reported is the source name, without the label.
  for (std::uint32_t i = 0; i < 15; ++i) {
    EXPECT_EQ(events[i].current, i + 1);
    EXPECT_EQ(events[i].total, 15u);
    EXPECT_EQ(events[i].folder, i < 10 ? "INBOX" : "Sent");
  }
  EXPECT_NE(r.err.find("Migration completed. Processed 15 out of 15 total messages from 2 folders."), std::string::npos)
      << r.err;
  json h = history();
  // The history key is the source user, a colon, the target user and a closing colon, with the
  // names given as sourceUser and targetUser in the filters.
  const std::string key = source.name + ":" + target.name + ":";
  ASSERT_TRUE(h.contains("history") && h["history"].contains(key)) << h.dump();
  EXPECT_TRUE(h["history"][key].contains("INBOX"));
  EXPECT_TRUE(h["history"][key].contains("Sent"));
}

// One source serves all cases, and each case has a target user of its own, so what one case copies
// can't show up in the result of another.
TEST_F(RunMigrationCli, SelectionRulesAndLabels) {
  auto users =
      dovecot.add_users({"src", "dups", "att", "dates", "search", "empty", "flat", "nolabel", "utf7", "oddatt"});
  const DovecotUser& source = users[0];
  // The dates sit around the borders of the date case, 2024-02-01 to 2024-03-31. A is too early, B
  // is inside, Mixed falls on the dateTo day itself and is expected to stay out, and the last
  // message is later still.
  dovecot.seed(source, "INBOX",
               {{message("A", "a"), "", "01-Jan-2024 10:00:00 +0000"},
                {message("B", "b"), "", "15-Feb-2024 10:00:00 +0000"},
                {mixed_message("Mixed", "m"), "", "31-Mar-2024 10:00:00 +0000"},
                {message("Say \"hi\" \\o/", "q"), "", "01-Apr-2024 10:00:00 +0000"}});
  // "A again" shares its Message-ID with A in INBOX but not its subject. Removing duplicates
  // therefore has to work across folders and by Message-ID, and the copy from the folder named
  // first is the one kept.
  dovecot.seed(source, "Archive", {{message("A again", "a"), "", "02-Jan-2024 10:00:00 +0000"},
                                   {message("C", "c"), "", "03-Jan-2024 10:00:00 +0000"}});
  dovecot.create_mailbox(source, "Empty");
  // The mailbox name is modified UTF-7, in which &APw- stands for a u with umlaut.
  dovecot.seed(source, "Entw&APw-rfe", std::vector<SeedMessage>{{message("D", "d"), "", "04-Jan-2024 10:00:00 +0000"}});
  // A mark that stands only in a language, a location, an MD5 value, the
  // envelope of an attached message, or a multipart's extension data.
  const std::string alt = "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n";
  // The header block above ends without a blank line, so a message can add a header of its own
  // before closing it. This part supplies the body and the final boundary.
  const std::string part = "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n";
  // Under excludeAttachments only Plain is expected to arrive: the word alone rules a message out,
  // wherever in the structure it stands.
  dovecot.seed(source, "Odd",
               {"Subject: Language\r\nMIME-Version: 1.0\r\nContent-Language: x-mixed\r\n\r\nx\r\n",
                "Subject: Location\r\nMIME-Version: 1.0\r\nContent-Location: http://example.com/attachment.txt\r\n\r\nx\r\n",
                "Subject: Digest\r\nMIME-Version: 1.0\r\nContent-MD5: mixedAAAAAAAAAAAAAAAAAA==\r\n\r\nx\r\n",
                "Subject: Forward\r\n" + alt + "\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n"
                "Subject: see attachment\r\n\r\ny\r\n--b--\r\n",
                "Subject: Extension\r\n" + alt + "Content-Language: x-attachment\r\n\r\n" + part,
                "Subject: Plain\r\n" + alt + "\r\n" + part});

  struct Case {
    const DovecotUser& target;
    std::vector<std::string> folders;
    std::string label;
    json filters;
    // Only the folders listed here are compared. A folder that must not exist needs a check of its
    // own, as Lbl/Empty gets after the loop.
    std::map<std::string, std::vector<std::string>> expected;  // target folder -> subjects
  };
  // Without a folder tree everything lands in the label folder, in the order the folders were
  // asked for. With a tree and an empty label, the folder keeps its own name at the top level. The
  // search text has a space at each end; the subject has a slash after \o, so it matches only if
  // the trailing space is dropped, and its quotes and backslash have to survive the trip to the
  // server.
  const Case cases[] = {
      {users[1], {"INBOX", "Archive"}, "Dups", {{"removeDuplicates", true}},
       {{"Dups", {"A", "B", "Mixed", "Say \"hi\" \\o/", "C"}}}},
      {users[2], {"INBOX"}, "Att", {{"excludeAttachments", true}}, {{"Att", {"A", "B", "Say \"hi\" \\o/"}}}},
      {users[3], {"INBOX"}, "Dates",
       {{"isDateFilterEnabled", true}, {"dateFrom", "2024-02-01"}, {"dateTo", "2024-03-31"}},
       {{"Dates", {"B"}}}},
      {users[4], {"INBOX"}, "Search", {{"searchSubject", " \"hi\" \\o "}}, {{"Search", {"Say \"hi\" \\o/"}}}},
      {users[5], {"Empty", "Archive"}, "Lbl", {{"maintainFolderTree", true}, {"excludeEmptyFolders", false}},
       {{"Lbl/Archive", {"A again", "C"}}}},
      {users[6], {"INBOX", "Archive"}, "Flat", {{"maintainFolderTree", false}},
       {{"Flat", {"A", "B", "Mixed", "Say \"hi\" \\o/", "A again", "C"}}}},
      {users[7], {"Archive"}, "", {{"maintainFolderTree", true}}, {{"Archive", {"A again", "C"}}}},
      // A typed label goes out in modified UTF-7; the listed name as it came.
      {users[8], {"Entw&APw-rfe"}, "\xc3\x84rchiv", {{"maintainFolderTree", true}},
       {{"&AMQ-rchiv/Entw&APw-rfe", {"D"}}}},
      {users[9], {"Odd"}, "Odd", {{"excludeAttachments", true}}, {{"Odd", {"Plain"}}}},
  };
  for (const auto& c : cases) {
    ChildResult r = run(args(source, c.target, c.folders, c.label, c.filters));
    ASSERT_EQ(r.exit_code, 0) << c.target.name << ": " << r.out << r.err;
    for (const auto& [folder, expected] : c.expected)
      EXPECT_EQ(subjects(read_folder(c.target, folder)), expected) << c.target.name << " " << folder;
    auto events = progress_events(r.err_lines());
    // Filters can leave messages out, so the exact counts vary by case; what holds in each is that
    // progress does not pass its total.
    for (const auto& e : events) EXPECT_LE(e.current, e.total);
  }
  // An empty folder gets no target folder, whatever excludeEmptyFolders says.
  auto names = folder_names(users[5]);
  EXPECT_EQ(std::find(names.begin(), names.end(), "Lbl/Empty"), names.end());
  EXPECT_TRUE(read_folder(users[7], "INBOX").empty());
}

// Dovecot with "." as the separator stands in for Courier and Cyrus: the
// tree keeps its levels in both directions.
TEST_F(RunMigrationCli, FolderTreeKeepsItsLevelsAcrossDelimiters) {
  // Extra fields for the user entry that override the separator of the inbox namespace for these
  // users alone, so both kinds of user live on one server.
  const std::string dots = "::::::userdb_namespace/inbox/separator=.";
  auto slash = dovecot.add_users({"slashsrc", "slashdst"});
  auto dot = dovecot.add_users({"dotsrc", "dotdst"}, dots);
  dovecot.seed(slash[0], "Work/Reports", std::vector<std::string>{message("Report", "r1")});
  dovecot.seed(dot[0], "Work.Reports", std::vector<std::string>{message("Report", "r2")});
  struct Case {
    const DovecotUser &source, &target;
    // In the first case Work/Reports is split at the source's "/" and joined again with the
    // target's ".", below the label: Backup.Work.Reports.
    std::string folder, copied, level;  // level: the target folder that holds it
  } cases[] = {{slash[0], dot[1], "Work/Reports", "Backup.Work.Reports", "Backup.Work"},
               {dot[0], slash[1], "Work.Reports", "Backup/Work/Reports", "Backup/Work"}};
  for (const auto& c : cases) {
    json filters = {{"maintainFolderTree", true}, {"sourceUser", c.source.name}, {"targetUser", c.target.name}};
    ChildResult r = run(args(c.source, c.target, {c.folder}, "Backup", filters));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(subjects(read_folder(c.target, c.copied)), (std::vector<std::string>{"Report"})) << c.copied;
    // A level of the tree, not one flat name holding the other delimiter.
    auto names = folder_names(c.target);
    // Had the name been carried over unchanged, as in Backup.Work/Reports, there would be no
    // Backup.Work in the list.
    EXPECT_NE(std::find(names.begin(), names.end(), c.level), names.end()) << c.level;
    // A dot target must show no slash in its names and a slash target no dot, so the character
    // looked for is the other side's delimiter.
    for (const auto& n : names) EXPECT_EQ(n.find(c.target.name == dot[1].name ? '/' : '.'), std::string::npos) << n;
  }
}

TEST_F(RunMigrationCli, DeltaRerunTakesOnlyMailOfTheDayOfTheLastSyncOrLater) {
  auto users = dovecot.add_users({"src", "dst"});
  const DovecotUser &source = users[0], &target = users[1];
  dovecot.seed(source, "INBOX", {{message("Old 1", "o1"), "", "01-Jan-2024 10:00:00 +0000"},
                                 {message("Old 2", "o2"), "", "02-Jan-2024 10:00:00 +0000"}});
  json filters = {{"deltaMigration", true}, {"sourceUser", source.name}, {"targetUser", target.name}};
  // No history exists yet, so this first delta run takes everything, old as the mail is, and
  // records the sync that the second run goes by.
  ASSERT_EQ(run(args(source, target, {"INBOX"}, "Backup", filters)).exit_code, 0);
  ASSERT_EQ(read_folder(target, "Backup").size(), 2u);

  // Both messages are new to the folder and have higher UIDs than the first two. "Late old"
  // carries a date from 2020 and is expected to stay behind, so the choice goes by date and not by
  // UID.
  dovecot.seed(source, "INBOX", {{message("New", "n1"), "", ""}, {message("Late old", "o3"), "", "03-Jan-2020 10:00:00 +0000"}});
  ChildResult r = run(args(source, target, {"INBOX"}, "Backup", filters));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(subjects(read_folder(target, "Backup")), (std::vector<std::string>{"Old 1", "Old 2", "New"}));
}

// The test drives the process through its standard input and judges it by two things that must
// agree: the progress it reports and the messages actually in the target.
TEST_F(RunMigrationCli, PauseHoldsTheAppendsResumeGoesOnStopEndsAtOnce) {
  auto users = dovecot.add_users({"src", "dst"});
  const DovecotUser &source = users[0], &target = users[1];
  // With bodies of 20000 bytes this is about 40 MB, enough to keep the run busy through the pause
  // and the resume.
  constexpr std::size_t kMany = 2000;
  std::vector<SeedMessage> many;
  for (std::size_t i = 0; i < kMany; ++i)
    many.push_back({message("M" + std::to_string(i), "m" + std::to_string(i), "", std::string(20000, 'x') + "\r\n"),
                    "", "01-Jan-2024 10:00:00 +0000"});
  dovecot.seed(source, "INBOX", many);
  json filters = {{"sourceUser", source.name}, {"targetUser", target.name}};
  // Both servers a long round trip away, so that the run, with its APPEND
  // window, is still under way when the pause and the stop come.
  LinkOptions slow;
  // Source and target are the same server, so one relay carries both sides of the run.
  slow.upstream_port = dovecot.plain_port();
  slow.round_trip = std::chrono::milliseconds(200);
  LinkRelay link(slow);
  ChildProcess cli(command_line(migration_args({source.name, source.password, link.port()},
                                               {target.name, target.password, link.port()}, {"INBOX"}, "Backup",
                                               filters)));

  // The comma after the number keeps 5 from matching 50 or 500. Waiting for it makes sure copying
  // has begun before the pause is sent.
  ASSERT_TRUE(cli.wait_for_err("\"current\":5,", std::chrono::seconds(20)));
  cli.write_line("pause");
  // The pause holds once what was in flight has been answered: over the
  // long round trip that takes a few of them.
  std::size_t paused_at = read_folder(target, "Backup").size();
  // Looks once a second until two counts in a row agree: 40, 90, 90 settles at 90. If they never
  // agree within 20 looks, the check below decides on the last count.
  for (int look = 0; look < 20; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::size_t now = read_folder(target, "Backup").size();
    if (now == paused_at) break;
    paused_at = now;
  }
  // Six more round trips of 200 ms without a new message tell a real pause from a slow moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(read_folder(target, "Backup").size(), paused_at);
  // A run that had already finished would also stand still, so the steady count means something
  // only below the full number.
  EXPECT_LT(paused_at, kMany);
  cli.write_line("resume");
  // Twenty messages past the pause, for instance 110 after a pause at 90, show that copying really
  // went on.
  ASSERT_TRUE(cli.wait_for_err("\"current\":" + std::to_string(paused_at + 20) + ",", std::chrono::seconds(20)));
  const auto stop_sent = std::chrono::steady_clock::now();
  cli.write_line("stop");
  ChildResult r = cli.wait(std::chrono::seconds(10));
  const auto stop_took = std::chrono::steady_clock::now() - stop_sent;
  // A stopped run ends like a successful one, with exit code 0 and null. What tells them apart is
  // the absent "Migration completed." line, checked further down.
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "null\n");
  // A stop ends the run at the next message, not after the folder; how fast
  // is a benchmark matter (a loaded machine stretches any bound here).
  EXPECT_LT(stop_took, std::chrono::seconds(5));

  auto events = progress_events(r.err_lines());
  ASSERT_FALSE(events.empty());
  const std::size_t copied = read_folder(target, "Backup").size();
  EXPECT_EQ(copied, events.back().current);  // nothing appended after the last report
  EXPECT_LT(copied, kMany);
  // The numbers have no gap and no repeat, so the pause and the resume neither skipped a message
  // nor reported one twice.
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].current, i + 1);
  EXPECT_EQ(r.err.find("Migration completed."), std::string::npos);
  // The folder is left part-way, after the last message the stop saw copied.
  json h = history();
  // Indexing a non-const json adds a null for a missing key, so an absent record fails the
  // comparisons below instead of throwing.
  const json& inbox = h["history"][source.name + ":" + target.name + ":"]["INBOX"];
  EXPECT_EQ(inbox["part_way"], true) << h.dump();
  // The source mailbox is new and was filled once, so its UIDs run from 1 without gaps and the
  // n-th message has UID n. That is why a UID can be compared with a count.
  EXPECT_EQ(inbox["last_uid"], copied) << h.dump();
}

// The eight bodies come to 24000 bytes, more than the quota takes, while the first ones still fit.
// The failure therefore comes in the middle of the folder.
TEST_F(RunMigrationCli, TargetOverQuotaEndsWithTheAppendFailure) {
  auto source = dovecot.add_user("src");
  auto target = dovecot.add_user_with_quota("full", 16);
  std::vector<SeedMessage> mail;
  for (int i = 0; i < 8; ++i)
    mail.push_back({message("Q" + std::to_string(i), "q" + std::to_string(i), "", std::string(3000, 'y') + "\r\n"), "", ""});
  dovecot.seed(source, "INBOX", mail);
  ChildResult r = run(args(source, target, {"INBOX"}, "Backup", json::object()));
  EXPECT_EQ(r.exit_code, 1);
  // rfind with position 0 matches only at the start, so the reply has to begin with this text. The
  // server's own reason follows it.
  EXPECT_EQ(r.out.rfind("Failed to append message to target: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Quota exceeded"), std::string::npos) << r.out;
  // What was appended before the failure stays in the target; nothing is rolled back.
  const auto copied = read_folder(target, "Backup").size();
  EXPECT_GT(copied, 0u);
  EXPECT_LT(copied, 8u);
}

// A source that answers a UID FETCH with OK but leaves a message out, or
// sends its record without the body: the others are copied, the folder
// with the gap stays out of the sync history, and the reply says how many
// of how many were not copied, and why the first one was not.
TEST_F(RunMigrationCli, AMessageTheSourceDidNotSendMakesTheReplySayWhatIsMissing) {
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (int i = 0; i < 6; ++i) folders["INBOX"].push_back({message("In " + std::to_string(i), "in" + std::to_string(i)), {}});
  for (int i = 0; i < 2; ++i) folders["Sent"].push_back({message("Out " + std::to_string(i), "out" + std::to_string(i)), {}});
  auto target = dovecot.add_user("gapdst");
  for (std::size_t i = 0; i < fetch_gap_cases().size(); ++i) {
    const FetchGaps& c = fetch_gap_cases()[i];
    SCOPED_TRACE(c.what);
    AnsweringImapServer source(c.options(folders));
    // All cases share one target user, and a label per case keeps their folders apart.
    const std::string label = "Gap" + std::to_string(i);
    const json filters = {{"sourceUser", "me"},
                          {"targetUser", target.name},
                          {"removeDuplicates", c.screening},
                          {"maintainFolderTree", true}};
    ChildResult r = run(migration_args({"me", "pw", source.port()}, {target.name, target.password, dovecot.plain_port()},
                                       {"INBOX", "Sent"}, label, filters));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // The reply goes to standard output although the exit code is 1; the case supplies the wording
    // after "Migration".
    EXPECT_EQ(r.out, "Migration" + c.missing + "\n") << r.err;
    std::vector<std::string> copied;
    for (const auto& m : read_folder(target, label + "/INBOX")) copied.push_back(m.bytes);
    // sent() picks from the served messages those the source really delivers, so this checks their
    // bytes and order and that nothing stands in for the missing one.
    EXPECT_EQ(copied, c.sent(folders["INBOX"]));
    // A gap in INBOX does not keep the next folder from being copied whole.
    EXPECT_EQ(read_folder(target, label + "/Sent").size(), 2u);
    const std::string key = "me:" + target.name + ":";
    const json h = history();
    ASSERT_TRUE(h.contains("history") && h["history"].contains(key)) << h.dump();
    // The data directory is the same for all cases, so the history builds up: INBOX must not have
    // been recorded by this case or by one before it.
    EXPECT_FALSE(h["history"][key].contains("INBOX")) << h.dump();
    EXPECT_TRUE(h["history"][key].contains("Sent")) << h.dump();
  }
}

// A source that answers the later of two pipelined UID FETCH commands
// first (the sizes after the first message, one batch of bodies before the
// one asked before it): every message is copied, in UID order.
TEST_F(RunMigrationCli, AnswersOfPipelinedFetchesInAnotherOrderStillCopyEveryMessage) {
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (int i = 0; i < 450; ++i)
    folders["INBOX"].push_back({message("In " + std::to_string(i), "order" + std::to_string(i)), {}});
  AnsweringImapServer source(
      AnsweringOptions{.capabilities = "IMAP4rev1 LITERAL+", .folders = folders, .later_fetch_first = true});
  auto target = dovecot.add_user("orderdst");
  ChildResult r = run(migration_args({"me", "pw", source.port()}, {target.name, target.password, dovecot.plain_port()},
                                     {"INBOX"}, "Order", {{"sourceUser", "me"}, {"targetUser", target.name},
                                                           {"maintainFolderTree", true}}));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> expected;
  for (int i = 0; i < 450; ++i) expected.push_back("In " + std::to_string(i));
  // subjects() keeps the stored order, so a batch written as it arrived would fail here even with
  // all 450 messages present.
  EXPECT_EQ(subjects(read_folder(target, "Order/INBOX")), expected);
}

}  // namespace
}  // namespace corvane::testing
