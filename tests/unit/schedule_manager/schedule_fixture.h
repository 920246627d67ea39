#pragma once
// A headless application with a manual clock for the scheduled jobs: the
// fired jobs take recording stand-in roads, and firings run at once on the
// scheduler's clock thread, so a handled time means the runs have ended
// (unless a test hands in a runner of its own before start()).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/dispatcher.h"
#include "schedule_manager/schedule_manager.h"
#include "support/recording_shell.h"
#include "support/temp_folder.h"

namespace corvane::testing {

// What the stand-in roads were asked to do, and what they answer.
struct RoadLog {
  std::mutex mutex;
  std::vector<std::string> runs;  // "migrate <job id>" / "export <job id>"
  std::vector<session::AccountConfig> sources, targets;
  std::vector<std::string> refreshed;  // users whose token was redeemed
  Status outcome;                       // what migrate and export answer
  int progress_steps = 0;               // migrate reports this many messages
  // Called by migrate and export with the job's id, outside the lock: a
  // test may hold a run here.
  std::function<void(const std::string&)> during_run;
  // Runs under way now, and the most there ever were at once.
  int in_flight = 0, most_in_flight = 0;
};

// A stored job as the pages build it (plain connection objects).
nlohmann::json job_json(const std::string& id, const std::string& cron, bool is_export = false);
// schedules.json with these jobs, written as plain text.
void write_schedules(const std::filesystem::path& folder, const std::vector<nlohmann::json>& jobs);
// The stored jobs as JSON (connection values turned back).
nlohmann::json stored_jobs(const std::filesystem::path& folder);

// Another process on the fixture's data folder: an application of its own
// whose scheduler runs on the fixture's clock and roads.
struct OtherProcess {
  explicit OtherProcess(const std::filesystem::path& data_dir);
  RecordingShell shell;
  App app;
  std::shared_ptr<ScheduleManager> manager;
};

struct ScheduleFixture : ::testing::Test {
  ScheduleFixture();
  ~ScheduleFixture() override;

  TempFolder data;
  RecordingShell shell;
  App app;
  std::shared_ptr<cron::ManualClock> clock;
  std::shared_ptr<RoadLog> roads = std::make_shared<RoadLog>();

  // How firings are run: at once on the clock thread unless a test sets
  // another before start().
  cron::TaskRunner run_task = [](std::function<void()> task) { task(); };
  SchedulerEnv env();
  // init_scheduler and registration, as the start-up task does.
  std::shared_ptr<ScheduleManager> start();
  // Starts another process's scheduler on the stored jobs, as its start-up
  // task does.
  OtherProcess& start_other_process();
  // Moves the clock on and waits until the running instances (this
  // process's and the others') have handled it.
  void advance(std::chrono::seconds by);
  std::vector<std::string> runs();
  // Waits (bounded) until the roads have been asked for `count` runs and
  // the run queue is idle (the last run stamped); false when that did not
  // come.
  bool wait_for_runs(std::size_t count);
  // Calls a command through the real dispatcher: ok and reply text.
  std::pair<bool, std::string> call(const std::string& name, nlohmann::json args);

  std::shared_ptr<ScheduleManager> manager;
  std::unique_ptr<Dispatcher> dispatcher;
  std::vector<std::unique_ptr<OtherProcess>> others;
};

}  // namespace corvane::testing
