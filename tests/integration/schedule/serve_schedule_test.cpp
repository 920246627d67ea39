// Scheduled jobs end to end: corvane-cli serve keeps the start-up task's
// scheduler running, a job added through the command fires on the clock,
// migrates between two users of the private Dovecot, and its notifications
// reach a notification daemon stand-in on a private D-Bus session.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "answering_imap_server.h"
#include "dovecot_mailbox.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

// Both programs are run from the build tree, so they have to be built before these tests start.
const std::string kCli = std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli";
const std::string kRecorder = std::string(CORVANE_BINARY_DIR) + "/tests/integration/schedule/notification_recorder";

// A session bus of our own: no service is started on demand, so only the
// stand-in answers for notifications (and no keyring is reached).
std::string bus_config(const fs::path& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
         socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// An expression that fires once, `ahead` from now (UTC, the child's zone).
std::string once_in(std::chrono::seconds ahead) {
  // The seconds are added before the time is split into fields, so a carry into the next minute,
  // day or year comes out right.
  std::time_t t = std::time(nullptr) + ahead.count();
  std::tm u{};
  ::gmtime_r(&t, &u);
  // The order is second, minute, hour, day, month, weekday, year. tm_mon counts from 0 and tm_year
  // from 1900, hence the corrections. Called at 23:59:58 on 31 December 2024 with 4s, this gives
  // "2 0 0 1 1 ? 2025".
  return std::to_string(u.tm_sec) + " " + std::to_string(u.tm_min) + " " + std::to_string(u.tm_hour) + " " +
         std::to_string(u.tm_mday) + " " + std::to_string(u.tm_mon + 1) + " ? " + std::to_string(u.tm_year + 1900);
}

// Standard error mixes plain log lines with JSON lines. Each line is parsed by itself, and what is
// not valid JSON is dropped, so the result holds the JSON lines in their order of output.
std::vector<json> json_lines(const std::string& text) {
  std::vector<json> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without its newline is still tried; if it was cut off in the middle, it does not
    // parse and is dropped like a log line.
    if (end == std::string::npos) end = text.size();
    // With false as the last argument a parse error gives a discarded value and no exception.
    json j = json::parse(text.substr(start, end - start), nullptr, false);
    if (!j.is_discarded()) out.push_back(j);
    start = end + 1;
  }
  return out;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // The search goes on behind the match, so matches do not overlap: "aa" is found twice in "aaaa".
  // The needle must not be empty, or the position would not advance.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Waits until the child's standard error holds `needle` `count` times.
bool wait_for_err_count(ChildProcess& child, const std::string& needle, std::size_t count,
                        std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The count covers everything the child has written since it started, not what arrives after the
  // call. A caller waiting for further occurrences has to add those already there to `count`.
  while (count_of(child.err_so_far(), needle) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The number goes into the subject and the Message-ID, so messages differ from one another, and
// the export tests find message 1 as "Scheduled 1.eml". Line ends are CRLF because copies are
// compared byte for byte.
std::string message(int i) {
  return "From: Tester <tester@example.com>\r\nTo: someone@example.com\r\nSubject: Scheduled " + std::to_string(i) +
         "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <sched" + std::to_string(i) +
         "@test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
}

struct ServeSchedule : ::testing::Test {
  DovecotServer& dovecot = DovecotServer::instance();
  TempFolder tmp;
  // Members are initialised in the order of their declaration, so this has to stay below tmp,
  // whose path it uses.
  fs::path data_dir = tmp.path() / "data";
  // Declared after tmp and so destroyed before it: the processes go before the folder that holds
  // their socket and data, even when SetUp stopped halfway.
  std::unique_ptr<ChildProcess> bus, recorder, serve;

  void SetUp() override {
    const fs::path socket = tmp.path() / "bus";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it.
    std::ofstream(tmp.path() / "bus.conf") << bus_config(socket);
    // --print-address=2 makes the daemon write its address to standard error once it listens,
    // which is what the wait below looks for. --nofork keeps it the direct child, so ending the
    // child ends the bus.
    bus = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--config-file=" + (tmp.path() / "bus.conf").string(), "--nofork", "--nopidfile",
        "--print-address=2"});
    ASSERT_TRUE(bus->wait_for_err("unix:path=")) << bus->err_so_far();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
    ::setenv("TZ", "UTC0", 1);
    // Started after both variables are set, since a child gets the environment as it stands at its
    // start. TZ matters for serve: once_in writes its expressions in UTC.
    recorder = std::make_unique<ChildProcess>(std::vector<std::string>{kRecorder});
    // Ready is printed when the name is owned, so serve, started after this, finds somebody to
    // take its first notification.
    ASSERT_TRUE(recorder->wait_for_err("\"ready\"")) << recorder->err_so_far();

    serve = started_serve();
    ASSERT_NE(serve, nullptr);
  }

  // corvane-cli serve on the data folder, once its scheduler is registered;
  // with settings, they replace the built-in ones.
  std::unique_ptr<ChildProcess> started_serve(const json& settings = nullptr) {
    std::vector<std::string> argv = {kCli, "--data-dir", data_dir.string()};
    // The default argument nullptr becomes a JSON null, which stands for no settings and leaves
    // the option out.
    if (!settings.is_null()) {
      const fs::path file = tmp.path() / "settings.json";
      std::ofstream(file) << settings.dump();
      // The option is put in before the word serve, which is added last.
      argv.insert(argv.end(), {"--settings", file.string()});
    }
    argv.push_back("serve");
    auto child = std::make_unique<ChildProcess>(argv);
    // The windows are settled after the manager is registered.
    if (!child->wait_for_err(R"("window":"welcome")", 30s)) {
      // ASSERT macros can't be used in a function that returns a value, so the failure is recorded
      // and a null pointer returned. Callers have to check for it before they use the process.
      ADD_FAILURE() << child->err_so_far();
      return nullptr;
    }
    return child;
  }

  void TearDown() override {
    serve.reset();
    recorder.reset();
    bus.reset();
  }

  // The port is the server's plain one, which is why useSsl is false; the two belong together. The
  // password is a parameter of its own so that a test can pass a wrong one.
  json connection(const DovecotUser& user, const std::string& pass) const {
    return {{"server", "127.0.0.1"}, {"port", dovecot.plain_port()}, {"user", user.name},
            {"pass", pass},          {"useSsl", false}};
  }

  // The base of the jobs in these tests, which overwrite single fields as they need. The due time
  // is 4 s after this call, not after the add, so the job has to be added soon after it is built.
  json migration_job(const std::string& id, const DovecotUser& source, const DovecotUser& target,
                     const std::string& target_pass) const {
    // No filter takes anything out and the folder tree is kept, so a run is expected to copy all
    // messages of INBOX to "Scheduled/INBOX". With removeDuplicates and deltaMigration off, a
    // second run copies them once more, which the test with a repeating job counts on.
    const json filters = json::parse(R"({"removeDuplicates":false,"excludeAttachments":false,
      "excludeEmptyFolders":false,"namingConvention":"Original","isDateFilterEnabled":false,"searchFrom":"",
      "searchTo":"","searchSubject":"","combineIntoSingleFile":false,"splitPstMbox":false,"splitSizeBytes":0,
      "maintainFolderTree":true,"deltaMigration":false})");
    return {{"id", id},
            {"cron_expression", once_in(4s)},
            {"frequency", "Custom"},
            {"source_config", connection(source, source.password)},
            {"target_config", connection(target, target_pass)},
            {"folders", {"INBOX"}},
            {"filters", filters},
            {"format", ""},
            {"output_path", ""},
            {"target_label", "Scheduled"},
            {"is_export", false}};
  }

  json export_job(const std::string& id, const DovecotUser& source, const fs::path& output) const {
    // The target passed here does not matter, as target_config is set to null next; the due time,
    // the folders and the filters are taken over.
    json job = migration_job(id, source, source, source.password);
    job["target_config"] = nullptr;
    job["target_label"] = "";
    job["format"] = "eml";
    job["output_path"] = output.string();
    job["is_export"] = true;
    return job;
  }

  static std::string add_line(const json& job) {
    // dump() writes no raw line break, since those inside strings are escaped, so a command is one
    // line whatever the job holds.
    return json{{"cmd", "add_scheduled_job"}, {"args", {{"job", job}}}}.dump();
  }

  // A failed ASSERT leaves this helper but not the test that called it; the test's later checks
  // still run.
  void add(const json& job) {
    ASSERT_TRUE(serve->write_line(add_line(job)));
    ASSERT_TRUE(serve->wait_for_err(R"("control":"add_scheduled_job")")) << serve->err_so_far();
    ASSERT_NE(serve->err_so_far().find(R"("control":"add_scheduled_job","ok":true)"), std::string::npos)
        << serve->err_so_far();
  }

  // Waits for the runs' stamps, lists the jobs, ends serve; its output.
  ChildResult finish_after_stamp(std::size_t stamps = 1) {
    // `stamps` is the number of finished runs since serve started. The list is asked for after the
    // stamps, as a job listed earlier would not show the last_status of its run yet.
    EXPECT_TRUE(wait_for_err_count(*serve, R"("event":"schedules-updated")", stamps, 90s)) << serve->err_so_far();
    EXPECT_TRUE(serve->write_line(R"({"cmd":"get_scheduled_jobs"})"));
    EXPECT_TRUE(serve->wait_for_err(R"("control":"get_scheduled_jobs")")) << serve->err_so_far();
    // Closing standard input is how serve is told to end. It comes after the answer has been seen,
    // so the list is in the output returned.
    serve->close_stdin();
    return serve->wait(30s);
  }

  static json stored_jobs(const std::vector<json>& lines) {
    // Takes the first answer in the output, which suits processes that are asked once. Without an
    // answer the result is an empty array, so size checks fail and do not throw.
    for (const auto& l : lines)
      if (l.value("control", "") == "get_scheduled_jobs") return l["reply"];
    return json::array();
  }
  static json stored_job(const std::vector<json>& lines) {
    json jobs = stored_jobs(lines);
    // A null in place of a missing job lets a comparison of its last_status fail as a normal
    // check, where at(0) on an empty array would throw.
    return jobs.empty() ? json() : jobs.at(0);
  }

  // The stand-in's Notify calls as (summary, body).
  std::vector<std::pair<std::string, std::string>> notifications(std::size_t expected,
                                                                 const std::string& awaited = "Scheduled Migration") {
    std::vector<std::pair<std::string, std::string>> out;
    for (int round = 0; round < 2; ++round) {
      out.clear();
      for (const auto& l : json_lines(recorder->err_so_far())) {
        if (!l.contains("notify")) continue;
        EXPECT_EQ(l["notify"]["app_name"], "com.zentaro.corvane");
        out.emplace_back(l["notify"]["summary"], l["notify"]["body"]);
      }
      if (out.size() >= expected) break;
      // `awaited` has to be text that the closing notification has and the opening one lacks, or
      // the wait would end at once. "Scheduled Migration" is not in "Scheduled Task Started" nor
      // in its body, which says "migration" in lower case.
      recorder->wait_for_err(awaited, 5s);
    }
    return out;
  }
};

