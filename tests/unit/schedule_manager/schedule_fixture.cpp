#include "schedule_fixture.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "imap_service/runs/progress.h"
#include "lib/application_commands.h"
#include "lib/shared_records.h"
#include "records/state_files.h"

namespace corvane::testing {
namespace {

// tm counts years from 1900 and months from 0, so month 2 is March. timegm reads the fields as UTC
// whatever TZ says, which matters because the fixture makes its clock before it sets TZ.
cron::TimePoint start_time() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  return std::chrono::system_clock::from_time_t(::timegm(&t));  // Thursday 2026-03-05 09:00:00 UTC
}

// Counts the runs under way while it lives, and holds the run in the test's
// during_run hook.
class RunUnderWay {
 public:
  RunUnderWay(RoadLog& log, const std::string& job_id) : log_(log) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(log_.mutex);
      // A second run entering beside a first takes in_flight from 1 to 2 and lifts the peak to 2;
      // the destructor lowers only in_flight, so the overlap stays visible afterwards.
      log_.most_in_flight = std::max(log_.most_in_flight, ++log_.in_flight);
      hook = log_.during_run;
    }
    // Called on a copy after the lock is released: the hook may block until the test lets it go,
    // and the test must still be able to lock the log meanwhile.
    if (hook) hook(job_id);
  }
  ~RunUnderWay() {
    std::lock_guard lock(log_.mutex);
    --log_.in_flight;
  }

 private:
  RoadLog& log_;
};

}  // namespace

nlohmann::json job_json(const std::string& id, const std::string& cron, bool is_export) {
  const nlohmann::json filters = nlohmann::json::parse(R"({"removeDuplicates":false,"excludeAttachments":false,
    "excludeEmptyFolders":false,"namingConvention":"Original","isDateFilterEnabled":false,"dateFrom":null,
    "dateTo":null,"searchFrom":"","searchTo":"","searchSubject":"","combineIntoSingleFile":false,
    "splitPstMbox":false,"splitSizeBytes":0,"maintainFolderTree":true,"deltaMigration":false,
    "sourceUser":null,"targetUser":null,"targetPath":null})");
  return {{"id", id},
          {"cron_expression", cron},
          {"frequency", "Custom"},
          {"source_config", {{"server", "imap.source.test"}, {"port", 993}, {"user", "ann@source.test"},
                             {"pass", "secret-a"}, {"useSsl", true}}},
          {"target_config", is_export ? nlohmann::json() : nlohmann::json{{"server", "imap.target.test"},
                                                                            {"user", "bob@target.test"},
                                                                            {"pass", "secret-b"}}},
          {"folders", {"INBOX"}},
          {"filters", filters},
          {"format", is_export ? "eml" : ""},
          {"output_path", is_export ? "/tmp/out" : ""},
          {"target_label", "Backup"},
          {"is_export", is_export},
          {"last_run", nullptr},
          {"last_status", nullptr}};
}

void write_schedules(const std::filesystem::path& folder, const std::vector<nlohmann::json>& jobs) {
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // scheduler is started on it. An earlier file is replaced, not extended.
  std::ofstream(folder / "schedules.json") << nlohmann::json{{"jobs", jobs}}.dump(2);
}

nlohmann::json stored_jobs(const std::filesystem::path& folder) {
  return nlohmann::json::parse(records::scheduled_jobs_to_compact(records::load_schedule_config(folder).jobs));
}

// TZ is fixed to UTC so that cron times, which are local, line up with the clock's start: "0 1 9 *
// * *" comes due one minute in.
ScheduleFixture::ScheduleFixture()
    : app(shell, Settings{}, data.path()), clock(std::make_shared<cron::ManualClock>(start_time())) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  manage_run_records(app);
  dispatcher = std::make_unique<Dispatcher>(app, application_command_table());
}

namespace {

void shut_down(ScheduleManager& manager) {
  manager.claim_watch.reset();
  std::lock_guard lock(manager.scheduler->mutex);
  manager.scheduler->instance->shutdown();
}

void wait_until_handled(ScheduleManager& manager, cron::TimePoint t) {
  cron::Scheduler* instance;
  {
    std::lock_guard lock(manager.scheduler->mutex);
    instance = manager.scheduler->instance.get();
  }
  // Waits without the mutex, so others can take it meanwhile. The bare pointer does not keep the
  // instance alive, so no rebuild may replace it during the wait.
  instance->wait_until_handled(t);
}

}  // namespace

