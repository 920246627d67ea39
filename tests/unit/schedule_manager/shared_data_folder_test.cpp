// Two processes on one data folder (the application and a second one that
// its single-instance guard did not see), each with an entry for every
// stored job, over one manual clock: every due time of a job runs once, in
// one of them, and a job removed in one no longer runs in the other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "schedule_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;
using nlohmann::json;

cron::TimePoint utc(const char* text) {
  std::tm t{};
  ::strptime(text, "%Y-%m-%d %H:%M:%S", &t);
  return std::chrono::system_clock::from_time_t(::timegm(&t));
}

struct SharedDataFolderTest : ScheduleFixture {
  // The firings that ran in the other process: its runs stamp through its
  // own application, which tells its pages.
  std::size_t stamps_in(OtherProcess& other) {
    std::size_t n = 0;
    for (const auto& e : other.shell.events()) n += e.name == "schedules-updated";
    return n;
  }
  std::size_t stamps_here() {
    std::size_t n = 0;
    for (const auto& e : shell.events()) n += e.name == "schedules-updated";
    return n;
  }
};

TEST_F(SharedDataFolderTest, EachDueTimeRunsOnceAndARemovedJobRunsInNeither) {
  write_schedules(data.path(), {job_json("every-3s", "*/3 * * * * *"), job_json("kept", "*/6 * * * * *")});
  ASSERT_NE(start(), nullptr);
  OtherProcess& other = start_other_process();
  ASSERT_NE(other.manager, nullptr);

  for (int i = 0; i < 4; ++i) advance(3s);  // 09:00:03 .. 09:00:12
  std::map<std::string, int> ran;
  for (const auto& r : runs()) ++ran[r];
  EXPECT_EQ(ran, (std::map<std::string, int>{{"migrate every-3s", 4}, {"migrate kept", 2}}));
  EXPECT_EQ(stamps_here() + stamps_in(other), 6u);

  // Removed through this process: the other one's entry still fires, finds
  // no job and runs nothing.
  ::testing::internal::CaptureStdout();
  auto [ok, text] = call("remove_scheduled_job", {{"id", "every-3s"}});
  ASSERT_TRUE(ok) << text;
  roads->runs.clear();
  for (int i = 0; i < 2; ++i) advance(3s);  // 09:00:15, 09:00:18
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(runs(), Names{"migrate kept"});
  EXPECT_NE(out.find("Scheduled job every-3s is no longer stored; its firing for 2026-03-05T09:00:15+0000 is not run"),
            std::string::npos)
      << out;
  EXPECT_EQ(stored_jobs(data.path()).size(), 1u);
}

// Berlin turns back from 03:00 CEST to 02:00 CET at 01:00 UTC on 25 October
// 2026, so 02:30 comes at 00:30 and again at 01:30 UTC.
struct RepeatedHourTest : SharedDataFolderTest {
  void SetUp() override {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    write_schedules(data.path(), {job_json("night", "0 30 2 * * *")});
  }
};

TEST_F(RepeatedHourTest, AProcessStartedInTheSecondPassRunsTheNightsFixedJobOnce) {
  clock->set(utc("2026-10-25 01:10:00"));  // 02:10 CET, after the first 02:30
  ASSERT_NE(start(), nullptr);
  advance(19min);
  EXPECT_EQ(runs(), Names{});
  advance(1min);  // 02:30 CET
  EXPECT_EQ(runs(), Names{"migrate night"});
  // A removal's rebuild makes the entry anew: the night's job does not run
  // again.
  ASSERT_TRUE(rebuild_scheduler(app, *manager).ok());
  advance(1h);
  EXPECT_EQ(runs(), Names{"migrate night"});
}

TEST_F(RepeatedHourTest, ASecondProcessStartedInTheSecondPassDoesNotRunWhatTheFirstRanInTheFirst) {
  clock->set(utc("2026-10-25 00:10:00"));  // 02:10 CEST
  ASSERT_NE(start(), nullptr);
  advance(20min);  // 02:30 CEST
  EXPECT_EQ(runs(), Names{"migrate night"});
  advance(40min);  // 02:10 CET
  OtherProcess& other = start_other_process();
  ASSERT_NE(other.manager, nullptr);
  advance(30min);  // past 02:30 CET
  EXPECT_EQ(runs(), Names{"migrate night"});
  EXPECT_EQ(stamps_in(other), 0u);
  advance(24h);  // the next night: once, in one of them
  EXPECT_EQ(runs(), (Names{"migrate night", "migrate night"}));
}

}  // namespace
}  // namespace corvane::testing