// Follows one job through all its outputs: the copied folder, the line on standard output, the
// events, the stored stamp and the notifications.
TEST_F(ServeSchedule, FiredJobMigratesStampsAndNotifies) {
  auto users = dovecot.add_users({"schedsrc", "scheddst"});
  const DovecotUser &source = users[0], &target = users[1];
  dovecot.seed(source, "INBOX", std::vector<std::string>{message(1), message(2), message(3)});
  // Read before the job is added, so the copy is compared with what the source held before the
  // run.
  const auto source_inbox = read_folder(source, "INBOX");

  add(migration_job("daily_1", source, target, target.password));
  ChildResult r = finish_after_stamp();
  EXPECT_EQ(r.exit_code, 0);

  // The target folder is the job's target_label, a slash and the source folder's name.
  EXPECT_EQ(read_folder(target, "Scheduled/INBOX"), source_inbox);
  EXPECT_NE(r.out.find("Running scheduled job: daily_1\n"), std::string::npos) << r.out;

  // Progress for every message, then the stamp's event.
  auto lines = json_lines(r.err);
  std::vector<std::string> events;
  for (const auto& l : lines)
    if (l.contains("event")) events.push_back(l["event"]);
  // The whole list is compared, so an export-error event or a stamp ahead of the last progress
  // event fails the test as well.
  EXPECT_EQ(events, (std::vector<std::string>{"migration-progress", "migration-progress", "migration-progress",
                                              "schedules-updated"}))
      << r.err;

  json job = stored_job(lines);
  EXPECT_EQ(job["last_status"], "Success");
  // The regular expression fixes the form of the stamp, for example "2024-01-01 10:00:00", and not
  // its value, which depends on when the test runs.
  EXPECT_TRUE(std::regex_match(job["last_run"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << job.dump();

  // The order counts here: the start has to be announced before the end.
  EXPECT_EQ(notifications(2),
            (std::vector<std::pair<std::string, std::string>>{
                {"Scheduled Task Started", "Background migration for " + source.name + " has begun."},
                {"Scheduled Migration Completed", "Migration for " + source.name + " finished successfully."}}));
}

TEST_F(ServeSchedule, FailingJobNotifiesTheFailureAndStoresFailed) {
  auto users = dovecot.add_users({"failsrc", "faildst"});
  const DovecotUser &source = users[0], &target = users[1];
  dovecot.seed(source, "INBOX", std::vector<std::string>{message(1)});

  // The source login is right and the target's password is wrong, so it is the target side that
  // makes the run fail.
  add(migration_job("broken_1", source, target, "not-the-password"));
  ChildResult r = finish_after_stamp();
  // A failed job is no failure of serve itself, which still ends with 0.
  EXPECT_EQ(r.exit_code, 0);

  auto lines = json_lines(r.err);
  std::string export_error;
  for (const auto& l : lines)
    if (l.value("event", "") == "export-error") export_error = l["payload"];
  // rfind with position 0 is a test for the beginning of the string. Without an export-error event
  // the string is empty and the check fails.
  EXPECT_EQ(export_error.rfind("Scheduled Migration Failed: ", 0), 0u) << r.err;
  EXPECT_EQ(stored_job(lines)["last_status"], "Failed");

  auto notes = notifications(2);
  // The entries are read by index below, so a short list has to end the test here.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].first, "Scheduled Task Started");
  EXPECT_EQ(notes[1].first, "Scheduled Migration Failed");
  // The notification has to carry the same cause as the event, without the event's prefix:
  // "Scheduled Migration Failed: X" becomes "Error: X" below the account line.
  EXPECT_EQ(notes[1].second,
            "Account: " + source.name + "\nError: " + export_error.substr(std::string("Scheduled Migration Failed: ").size()));
}

TEST_F(ServeSchedule, FiredExportJobWritesItsFilesThroughTheConverter) {
  const DovecotUser source = dovecot.add_user("schedexp");
  // Kept in the order of the file names read below, so the two lists can be compared directly.
  const std::vector<std::string> sent = {message(1), message(2)};
  dovecot.seed(source, "INBOX", sent);
  const fs::path output = tmp.path() / "backup";
  fs::create_directories(output);

  add(export_job("backup_1", source, output));
  ChildResult r = finish_after_stamp();
  EXPECT_EQ(r.exit_code, 0);

  // One eml file per message, its bytes as the server holds them.
  const fs::path inbox = output / "Migration_Export" / "INBOX";
  std::vector<std::string> files;
  // The files are named after the subjects that message() writes.
  for (const auto& name : {"Scheduled 1.eml", "Scheduled 2.eml"}) {
    // Binary mode leaves the line ends as they are on disk, so the comparison with `sent` covers
    // the CRLFs too.
    std::ifstream in(inbox / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    files.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(files, sent);
  // Two entries in total show that the run wrote nothing there besides the two files.
  EXPECT_EQ(std::distance(fs::directory_iterator(inbox), fs::directory_iterator()), 2);

  auto lines = json_lines(r.err);
  for (const auto& l : lines) EXPECT_NE(l.value("event", ""), "export-error") << l.dump();
  EXPECT_EQ(stored_job(lines)["last_status"], "Success") << r.err;
  // The text to wait for is the export one, since no summary of an export contains "Scheduled
  // Migration".
  EXPECT_EQ(notifications(2, "Scheduled Export"),
            (std::vector<std::pair<std::string, std::string>>{
                {"Scheduled Task Started", "Background export for " + source.name + " has begun."},
                {"Scheduled Export Completed", "Backup for " + source.name + " finished successfully."}}));
}

TEST_F(ServeSchedule, AFailedExportJobNotifiesTheConvertersOwnError) {
  const DovecotUser source = dovecot.add_user("schedpst");
  dovecot.seed(source, "INBOX", std::vector<std::string>{message(1), message(2)});
  const fs::path output = tmp.path() / "backup";
  fs::create_directories(output);
  json job = export_job("pst_1", source, output);
  // A format that the converter refuses, so the error comes from the converter and not from the
  // server or the disk.
  job["format"] = "pst";

  add(job);
  ChildResult r = finish_after_stamp();
  EXPECT_EQ(r.exit_code, 0);

  const std::string text = "Format pst is not supported by this converter";
  auto lines = json_lines(r.err);
  std::vector<std::string> errors;
  for (const auto& l : lines)
    if (l.value("event", "") == "export-error") errors.push_back(l["payload"]);
  // One cause, one event: the converter's own, which the run does not repeat.
  EXPECT_EQ(errors, std::vector<std::string>{text}) << r.err;
  EXPECT_EQ(stored_job(lines)["last_status"], "Failed");
  // The event above holds the converter's text without a "Scheduled Export Failed: " prefix; here
  // that prefix is the summary, and the text follows the account.
  EXPECT_EQ(notifications(2, "Scheduled Export"),
            (std::vector<std::pair<std::string, std::string>>{
                {"Scheduled Task Started", "Background export for " + source.name + " has begun."},
                {"Scheduled Export Failed", "Account: " + source.name + "\nError: " + text}}));
}

// A scheduled export and a scheduled migration whose source answered a UID
// FETCH with OK but left a message out: each is stamped Failed, its event and
// its notification say how many of how many were not copied and why the
// first one was not, and what it wrote stays.
TEST_F(ServeSchedule, ARunThatPassedAMessageOverIsNoSuccess) {
  std::map<std::string, std::vector<ServedMessage>> folders;
  // Three messages are served and one of them is left out below, which gives the "1 of 3" in the
  // expected text.
  for (int i = 1; i <= 3; ++i) folders["INBOX"].push_back({message(i), {}});
  AnsweringOptions options{.capabilities = "IMAP4rev1 LITERAL+", .folders = folders};
  // The number is the UID of the message to leave out, the same 2 that the error text names.
  options.left_out = {2};
  AnsweringImapServer source(options);
  // Both jobs read from this one server, and its user name "gapped" is the account that the
  // failure notifications show.
  const json gapped = {{"server", "127.0.0.1"}, {"port", source.port()}, {"user", "gapped"}, {"pass", "pw"},
                       {"useSsl", false}};
  const DovecotUser target = dovecot.add_user("schedgapdst");
  const fs::path output = tmp.path() / "backup";
  fs::create_directories(output);
  json exported = export_job("gap_export", target, output);
  // Takes the place of the Dovecot source that export_job filled in; `target` was passed there
  // just to build the job.
  exported["source_config"] = gapped;
  json migrated = migration_job("gap_migration", target, target, target.password);
  migrated["source_config"] = gapped;
  add(exported);
  add(migrated);
  // Two jobs, two runs, two stamps.
  ChildResult r = finish_after_stamp(2);
  EXPECT_EQ(r.exit_code, 0);

  // Begins with a space because "Export" or "Migration" is put in front: "Export finished, but 1
  // of 3 messages was not copied: ...".
  const std::string missing = " finished, but 1 of 3 messages was not copied: the server sent no body for UID 2 in INBOX";
  auto lines = json_lines(r.err);
  // A set, because the order in which the two runs end is not part of what is tested. Comparing
  // the whole set still fails on a further, different error.
  std::set<std::string> errors;
  for (const auto& l : lines)
    if (l.value("event", "") == "export-error") errors.insert(l["payload"].get<std::string>());
  EXPECT_EQ(errors, (std::set<std::string>{"Scheduled Export Failed: Export" + missing,
                                           "Scheduled Migration Failed: Migration" + missing}))
      << r.err;
  for (const auto& job : stored_jobs(lines)) EXPECT_EQ(job["last_status"], "Failed") << job["id"];
  EXPECT_EQ(stored_jobs(lines).size(), 2u);

  const auto notes = notifications(4);
  // Four notifications are expected, a start and an end for each run; as their order may vary, the
  // two failures are looked up in a set.
  const std::set<std::pair<std::string, std::string>> shown(notes.begin(), notes.end());
  EXPECT_TRUE(shown.count({"Scheduled Export Failed", "Account: gapped\nError: Export" + missing})) << r.err;
  EXPECT_TRUE(shown.count({"Scheduled Migration Failed", "Account: gapped\nError: Migration" + missing})) << r.err;

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(output / "Migration_Export" / "INBOX"))
    files.push_back(entry.path().filename().string());
  // A directory iterator has no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  // The gap is at message 2 and message 3 is there: the run went on behind the message it missed,
  // and a Failed stamp does not remove what was written.
  EXPECT_EQ(files, (std::vector<std::string>{"Scheduled 1.eml", "Scheduled 3.eml"}));
  std::vector<std::string> copied;
  for (const auto& m : read_folder(target, "Scheduled/INBOX")) copied.push_back(m.bytes);
  EXPECT_EQ(copied, (std::vector<std::string>{message(1), message(3)}));
}

TEST_F(ServeSchedule, ThreeJobsDueInTheSameSecondAllRunOneAfterAnother) {
  auto users = dovecot.add_users({"triosrc", "triodst"});
  const DovecotUser &source = users[0], &target = users[1];
  // One, two and three messages in folders of their own, so the progress events tell which run
  // they belong to.
  dovecot.seed(source, "One", std::vector<std::string>{message(1)});
  dovecot.seed(source, "Two", std::vector<std::string>{message(2), message(3)});
  dovecot.seed(source, "Three", std::vector<std::string>{message(4), message(5), message(6)});

  // Three jobs of one account, each with its own folder, all at one second.
  const std::string at = once_in(6s);
  const std::vector<std::string> folders = {"One", "Two", "Three"};
  for (const auto& folder : folders) {
    json job = migration_job("trio_" + folder, source, target, target.password);
    // Replaces each job's own due time with the shared one. once_in called in the loop could give
    // different seconds; called once before it, the three are due together.
    job["cron_expression"] = at;
    // The braces make an array of one name, the form the folder list has in migration_job.
    job["folders"] = {folder};
    add(job);
  }
  // One stamp for each of the three runs.
  ChildResult r = finish_after_stamp(3);
  EXPECT_EQ(r.exit_code, 0);

  for (const auto& folder : folders)
    EXPECT_EQ(read_folder(target, "Scheduled/" + folder), read_folder(source, folder)) << folder;
  EXPECT_EQ(count_of(r.out, "Running scheduled job: trio_"), 3u) << r.out;

  // One run after another: each run's progress events stand together, and
  // each run's stamp follows its own progress.
  auto lines = json_lines(r.err);
  std::vector<std::string> runs;  // folder of each progress event, "|" for a stamp
  for (const auto& l : lines) {
    if (l.value("event", "") == "migration-progress") {
      const std::string folder = l["payload"]["folder"];
      // Consecutive events of one folder become one entry. Runs that follow one another give, for
      // example, One | Two | Three |, which is 6 entries; if Two and Three took turns, Two would
      // appear again and the list would be longer.
      if (runs.empty() || runs.back() != folder) runs.push_back(folder);
    } else if (l.value("event", "") == "schedules-updated") {
      runs.push_back("|");
    }
  }
  ASSERT_EQ(runs.size(), 6u) << r.err;
  // Folders stand at the even places and stamps at the odd ones. Which folder comes first is left
  // open.
  for (std::size_t i = 0; i < runs.size(); i += 2) EXPECT_EQ(runs[i + 1], "|") << r.err;

  json jobs = stored_jobs(lines);
  ASSERT_EQ(jobs.size(), 3u);
  for (const auto& job : jobs) EXPECT_EQ(job["last_status"], "Success") << job["id"];
  // A start and an end notification for each of the three jobs.
  EXPECT_EQ(notifications(6).size(), 6u);
}

TEST_F(ServeSchedule, TwoProcessesOnOneDataFolderKeepEveryAdd) {
  // The second process works on the same data folder, and so on the same stored jobs, as the one
  // from SetUp.
  auto second = started_serve();
  ASSERT_NE(second, nullptr);
  const DovecotUser source = dovecot.add_user("twoproc");
  constexpr int kEach = 20;
  ChildProcess* processes[] = {serve.get(), second.get()};
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kEach; ++i) {
      // The ids run from p0_0 to p0_19 and from p1_0 to p1_19, so no two jobs share one, and a
      // lost add shows in the count at the end.
      json job = migration_job("p" + std::to_string(p) + "_" + std::to_string(i), source, source, source.password);
      // Due in 2099, so no job fires while the test runs.
      job["cron_expression"] = "0 0 0 1 1 * 2099";
      // The answers are not awaited here, so both processes have adds to work on at the same time,
      // and a save that ignored the other's jobs would lose some.
      ASSERT_TRUE(processes[p]->write_line(add_line(job)));
    }
  }
  const std::string answered = R"("control":"add_scheduled_job","ok":true)";
  for (ChildProcess* process : processes)
    ASSERT_TRUE(wait_for_err_count(*process, answered, kEach, 60s)) << process->err_so_far();

  // The second process is ended first, so all of its adds are done when the first one is asked for
  // the list.
  second->close_stdin();
  EXPECT_EQ(second->wait(30s).exit_code, 0);
  EXPECT_TRUE(serve->write_line(R"({"cmd":"get_scheduled_jobs"})"));
  EXPECT_TRUE(serve->wait_for_err(R"("control":"get_scheduled_jobs")")) << serve->err_so_far();
  serve->close_stdin();
  ChildResult r = serve->wait(30s);
  std::set<std::string> ids;
  for (const auto& job : stored_jobs(json_lines(r.err))) ids.insert(job["id"].get<std::string>());
  // Twenty jobs from each process make 40. The first process has to list those that the second one
  // added as well.
  EXPECT_EQ(ids.size(), std::size_t(2 * kEach));
}

// The due times named by the log lines of standard error that contain
// `marker` followed by the due time.
std::vector<std::string> due_times_after(const std::vector<std::string>& lines, const std::string& marker) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    const auto at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string due = line.substr(at + marker.size());
    // The due time ends at the first space or semicolon, or at the end of the line if there is
    // neither. With the marker "runs for ", the text "runs for T; more" gives "T". The marker has
    // to include the space in front of the due time.
    due = due.substr(0, due.find_first_of(" ;"));
    out.push_back(due);
  }
  return out;
}

