// One run of a stored job: notifications, events, the shared records and the
// stamp, over stand-in roads.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "imap_service/runs/progress.h"
#include "imap_service/runs/run_control.h"
#include "lib/shared_records.h"
#include "platform/net/stream_group.h"
#include "schedule_fixture.h"
#include "schedule_manager/job_account.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using Notes = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// Calls the runner directly instead of waiting for a due time, and reads what it left in the
// recording shell, the roads and the schedules file. The shell's records grow for the whole test,
// so the helpers show only what came after the last `mark()`, or everything if it was not called.
struct JobRunnerTest : ScheduleFixture {
  // What the shell had recorded before the run under test.
  std::size_t notes_before = 0, events_before = 0;
  // Call this just before a run when an earlier one in the same test has already left
  // notifications or events.
  void mark() {
    notes_before = shell.notifications().size();
    events_before = shell.events().size();
  }
  Notes notes() {
    auto all = shell.notifications();
    return Notes(all.begin() + notes_before, all.end());
  }
  std::vector<RecordedEvent> events() {
    auto all = shell.events();
    return std::vector<RecordedEvent>(all.begin() + events_before, all.end());
  }

  // A record that does not parse fails the test but still yields an empty job, since the value of
  // a failed result must not be read.
  records::ScheduledJob job_of(const json& j) {
    auto job = records::scheduled_job_from_value(j);
    EXPECT_TRUE(job.ok()) << (job.ok() ? "" : job.error());
    return job.ok() ? *job : records::ScheduledJob{};
  }
  // Returns when the run is over, so a test can check its effects on the next line without
  // waiting.
  void run(const json& j) { run_scheduled_job(app, job_of(j), *env().roads); }
  Names event_names() {
    Names out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }
  // Gives the payload of the first event of that name since the mark. An empty text means there
  // was no such event, which differs from "null", the payload of an event that carries a JSON
  // null.
  std::string event_payload(const std::string& name) {
    for (const auto& e : events())
      if (e.name == name) return e.payload_json;
    return "";
  }
};

// Connection values are free JSON, so the conversion must cope with any type. A member of the
// wrong type counts as missing and takes its default instead of failing the job.
TEST(JobAccount, ConnectionObjectsGiveAccountsWithDefaults) {
  struct Case {
    const char* connection;
    std::uint16_t port;
    bool use_ssl;
    const char* why;
  };
  const Case cases[] = {
      {R"({"server":"s","user":"u","pass":"p"})", 993, true, "missing port and useSsl"},
      {R"({"port":143,"useSsl":false})", 143, false, "given"},
      {R"({"port":"143","useSsl":"false"})", 993, true, "texts are not numbers or flags"},
      {R"({"port":143.5})", 993, true, "a fraction"},
      {R"({"port":-1})", 993, true, "negative"},
      {R"({"port":70000})", 993, true, "above a port"},
      {R"({"port":0})", 0, true, "zero is a whole number"},
      {R"("not an object")", 993, true, "not an object"},
      {R"(null)", 993, true, "null"},
  };
  for (const auto& c : cases) {
    // A port outside 16 bits takes the default and is not cut down: 70000 would otherwise wrap to
    // 4464. Zero is in range and is kept.
    auto a = account_from_connection(json::parse(c.connection));
    EXPECT_EQ(a.port, c.port) << c.why;
    EXPECT_EQ(a.use_ssl, c.use_ssl) << c.why;
  }
  // The optional members distinguish an empty text, which stays present, from null, which counts
  // as absent. The plain texts have no such state, so a user given as a number becomes empty.
  auto a = account_from_connection(json::parse(
      R"({"server":"imap.x","user":7,"pass":"p","tenantId":"","clientId":null,"clientSecret":"s","refreshToken":"r"})"));
  EXPECT_EQ(a.server, "imap.x");
  EXPECT_EQ(a.user, "");  // not a text
  EXPECT_EQ(a.pass, "p");
  EXPECT_EQ(a.tenant_id, std::optional<std::string>(""));  // present and empty
  EXPECT_EQ(a.client_id, std::nullopt);
  EXPECT_EQ(a.client_secret, std::optional<std::string>("s"));
  EXPECT_EQ(a.refresh_token, std::optional<std::string>("r"));

  // An empty user is still a text and is kept as the label; only a missing user or one of another
  // type gives "account".
  EXPECT_EQ(account_label(json::parse(R"({"user":"ann"})")), "ann");
  EXPECT_EQ(account_label(json::parse(R"({"user":""})")), "");
  EXPECT_EQ(account_label(json::parse(R"({"user":5})")), "account");
  EXPECT_EQ(account_label(json::parse(R"({})")), "account");
}

