// The schedule manager over a manual clock: stored jobs become entries at
// start, fire at their local times, and a rebuild replaces them from the file.
#include <gtest/gtest.h>

#include "schedule_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Runs = std::vector<std::string>;

struct ScheduleManagerTest : ScheduleFixture {
  std::size_t entries() {
    std::lock_guard lock(manager->scheduler->mutex);
    return manager->scheduler->instance->entry_count();
  }
};

TEST_F(ScheduleManagerTest, NoStoredFileGivesARegisteredManagerWithoutEntries) {
  ::testing::internal::CaptureStderr();
  ASSERT_NE(start(), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(manager->data_dir, data.path());
  EXPECT_EQ(app.state().find<ScheduleManager>(), manager);
}

TEST_F(ScheduleManagerTest, StoredJobsFireAtTheirTimesAndABadOneIsReportedAndSkipped) {
  write_schedules(data.path(), {job_json("bad", "0 0 0 * * 0"), job_json("every-10s", "*/10 * * * * *"),
                                job_json("at-0901", "0 1 9 * * *"), job_json("five-fields", "30 14 * * *")});
  ::testing::internal::CaptureStderr();
  ASSERT_NE(start(), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to schedule job bad: ParseSchedule\nFailed to schedule job five-fields: ParseSchedule\n");
  EXPECT_EQ(entries(), 2u);

  advance(9s);
  EXPECT_EQ(runs(), Runs{});
  advance(1s);  // 09:00:10
  EXPECT_EQ(runs(), (Runs{"migrate every-10s"}));
  advance(50s);  // 09:01:00: a missed 10-second firing is made once
  EXPECT_EQ(runs(), (Runs{"migrate every-10s", "migrate every-10s", "migrate at-0901"}));
}

TEST_F(ScheduleManagerTest, RebuildShutsTheOldInstanceDownAndSchedulesTheFileOnce) {
  write_schedules(data.path(), {job_json("a", "* * * * * *"), job_json("b", "*/2 * * * * *")});
  ASSERT_NE(start(), nullptr);
  advance(2s);  // 09:00:02: a once (the missed second collapses), b once
  ASSERT_EQ(runs(), (Runs{"migrate a", "migrate b"}));
  cron::Scheduler* old_instance = manager->scheduler->instance.get();

  write_schedules(data.path(), {job_json("b", "*/2 * * * * *"), job_json("c", "0 0 0 * * 0"),
                                job_json("d", "* * * * * *")});
  ASSERT_TRUE(rebuild_scheduler(app, *manager).ok());
  EXPECT_NE(manager->scheduler->instance.get(), old_instance);
  EXPECT_EQ(entries(), 2u);  // b and d; c cannot be scheduled and is passed over silently

  roads->runs.clear();
  advance(1s);
  EXPECT_EQ(runs(), (Runs{"migrate d"}));
  advance(1s);
  EXPECT_EQ(runs(), (Runs{"migrate d", "migrate b", "migrate d"}));
}

TEST_F(ScheduleManagerTest, SchedulingAJobAgainWithdrawsItsEarlierEntry) {
  ASSERT_NE(start(), nullptr);
  write_schedules(data.path(), {job_json("x", "*/10 * * * * *")});  // a firing runs a stored job
  auto job = records::scheduled_job_from_value(job_json("x", "*/10 * * * * *"));
  ASSERT_TRUE(job.ok());
  ASSERT_TRUE(schedule_cron_job(app, *job, *manager).ok());
  job->cron_expression = "*/20 * * * * *";
  ASSERT_TRUE(schedule_cron_job(app, *job, *manager).ok());
  EXPECT_EQ(entries(), 1u);
  advance(10s);
  EXPECT_EQ(runs(), Runs{});
  advance(10s);
  EXPECT_EQ(runs(), (Runs{"migrate x"}));

  // Replaced by an expression the scheduler rejects: the old entry is
  // withdrawn all the same, so the job no longer fires on its old time.
  job->cron_expression = "0 0 0 * * 0";
  auto refused = schedule_cron_job(app, *job, *manager);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "ParseSchedule");
  EXPECT_EQ(entries(), 0u);
  advance(60s);
  EXPECT_EQ(runs(), (Runs{"migrate x"}));

  // Scheduled again with a good expression, it fires once per due time.
  job->cron_expression = "*/10 * * * * *";
  ASSERT_TRUE(schedule_cron_job(app, *job, *manager).ok());
  advance(10s);
  EXPECT_EQ(runs(), (Runs{"migrate x", "migrate x"}));
}

TEST_F(ScheduleManagerTest, SchedulerThatCannotBeMadeLeavesNothingRegistered) {
  SchedulerEnv broken = env();
  broken.clock = nullptr;
  auto made = init_scheduler(app, data.path(), broken);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "CantInit");

  auto status = start_scheduled_jobs(app, broken);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(app.state().find<ScheduleManager>(), nullptr);
  auto [ok, text] = call("get_scheduled_jobs", nlohmann::json::object());
  EXPECT_FALSE(ok);
  EXPECT_EQ(text,
            "state not managed for field `state` on command `get_scheduled_jobs`. You must call `.manage()` before "
            "using this command");
}

TEST_F(ScheduleManagerTest, FailedRebuildKeepsTheShutDownInstance) {
  write_schedules(data.path(), {job_json("a", "* * * * * *")});
  ASSERT_NE(start(), nullptr);
  cron::Scheduler* old_instance = manager->scheduler->instance.get();
  manager->env.run_task = nullptr;  // the next instance cannot be made
  auto rebuilt = rebuild_scheduler(app, *manager);
  ASSERT_FALSE(rebuilt.ok());
  EXPECT_EQ(rebuilt.error(), "CantInit");
  EXPECT_EQ(manager->scheduler->instance.get(), old_instance);
  clock->advance(5s);
  old_instance->wait_until_handled(clock->now());
  EXPECT_EQ(runs(), Runs{});
}

}  // namespace
}  // namespace corvane::testing