// The due times of the job that a process passed over: run before, or
// being run by the other process.
std::vector<std::string> passed_over_due_times(const std::vector<std::string>& lines, const std::string& job) {
  std::vector<std::string> out = due_times_after(lines, "Scheduled job " + job + " has already been run for ");
  for (const auto& due : due_times_after(lines, "Scheduled job " + job + " is being run for ")) out.push_back(due);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Unlike json_lines this keeps every line, empty ones too, because the log lines are what the
  // tests look at here.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  // The rest behind the last newline, if there is one, is a line as well.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

TEST_F(ServeSchedule, TwoProcessesOnOneDataFolderRunEachDueTimeOnceAndARemovedJobNeverAgain) {
  auto users = dovecot.add_users({"duesrc", "duedst"});
  const DovecotUser &source = users[0], &target = users[1];
  dovecot.seed(source, "INBOX", std::vector<std::string>{message(1), message(2)});
  json job = migration_job("every_3s", source, target, target.password);
  // Fires at every third second, so both processes meet the same due times again and again.
  job["cron_expression"] = "*/3 * * * * *";
  add(job);
  // The second process reads the job at its start and fires it too.
  auto second = started_serve();
  ASSERT_NE(second, nullptr);

  const std::string ran = "Scheduled job every_3s runs for ";
  // Either process may take a due time, so the runs are counted over both outputs.
  const auto runs_so_far = [&] { return count_of(serve->err_so_far(), ran) + count_of(second->err_so_far(), ran); };
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (runs_so_far() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_GE(runs_so_far(), 4u) << serve->err_so_far() << second->err_so_far();

  // Removed in the first process: the second one's entry goes on firing
  // and runs nothing.
  ASSERT_TRUE(serve->write_line(R"({"cmd":"remove_scheduled_job","args":{"id":"every_3s"}})"));
  ASSERT_TRUE(serve->wait_for_err(R"("control":"remove_scheduled_job")")) << serve->err_so_far();
  const std::string gone = "Scheduled job every_3s is no longer stored; its firing for ";
  // The first such line shows that the second process found the job gone, the second one that its
  // entry kept on firing after that.
  ASSERT_TRUE(wait_for_err_count(*second, gone, 2, 60s)) << second->err_so_far();
  serve->close_stdin();
  second->close_stdin();
  // The logs are taken apart after both processes have ended, so no line can be missing or half
  // written.
  const std::vector<std::string> first_lines = lines_of(serve->wait(30s).err);
  const std::vector<std::string> second_lines = lines_of(second->wait(30s).err);

  // Each due time ran once, in one of the two; the other passed it over.
  std::vector<std::string> run_dues = due_times_after(first_lines, ran);
  for (const auto& due : due_times_after(second_lines, ran)) run_dues.push_back(due);
  const std::set<std::string> distinct(run_dues.begin(), run_dues.end());
  // A due time that ran twice is in the list twice but in the set once, which makes the sizes
  // differ.
  EXPECT_EQ(distinct.size(), run_dues.size()) << "a due time ran twice";
  std::size_t passed = 0;
  for (const auto* lines : {&first_lines, &second_lines}) {
    for (const auto& due : passed_over_due_times(*lines, "every_3s")) {
      // A process may pass a due time over when it has been taken, so the same due time has to be
      // among the runs.
      EXPECT_TRUE(distinct.count(due)) << due;
      ++passed;
    }
  }
  // Without one due time passed over, the check for double runs would prove little, as one process
  // might have done all the firing alone.
  EXPECT_GE(passed, 1u) << "both processes fire the job's due times";

  // After the removal: nothing more in the second process once it has
  // found the job gone, and at most the run under way in the first.
  bool found_gone = false;
  for (const auto& line : second_lines) {
    // Once set, the flag stays set, so the line that reports the job gone and all lines after it
    // must not start a run.
    found_gone = found_gone || line.find(gone) != std::string::npos;
    if (found_gone) {
      EXPECT_EQ(line.find(ran), std::string::npos) << line;
    }
  }
  std::size_t after_removal = 0;
  bool removed = false;
  for (const auto& line : first_lines) {
    removed = removed || line.find(R"("control":"remove_scheduled_job")") != std::string::npos;
    // Counts runs logged behind the answer to the removal. One is allowed, for a firing that was
    // already on its way.
    if (removed && line.find(ran) != std::string::npos) ++after_removal;
  }
  EXPECT_LE(after_removal, 1u);

  // Every run copied the whole folder once.
  EXPECT_EQ(read_folder(target, "Scheduled/INBOX").size(), 2 * run_dues.size());
}

TEST_F(ServeSchedule, StartUpGoesOnPastAFolderANamedPipeOrAHugeFileCalledSchedulesJson) {
  const fs::path file = data_dir / "schedules.json";
  constexpr off_t kGiB = off_t{1} << 30;
  // 1 << 30 is 1073741824, the byte count that the warning has to name.
  const std::string too_large = "larger than the 8 MiB a state file may hold (" + std::to_string(kGiB) + " bytes)";
  struct Case {
    std::string kind;
    std::string loaded;  // the warning of the load at start-up
    std::string saved;   // the warning of the first save
  };
  // Each case holds what stands in place of schedules.json, what start-up says about it and what
  // the first save says when it moves it out of the way.
  const Case cases[] = {
      {"a named pipe", file.string() + " is a named pipe, not a regular file; it is read as empty",
       file.string() + " was a named pipe, not a regular file; it is kept as"},
      {"a folder", file.string() + " is a folder, not a regular file; it is read as empty",
       file.string() + " was a folder, not a regular file; it is kept as"},
      // Sparse: a gigabyte that takes no room on the disk.
      {"a sparse file", file.string() + " is " + too_large + "; it is read as empty",
       "schedules.json is " + too_large + "; it is kept as"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The process of SetUp or of the previous case has to be gone before its files are changed.
    serve.reset();
    for (const auto& e : fs::directory_iterator(data_dir))
      if (e.path().filename().string().starts_with("schedules.json")) fs::remove_all(e.path());
    if (c.kind == "a folder") {
      fs::create_directory(file);
    } else if (c.kind == "a named pipe") {
      // Opening a pipe for reading blocks until somebody opens it for writing, so a start-up that
      // simply opened this file would hang.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      // Sets the size without writing data, so the file reports a gigabyte at once.
      ASSERT_EQ(::ftruncate(fd, kGiB), 0);
      ::close(fd);
    }

    const auto start = std::chrono::steady_clock::now();
    serve = started_serve();  // the windows are settled: start-up went on
    ASSERT_NE(serve, nullptr);
    // Generous: reading the gigabyte whole took minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // This is the warning of the load, so it has to be there before any job is added.
    EXPECT_NE(serve->err_so_far().find(c.loaded), std::string::npos) << serve->err_so_far();
    // The id takes three letters from the kind: "a named pipe" gives after_nam, "a folder"
    // after_fol and "a sparse file" after_spa. Empty users are enough, as the job is due in 2099
    // and does not run.
    json job = migration_job("after_" + c.kind.substr(2, 3), DovecotUser{}, DovecotUser{}, "");
    job["cron_expression"] = "0 0 0 1 1 * 2099";
    add(job);
    // The add makes serve save for the first time, and the save reports what it found in the
    // file's place.
    EXPECT_NE(serve->err_so_far().find(c.saved), std::string::npos) << serve->err_so_far();
    EXPECT_TRUE(serve->write_line(R"({"cmd":"get_scheduled_jobs"})"));
    EXPECT_TRUE(serve->wait_for_err(R"("control":"get_scheduled_jobs")")) << serve->err_so_far();
    serve->close_stdin();
    auto jobs = stored_jobs(json_lines(serve->wait(30s).err));
    // Exactly the job just added: the old entry was read as empty, and the save put a real file in
    // its place.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["id"], job["id"]);
  }
}

// Two processes on a data folder whose lock files no process can open (a
// folder, a symbolic link, a file of another user: here one that is
// immutable, which root cannot open either), or with a folder in place of
// the claims file: each due time runs once, and the log says what it found.
TEST_F(ServeSchedule, TwoProcessesRunEachDueTimeOnceWhateverStandsInPlaceOfTheLockOrClaimsFile) {
  // The runtime folder is private to the test, with mode 0700 as such a folder should have. The
  // variable is set before the loop starts its processes, so both of them see the same folder.
  const fs::path runtime = tmp.path() / "runtime";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::vector<std::string> lock_files = {"schedules.json.lock", "schedules.json.claims.lock"};
  struct Case {
    std::string what;
    std::function<bool(const fs::path&)> make;  // false: cannot be shown here
    std::string warning;
  };
  // Turns a function that makes one path into one that does so for both lock files of a data
  // folder. `make` is captured by value because the parameter is gone when the case runs;
  // lock_files outlives the cases, so a reference will do.
  const auto each_lock = [&](const std::function<bool(const fs::path&)>& make) {
    return [&lock_files, make](const fs::path& data) {
      // all_of stops at the first failure, and the case is then reported as one that cannot be
      // shown.
      return std::all_of(lock_files.begin(), lock_files.end(), [&](const std::string& name) { return make(data / name); });
    };
  };
  const std::string claims_lock = (data_dir / "schedules.json.claims.lock").string();
  const Case cases[] = {
      {"folders as lock files", each_lock([](const fs::path& f) { return fs::create_directory(f); }),
       claims_lock + " is a folder; "},
      {"dangling symbolic links as lock files",
       each_lock([](const fs::path& f) { return ::symlink("/nonexistent/corvane.lock", f.c_str()) == 0; }),
       claims_lock + " is a symbolic link; "},
      {"lock files that cannot be opened", each_lock([](const fs::path& f) {
         // chattr needs a file that exists, so an empty one is created first.
         std::ofstream(f) << "";
         // Setting the immutable flag takes privileges and a file system that knows it. Where it
         // fails, the result is false and the case is skipped, not failed.
         return std::system(("chattr +i '" + f.string() + "' 2>/dev/null").c_str()) == 0;
       }),
       claims_lock + " cannot be opened: Operation not permitted (os error 1); "},
      {"a folder as the claims file",
       [](const fs::path& data) { return fs::create_directory(data / "schedules.json.claims"); },
       (data_dir / "schedules.json.claims").string() + " is a folder, not a regular file; it is kept as "
                                                       "schedules.json.claims.bad-"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve.reset();
    // An immutable file cannot be deleted, so the flag has to be cleared before remove_all. For
    // files without the flag, or missing ones, the command changes nothing.
    for (const auto& name : lock_files)
      std::system(("chattr -i '" + (data_dir / name).string() + "' 2>/dev/null").c_str());
    // Each case starts with an empty data folder, so no claims or jobs of the previous one are
    // left.
    fs::remove_all(data_dir);
    fs::create_directories(data_dir);
    // The obstacle is put in place while no serve is running, so both processes meet it from their
    // start.
    if (!c.make(data_dir)) {
      std::cout << "not shown here: " << c.what << "\n";
      continue;
    }
    // A number per case shown keeps the job ids and the Dovecot users of the cases apart:
    // guarded_1, guarded_1src, guarded_1dst, then guarded_2.
    const std::string id = "guarded_" + std::to_string(++n);
    auto users = dovecot.add_users({id + "src", id + "dst"});
    dovecot.seed(users[0], "INBOX", std::vector<std::string>{message(1)});
    serve = started_serve();
    ASSERT_NE(serve, nullptr);
    json job = migration_job(id, users[0], users[1], users[1].password);
    job["cron_expression"] = "*/2 * * * * *";
    // Added before the second process starts, so that one has the job from its start.
    add(job);
    auto second = started_serve();
    ASSERT_NE(second, nullptr);

    const std::string ran = "Scheduled job " + id + " runs for ";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Leaves the loop after four runs over both processes or at the deadline; which of the two it
    // was shows in the check of run_dues below.
    while (count_of(serve->err_so_far(), ran) + count_of(second->err_so_far(), ran) < 4 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    serve->close_stdin();
    second->close_stdin();
    const std::string first_err = serve->wait(30s).err, second_err = second->wait(30s).err;
    const std::vector<std::string> first_lines = lines_of(first_err), second_lines = lines_of(second_err);
    std::vector<std::string> run_dues = due_times_after(first_lines, ran);
    for (const auto& due : due_times_after(second_lines, ran)) run_dues.push_back(due);
    EXPECT_GE(run_dues.size(), 4u) << first_err << second_err;
    const std::set<std::string> distinct(run_dues.begin(), run_dues.end());
    // The core of the test: without usable lock or claims files the two processes still must not
    // both run a due time.
    EXPECT_EQ(distinct.size(), run_dues.size()) << "a due time ran twice\n" << first_err << second_err;
    // Shows that the two really competed for the job; otherwise the check above would hold for one
    // process working alone.
    EXPECT_GE(passed_over_due_times(first_lines, id).size() + passed_over_due_times(second_lines, id).size(), 1u);
    // Either process may be the one that reports the obstacle, so both logs are searched together.
    EXPECT_NE((first_err + second_err).find(c.warning), std::string::npos) << first_err << second_err;
    serve.reset();
  }
  // Cleared once more after the last case, so that the temporary folder can be deleted.
  for (const auto& name : lock_files)
    std::system(("chattr -i '" + (data_dir / name).string() + "' 2>/dev/null").c_str());
  ::unsetenv("XDG_RUNTIME_DIR");
}

// The process that claimed a due time is killed in the middle of its run:
// the other process on the data folder takes the due time over, runs it once,
// late, and says so.
TEST_F(ServeSchedule, AKilledClaimantsDueTimeIsRunOnceByTheOtherProcess) {
  // The first fetch of a body trickles, so the first run is still under way
  // when it is killed; the run that takes over is served in full.
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (int i = 1; i <= 3; ++i) folders["INBOX"].push_back({message(i), {}});
  AnsweringOptions options{.capabilities = "IMAP4rev1 LITERAL+", .folders = folders};
  options.drop = {DropPlace::MidFetch, "", 1, DropManner::Trickle, std::chrono::milliseconds(200)};
  AnsweringImapServer source(options);
  // This user is the target; it is also passed as the source just to build the job, and
  // source_config is replaced below.
  const DovecotUser target = dovecot.add_user("killdst");
  json job = migration_job("killed_1", target, target, target.password);
  job["source_config"] = {{"server", "127.0.0.1"}, {"port", source.port()}, {"user", "me"}, {"pass", "pw"},
                          {"useSsl", false}};
  // Due in 5 s, so that the second process can be up by then and either of the two may claim the
  // run.
  job["cron_expression"] = once_in(5s);
  add(job);
  auto second = started_serve();
  ASSERT_NE(second, nullptr);

  const std::string ran = "Scheduled job killed_1 runs for ";
  // Which process claims the due time is not fixed, so both logs are polled until one of them
  // shows the run.
  ChildProcess* claimant = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!claimant && std::chrono::steady_clock::now() < deadline) {
    if (serve->err_so_far().find(ran) != std::string::npos) claimant = serve.get();
    else if (second->err_so_far().find(ran) != std::string::npos) claimant = second.get();
    else std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(claimant, nullptr) << serve->err_so_far() << second->err_so_far();
  std::this_thread::sleep_for(1s);  // into the run
  // SIGKILL cannot be caught, so the claimant has no chance to finish, stamp or give up its claim.
  ASSERT_EQ(::kill(claimant->pid(), SIGKILL), 0);
  // Waiting also reaps the process; until then its pid would still exist as a zombie, and the
  // other process could take it for alive.
  const ChildResult killed = claimant->wait(10s);
  ChildProcess& survivor = claimant == serve.get() ? *second : *serve;

  ASSERT_TRUE(survivor.wait_for_err("ended before it finished; it runs again here, late", 30s)) << survivor.err_so_far();
  // One stamp is enough, as this job has one due time and the survivor did not run it before.
  ASSERT_TRUE(wait_for_err_count(survivor, R"("event":"schedules-updated")", 1, 60s)) << survivor.err_so_far();
  survivor.close_stdin();
  const ChildResult r = survivor.wait(30s);
  // The due time as the killed process logged it is the measure for the checks on the survivor.
  const std::string due = due_times_after(lines_of(killed.err), ran).at(0);
  // A list with exactly this one entry: the survivor ran the same due time, not a new one, and ran
  // it once.
  EXPECT_EQ(due_times_after(lines_of(r.err), ran), std::vector<std::string>{due}) << r.err;
  // The takeover message has to name the due time and the pid of the process that was killed.
  EXPECT_NE(r.err.find("The run of scheduled job killed_1 for " + due + " by process " +
                       std::to_string(claimant->pid())),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count_of(r.out, "Running scheduled job: killed_1"), 1u);
  std::vector<std::string> copied;
  for (const auto& m : read_folder(target, "Scheduled/INBOX")) copied.push_back(m.bytes);
  // Each message is there once, so the killed run left neither gaps nor duplicates behind.
  EXPECT_EQ(copied, (std::vector<std::string>{message(1), message(2), message(3)}));
}

// A source that trickles just above the byte floor keeps every read alive;
// the scheduled run ends within the stated bound without progress, and a
// healthy job beside it keeps its firings.
TEST_F(ServeSchedule, ASourceTricklingAboveTheFloorEndsTheScheduledRunWithinTheBound) {
  // The process from SetUp runs with the built-in settings, so it is ended and replaced by one
  // with a stall bound of 3 s and an I/O timeout of 10 s.
  serve.reset();
  // The floor: 1 KiB in each 10 s; the trickle brings 200 bytes a second.
  serve = started_serve({{"scheduled_run_stall_s", 3}, {"imap_io_timeout_ms", 10000}});
  ASSERT_NE(serve, nullptr);
  std::map<std::string, std::vector<ServedMessage>> folders;
  folders["INBOX"].push_back({message(1), {}});
  // At 200 bytes a second the 200000 bytes take 1000 s, far longer than the test waits, so the run
  // has to be ended by the stall bound.
  folders["INBOX"].push_back({message(2) + std::string(200000, 'x') + "\r\n", {}});
  AnsweringOptions options{.capabilities = "IMAP4rev1 LITERAL+", .folders = folders};
  // One chunk every 5 ms, which makes 200 bytes a second for single bytes; the floor of 1024 bytes
  // in 10 s is about 102 a second, so the read itself does not time out.
  options.drop = {DropPlace::MidFetch, "", 2, DropManner::Trickle, std::chrono::milliseconds(5)};
  AnsweringImapServer slow(options);
  auto users = dovecot.add_users({"healthysrc", "healthydst"});
  dovecot.seed(users[0], "INBOX", std::vector<std::string>{message(7)});

  json slow_job = migration_job("slow_1", users[1], users[1], users[1].password);
  // Puts the slow server in place of the Dovecot source that migration_job filled in.
  slow_job["source_config"] = {{"server", "127.0.0.1"}, {"port", slow.port()}, {"user", "me"}, {"pass", "pw"},
                               {"useSsl", false}};
  slow_job["cron_expression"] = once_in(4s);
  add(slow_job);
  json healthy = migration_job("healthy_1", users[0], users[1], users[1].password);
  healthy["cron_expression"] = "*/2 * * * * *";
  // Both jobs write to the same target user; the label keeps the copies of the healthy one in a
  // folder tree of their own.
  healthy["target_label"] = "Healthy";
  add(healthy);

  ASSERT_TRUE(serve->wait_for_err("Scheduled job slow_1 runs for ", 30s)) << serve->err_so_far();
  // Measured from the line that starts the run, so the wait for the due time does not count.
  const auto started = std::chrono::steady_clock::now();
  // The 3 seconds are the scheduled_run_stall_s passed at the start; change one and the other has
  // to follow.
  const std::string stalled = "The run made no progress (no message copied or written) for 3 seconds and was ended";
  ASSERT_TRUE(serve->wait_for_err("Scheduled Migration Failed: " + stalled, 60s)) << serve->err_so_far();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, 20s);  // the trickle alone would take over 15 minutes

  // Counted after the slow run has ended, so two more runs show that the healthy job goes on
  // afterwards and not just that it ran before.
  const std::size_t healthy_before = count_of(serve->err_so_far(), "Scheduled job healthy_1 runs for ");
  ASSERT_TRUE(wait_for_err_count(*serve, "Scheduled job healthy_1 runs for ", healthy_before + 2, 30s))
      << serve->err_so_far();
  EXPECT_TRUE(serve->write_line(R"({"cmd":"get_scheduled_jobs"})"));
  EXPECT_TRUE(serve->wait_for_err(R"("control":"get_scheduled_jobs")")) << serve->err_so_far();
  serve->close_stdin();
  const ChildResult r = serve->wait(30s);
  // Runs take turns, so a firing of healthy_1 had to wait while slow_1 was running; the next
  // firing found it waiting and was reported, not queued as well.
  EXPECT_NE(r.err.find("Scheduled job healthy_1 is already waiting for its turn; its firing for "), std::string::npos)
      << r.err;
  for (const auto& stored : stored_jobs(json_lines(r.err)))
    EXPECT_EQ(stored["last_status"], stored["id"] == "slow_1" ? "Failed" : "Success") << stored.dump();
}

}  // namespace
}  // namespace corvane::testing