// Marks the error as already shown to the pages. The runner then leaves out its own "export-error"
// event but still sends the notification and stamps the job as failed.
Error shown_error(std::string text) {
  Error e = make_error(std::move(text));
  e.shown = true;
  return e;
}

// Each row gives one job and an outcome for its road, then everything the run should leave behind:
// the road called, notifications, events in order and the stamp. A migration without a target ends
// after the first notification, without reaching a road, yet is stamped "Failed". An export does
// not need the target.
TEST_F(JobRunnerTest, OutcomesOfBothRoads) {
  struct Case {
    const char* why;
    bool is_export;
    bool no_target;
    bool no_user;
    // The outcome the road returns; an empty initialiser means success.
    Status outcome;
    Names runs;
    Notes notes;
    Names events;
    // Null where no such event is expected. Otherwise it is the payload as JSON text, hence the
    // quotes inside the string.
    const char* export_error;
    const char* status;
  };
  const std::string started_m = "Background migration for ann@source.test has begun.";
  const std::string started_e = "Background export for ann@source.test has begun.";
  const Case cases[] = {
      {"migration succeeds", false, false, false, {}, {"migrate j"},
       {{"Scheduled Task Started", started_m},
        {"Scheduled Migration Completed", "Migration for ann@source.test finished successfully."}},
       {"migration-progress", "migration-progress", "schedules-updated"}, nullptr, "Success"},
      {"migration fails", false, false, false, make_error("Failed to append message to target: NO quota"),
       {"migrate j"},
       {{"Scheduled Task Started", started_m},
        {"Scheduled Migration Failed", "Account: ann@source.test\nError: Failed to append message to target: NO quota"}},
       {"migration-progress", "migration-progress", "export-error", "schedules-updated"},
       "\"Scheduled Migration Failed: Failed to append message to target: NO quota\"", "Failed"},
      {"migration without a target", false, true, false, {}, {}, {{"Scheduled Task Started", started_m}},
       {"schedules-updated"}, nullptr, "Failed"},
      {"source without a user", false, false, true, {}, {"migrate j"},
       {{"Scheduled Task Started", "Background migration for account has begun."},
        {"Scheduled Migration Completed", "Migration for account finished successfully."}},
       {"migration-progress", "migration-progress", "schedules-updated"}, nullptr, "Success"},
      {"export succeeds without a target", true, true, false, {}, {"export j"},
       {{"Scheduled Task Started", started_e},
        {"Scheduled Export Completed", "Backup for ann@source.test finished successfully."}},
       {"schedules-updated"}, nullptr, "Success"},
      {"export fails", true, false, false, make_error("No messages found in the selected folders."), {"export j"},
       {{"Scheduled Task Started", started_e},
        {"Scheduled Export Failed", "Account: ann@source.test\nError: No messages found in the selected folders."}},
       {"export-error", "schedules-updated"}, "\"Scheduled Export Failed: No messages found in the selected folders.\"",
       "Failed"},
      // The converter's own error reached the pages as it stopped: one cause, one event.
      {"export fails on an error the pages have heard", true, false, false, shown_error("Folder INBOX cannot be written"),
       {"export j"},
       {{"Scheduled Task Started", started_e},
        {"Scheduled Export Failed", "Account: ann@source.test\nError: Folder INBOX cannot be written"}},
       {"schedules-updated"}, nullptr, "Failed"},
  };
  ASSERT_NE(start(), nullptr);
  // Two steps give the two "migration-progress" events in the rows where a migration reaches its
  // road.
  roads->progress_steps = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    mark();
    // The roads are shared by all rows, so the calls of the row before must go first.
    roads->runs.clear();
    roads->outcome = c.outcome;
    // Stopped on purpose beforehand: the check for Running after the run then proves that the run
    // itself reset the control.
    app.state().find<MigrationManager>()->stop();  // a run starts Running
    json j = job_json("j", "@daily", c.is_export);
    if (c.no_target) j["target_config"] = nullptr;
    if (c.no_user) j["source_config"].erase("user");
    // The stamp goes into a stored record, so the job must be in the file before it runs. This
    // also replaces the record stamped by the row before.
    write_schedules(data.path(), {j});

    ::testing::internal::CaptureStdout();
    run(j);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Running scheduled job: j\n");

    EXPECT_EQ(runs(), c.runs);
    EXPECT_EQ(notes(), c.notes);
    EXPECT_EQ(event_names(), c.events);
    if (c.export_error) {
      EXPECT_EQ(event_payload("export-error"), c.export_error);
    }
    EXPECT_EQ(event_payload("schedules-updated"), "null");
    EXPECT_EQ(app.state().find<MigrationManager>()->get(), RunControl::Running);
    // Checked for failures too: the progress record must not stay marked as running once the job
    // has ended, however it ended.
    EXPECT_FALSE(app.state().find<ProgressManager>()->snapshot().is_running);

    json stored = stored_jobs(data.path());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["last_status"], c.status);
    // Only the shape of the stamp is checked here, as its value depends on the clock.
    EXPECT_TRUE(std::regex_match(stored[0]["last_run"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    EXPECT_EQ(stored[0]["cron_expression"], "@daily");  // the rest as it was
  }
}

// Each side that has a refresh token gets a new access token before its road is called, the source
// first and then the target. The token takes the place of the account's password, and an account
// without a refresh token keeps the password it was stored with.
TEST_F(JobRunnerTest, RefreshTokensAreRedeemedBeforeTheRun) {
  ASSERT_NE(start(), nullptr);
  json j = job_json("j", "@daily");
  j["source_config"]["refreshToken"] = "r1";
  j["source_config"]["clientId"] = "c";
  j["target_config"]["refreshToken"] = "r2";
  run(j);
  EXPECT_EQ(roads->refreshed, (Names{"ann@source.test", "bob@target.test"}));
  ASSERT_EQ(roads->sources.size(), 1u);
  EXPECT_EQ(roads->sources[0].pass, "fresh-token");
  EXPECT_EQ(roads->targets[0].pass, "fresh-token");

  roads->refreshed.clear();
  run(job_json("k", "@daily"));  // no refresh token: nothing redeemed
  EXPECT_EQ(roads->refreshed, Names{});
  // The roads keep the accounts of both runs, so index 1 is the second run's source.
  EXPECT_EQ(roads->sources[1].pass, "secret-a");
}

// Ids in the file need not be unique. With two records called "twin", only the first is stamped,
// even though either could have been the one that ran.
TEST_F(JobRunnerTest, StampGoesToTheFirstJobOfTheIdOrNowhere) {
  ASSERT_NE(start(), nullptr);
  write_schedules(data.path(), {job_json("other", "@daily"), job_json("twin", "@daily"), job_json("twin", "@hourly")});
  run(job_json("twin", "@daily"));
  json stored = stored_jobs(data.path());
  EXPECT_EQ(stored[0]["last_status"], nullptr);
  EXPECT_EQ(stored[1]["last_status"], "Success");
  EXPECT_EQ(stored[2]["last_status"], nullptr);
  // The update event comes last, after the progress events, so pages that reload on it find the
  // stamp already written.
  EXPECT_EQ(event_names().back(), "schedules-updated");

  // A job removed while it ran: notifications as usual, no stamp, no event.
  mark();
  run(job_json("removed", "@daily"));
  EXPECT_EQ(notes().size(), 2u);
  EXPECT_EQ(event_names(), Names{});
  // The whole file is compared, so a removed job must neither return nor change the records of the
  // others.
  EXPECT_EQ(stored_jobs(data.path()), stored);
}

TEST_F(JobRunnerTest, TheStampNeverReadsEarlierThanTheRealTimeClock) {
  // Just after a second begins, the coarse clock still shows the second
  // before; the stamp must not.
  using std::chrono::system_clock;
  for (int round = 0; round < 3; ++round) {
    const std::time_t second = system_clock::to_time_t(system_clock::now());
    // Spins without sleeping, so that the stamp is taken in the first moments of a new second,
    // where a lagging clock would show the old one.
    while (system_clock::to_time_t(system_clock::now()) == second) {
    }
    // Read before the stamp is made, so a correct stamp can only be equal or later, even if the
    // second turns in between.
    const std::time_t before = system_clock::to_time_t(system_clock::now());
    const std::string stamp = local_stamp_now();
    // Zeroed first because strptime fills in only the fields named in its format.
    std::tm t{};
    ASSERT_NE(::strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &t), nullptr) << stamp;
    EXPECT_GE(::timegm(&t), before) << stamp;  // the fixture's zone is UTC
  }
}