OtherProcess::OtherProcess(const std::filesystem::path& data_dir) : app(shell, Settings{}, data_dir) {
  manage_run_records(app);
}

ScheduleFixture::~ScheduleFixture() {
  if (manager) shut_down(*manager);
  for (auto& other : others)
    if (other->manager) shut_down(*other->manager);
}

OtherProcess& ScheduleFixture::start_other_process() {
  auto other = std::make_unique<OtherProcess>(data.path());
  auto made = init_scheduler(other->app, data.path(), env());
  EXPECT_TRUE(made.ok());
  if (made) {
    other->manager = *made;
    other->app.state().manage(other->manager);
  }
  // Kept even when init failed, with a null manager, which is why later loops test for one. The
  // returned reference survives growth of the vector, as each process has its own heap object.
  others.push_back(std::move(other));
  return *others.back();
}

SchedulerEnv ScheduleFixture::env() {
  SchedulerEnv e;
  e.clock = clock;
  e.run_task = run_task;
  auto log = roads;
  JobRoads r;
  r.migrate = [log](App&, const Settings&, const session::AccountConfig& source, const session::AccountConfig& target,
                    const records::ScheduledJob& job, const migration::ProgressCallback& progress,
                    const std::filesystem::path&) -> Status {
    int steps;
    {
      std::lock_guard lock(log->mutex);
      log->runs.push_back("migrate " + job.id);
      log->sources.push_back(source);
      log->targets.push_back(target);
      steps = log->progress_steps;
    }
    // Must stand outside the block above: its constructor locks the same mutex, which is not
    // recursive. The run is already listed by then, so a test can see it while the hook holds it.
    RunUnderWay under_way(*log, job.id);
    for (int i = 1; i <= steps; ++i) progress(i, steps, "INBOX");
    return log->outcome;
  };
  // Records no target, so after a mix of exports and migrations the indexes of sources and targets
  // no longer match.
  r.export_run = [log](App&, const Settings&, session::AccountConfig source, const records::ScheduledJob& job) -> Status {
    {
      std::lock_guard lock(log->mutex);
      log->runs.push_back("export " + job.id);
      log->sources.push_back(source);
    }
    RunUnderWay under_way(*log, job.id);
    return log->outcome;
  };
  r.refresh = [log](App&, session::AccountConfig& account) {
    std::lock_guard lock(log->mutex);
    log->refreshed.push_back(account.user);
    // Changes the caller's account in place, so a recorded source with this password shows that it
    // was refreshed before its run.
    account.pass = "fresh-token";
  };
  e.roads = std::make_shared<const JobRoads>(std::move(r));
  return e;
}

std::shared_ptr<ScheduleManager> ScheduleFixture::start() {
  auto made = init_scheduler(app, data.path(), env());
  EXPECT_TRUE(made.ok());
  if (!made) return nullptr;
  manager = *made;
  app.state().manage(manager);
  return manager;
}

void ScheduleFixture::advance(std::chrono::seconds by) {
  // One jump, not second by second: from 09:00:10, advancing 50s lands on 09:01:00 and a
  // ten-second job fires once. With a pool as runner, handled means only that firings were handed
  // over, so such tests also wait for the runs.
  clock->advance(by);
  wait_until_handled(*manager, clock->now());
  for (auto& other : others)
    if (other->manager) wait_until_handled(*other->manager, clock->now());
}

std::vector<std::string> ScheduleFixture::runs() {
  std::lock_guard lock(roads->mutex);
  return roads->runs;
}

// The count is a total since the log was last cleared: after 3 runs, waiting for 30 more means
// asking for 33. The deadline uses the steady clock because the manual one stands still here.
bool ScheduleFixture::wait_for_runs(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    bool asked;
    {
      std::lock_guard lock(roads->mutex);
      asked = roads->runs.size() >= count;
    }
    // The queue is idle only once the last run has stamped its outcome.
    if (asked && !manager->run_queue->running() && manager->run_queue->waiting().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::pair<bool, std::string> ScheduleFixture::call(const std::string& name, nlohmann::json args) {
  std::promise<CommandReply> answered;
  auto reply = answered.get_future();
  dispatcher->handle_call({name, std::move(args), "main", [&answered](CommandReply r) { answered.set_value(std::move(r)); }});
  // Blocks until the command answers, with no time limit, which also keeps the promise alive for
  // the callback that refers to it.
  CommandReply r = reply.get();
  return {r.ok, r.text};
}

}  // namespace corvane::testing