// A run that makes no progress for the stated time ends with a clear text,
// whatever its connections do: the watchdog ends the run's connections,
// which its road sees as lost, and the run fails with the watchdog's text.
TEST_F(JobRunnerTest, ARunWithoutProgressForTheStatedTimeEndsWithAClearText) {
  // A limit of one second keeps the test short. It needs its own application and shell, as the
  // fixture's were built with other settings.
  Settings quick;
  quick.scheduled_run_stall_s = 1;
  RecordingShell quick_shell;
  App quick_app(quick_shell, quick, data.path());
  manage_run_records(quick_app);
  struct Seen {
    std::chrono::steady_clock::duration ended_after{};
    bool connections_ended = false;
  };
  // Shared between the test and the road's closure, which holds its own reference, so the findings
  // can be read after the run.
  auto seen = std::make_shared<Seen>();
  // A copy, so replacing the migration here leaves the fixture's roads as they are.
  JobRoads stalled = *env().roads;
  stalled.migrate = [seen](App&, const Settings& settings, const session::AccountConfig&,
                           const session::AccountConfig&, const records::ScheduledJob&,
                           const migration::ProgressCallback& progress, const std::filesystem::path&) -> Status {
    const auto start = std::chrono::steady_clock::now();
    // Steps of progress hold the watchdog off ...
    for (int i = 1; i <= 6; ++i) {
      // Six steps 300 ms apart last 1.8 s, longer than the limit. A watchdog that counted from the
      // start of the run instead of from the last step would end it too early.
      progress(i, 100, "INBOX");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // ... then a server that keeps the connection alive but brings nothing.
    while (!settings.run_streams->ended() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stays false if the loop above gave up after its 30 seconds, so a watchdog that never acts
    // fails the test instead of hanging it.
    seen->connections_ended = settings.run_streams->ended().has_value();
    seen->ended_after = std::chrono::steady_clock::now() - start;
    // The text a road would give for a lost connection. The user must see the watchdog's text
    // instead, as this one would hide the real cause.
    return make_error("The connection to the source was lost (end of stream)");
  };
  run_scheduled_job(quick_app, job_of(job_json("slow", "@daily")), stalled);

  EXPECT_TRUE(seen->connections_ended);
  // The sixth step comes after five pauses, at 1500 ms, and the limit adds 1000 ms. The 100 ms
  // taken off allow for timer tolerance, so the bound is 2400 ms.
  EXPECT_GE(seen->ended_after, std::chrono::milliseconds(1500 + 1000 - 100));  // the last step, then the limit
  EXPECT_LT(seen->ended_after, std::chrono::seconds(10));
  const std::string text = "The run made no progress (no message copied or written) for 1 seconds and was ended";
  ASSERT_EQ(quick_shell.notifications().size(), 2u);
  EXPECT_EQ(quick_shell.notifications()[1],
            (std::pair<std::string, std::string>{"Scheduled Migration Failed",
                                                 "Account: ann@source.test\nError: " + text}));
  std::string export_error;
  for (const auto& e : quick_shell.events())
    if (e.name == "export-error") export_error = e.payload_json;
  EXPECT_EQ(export_error, "\"Scheduled Migration Failed: " + text + "\"");
}

// This test does not call `start()`, so no manager is registered. The run itself goes through with
// both notifications, but the stored record stays untouched and no update event is sent.
TEST_F(JobRunnerTest, WithoutARegisteredManagerNothingIsStamped) {
  write_schedules(data.path(), {job_json("j", "@daily")});
  run(job_json("j", "@daily"));  // fired during start-up, before registration
  EXPECT_EQ(notes().size(), 2u);
  EXPECT_EQ(event_names(), Names{});
  EXPECT_EQ(stored_jobs(data.path())[0]["last_status"], nullptr);
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {

// Uses the application's own roads instead of the recording ones. The run is bound to fail here,
// so the test looks at how it fails: other errors are accepted, but not the text saying that the
// export is missing from the build.
TEST_F(JobRunnerTest, TheApplicationsExportRoadRunsTheExport) {
  // No converter stands beside this test program: the road must reach the
  // export's converter start-up, not a placeholder.
  auto job = job_of(job_json("e1", "0 0 1 * * *", true));
  // Keeps whatever the export may write inside the test's temporary folder.
  job.output_path = (data.path() / "out").string();
  session::AccountConfig source;
  source.server = "127.0.0.1";
  source.port = 1;
  Status run = default_job_roads().export_run(app, app.settings(), source, job);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().find("not available in this build"), std::string::npos) << run.error();
}

}  // namespace corvane::testing
