/*
 * Runs a Scheduler on a ManualClock, so time passes only when a test moves it. The fixture's
 * advance() moves the clock and then blocks until the scheduler has handled the new time; with the
 * inline runner the callbacks are finished by then and their results can be read at once. One test
 * hands the firings to a task pool instead, to let them overlap. Entries may be added before or
 * after start(), but neither works once shutdown() has been called.
 */
#include "platform/cron/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>

#include "platform/runtime/task_pool.h"

namespace corvane::cron {
namespace {

using namespace std::chrono_literals;

// Gives a time on 5 March 2026; tm counts years from 1900 and months from 0, so 2 is March.
TimePoint at_utc(int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return std::chrono::system_clock::from_time_t(::timegm(&t));
}

struct SchedulerTest : ::testing::Test {
  // Set again for each test because TZ belongs to the process and one test below switches to
  // Berlin rules. The expected names ending in +0000 depend on it.
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }

  // Starts between two ten-second marks, so no entry of the ten-second tests is due before the
  // first step.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(at_utc(9, 0, 5));
  // Tasks run at once on the clock thread, so a handled time means the
  // callbacks have run.
  TaskRunner inline_runner = [](std::function<void()> task) { task(); };

  // Hands back a scheduler that is already running. The checks are not fatal, as ASSERT cannot be
  // used in a function that returns a value.
  std::unique_ptr<Scheduler> started(TaskRunner runner) {
    auto s = Scheduler::create(clock, std::move(runner));
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE((*s)->start().ok());
    return std::move(*s);
  }
  // Adapts a callback without arguments for the tests that do not look at the Firing.
  CronEntry entry(const char* expression, std::function<void()> callback) {
    auto e = make_cron_entry(expression, [callback = std::move(callback)](const Firing&) { callback(); });
    EXPECT_TRUE(e.ok()) << expression;
    return std::move(*e);
  }
  void advance(Scheduler& s, std::chrono::seconds by) {
    clock->advance(by);
    // Without this wait the checks would race with the clock thread.
    s.wait_until_handled(clock->now());
  }
};

TEST_F(SchedulerTest, EntriesFireAtTheirTimesOnly) {
  auto s = started(inline_runner);
  std::atomic<int> tens{0}, minute{0};
  ASSERT_TRUE(s->add(entry("*/10 * * * * *", [&] { ++tens; })).ok());
  ASSERT_TRUE(s->add(entry("0 1 9 * * *", [&] { ++minute; })).ok());
  // Times are the clock after each step, counting from 09:00:05. The fifth step jumps over
  // 09:00:30, 40 and 50 and lands on 09:01:00, yet the ten-second count goes from 2 to 3: one late
  // firing stands for all of them.
  const std::pair<std::chrono::seconds, std::pair<int, int>> steps[] = {
      {4s, {0, 0}},   // 09:00:09
      {1s, {1, 0}},   // 09:00:10
      {5s, {1, 0}},   // 09:00:15
      {5s, {2, 0}},   // 09:00:20
      {40s, {3, 1}},  // 09:01:00: both; the missed 09:00:30..50 fire once
      {10s, {4, 1}},  // 09:01:10
  };
  for (const auto& [by, counts] : steps) {
    advance(*s, by);
    EXPECT_EQ(tens.load(), counts.first);
    EXPECT_EQ(minute.load(), counts.second);
  }
  EXPECT_EQ(s->entry_count(), 2u);
}

TEST_F(SchedulerTest, FiringsCarryTheTimeTheyWereDueAtAndItsName) {
  auto s = started(inline_runner);
  std::mutex m;
  std::vector<std::pair<TimePoint, std::string>> fired;
  // Copied into both entries, but it captures by reference, so both copies add to the same list.
  auto record = [&](const Firing& f) {
    std::lock_guard lock(m);
    fired.emplace_back(f.due, f.name);
  };
  auto tens = make_cron_entry("*/10 * * * * *", record);
  auto fixed = make_cron_entry("0 1 9 * * *", record);
  ASSERT_TRUE(tens.ok() && fixed.ok());
  ASSERT_TRUE(s->add(std::move(*tens)).ok());
  ASSERT_TRUE(s->add(std::move(*fixed)).ok());
  advance(*s, 5s);   // 09:00:10
  advance(*s, 55s);  // 09:01:05: the missed 09:00:20 fires late, under its own time
  std::lock_guard lock(m);
  // The long step leaves 09:00:20 to 09:01:00 due for the ten-second entry, and the single firing
  // carries the earliest of them. Its name has an offset because it runs through the hours; the
  // entry fixed at 09:01 has none. The order is by due time.
  const std::vector<std::pair<TimePoint, std::string>> expected = {
      {at_utc(9, 0, 10), "2026-03-05T09:00:10+0000"},
      {at_utc(9, 0, 20), "2026-03-05T09:00:20+0000"},
      {at_utc(9, 1, 0), "2026-03-05T09:01:00"},
  };
  EXPECT_EQ(fired, expected);
}

TEST_F(SchedulerTest, AnEntryMadeInTheSecondPassOfTheRepeatedHourFiresItsMissedTimeOnce) {
  // Berlin turns back from 03:00 CEST to 02:00 CET at 01:00 UTC on 25
  // October 2026; the entry is made at 02:10 CET, after 02:30 CEST passed.
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  std::tm t{};
  ::strptime("2026-10-25 01:10:00", "%Y-%m-%d %H:%M:%S", &t);
  // Moved before the scheduler and the entry exist, so both begin inside the second pass.
  clock->set(std::chrono::system_clock::from_time_t(::timegm(&t)));
  auto s = started(inline_runner);
  std::vector<std::string> names;
  auto e = make_cron_entry("0 30 2 * * *", [&](const Firing& f) { names.push_back(f.name); });
  ASSERT_TRUE(e.ok());
  ASSERT_TRUE(s->add(std::move(*e)).ok());
  for (int minute = 0; minute < 25 * 60; minute += 10) advance(*s, 600s);  // to 02:10 CET the next night
  // The first firing comes at 02:30 CET, 01:30 UTC, under the name it shares with the missed 02:30
  // CEST. The second shows that the next night is back to normal.
  EXPECT_EQ(names, (std::vector<std::string>{"2026-10-25T02:30:00", "2026-10-26T02:30:00"}));
}

TEST_F(SchedulerTest, EachFiringIsATaskOfItsOwn) {
  // What the firings share lives as long as the last of them: they still
  // return from their wait after the test body has ended.
  struct Shared {
    std::promise<void> release;
    // Must follow release, from which it is initialised. Being shared, it lets one set_value wake
    // all the waiting firings.
    std::shared_future<void> released = release.get_future().share();
    std::mutex m;
    std::condition_variable cv;
    int began = 0;
  };
  auto shared = std::make_shared<Shared>();
  // Declared before the scheduler, whose runner refers to it, and so destroyed after it.
  runtime::TaskPool pool;
  auto s = started([&pool](std::function<void()> task) { pool.spawn(std::move(task)); });
  // Released however the test ends, before the scheduler and the pool go.
  struct ReleaseAtEnd {
    Shared& shared;
    ~ReleaseAtEnd() { shared.release.set_value(); }
  } release_at_end{*shared};
  ASSERT_TRUE(s->add(entry("* * * * * *", [shared] {
                 {
                   // The lock is dropped before the long wait; held any longer, it would block the
                   // next firing and the test's own check.
                   std::lock_guard lock(shared->m);
                   ++shared->began;
                 }
                 shared->cv.notify_all();
                 shared->released.wait();  // a long run
               })).ok());
  for (int i = 1; i <= 3; ++i) {
    advance(*s, 1s);
    // advance() returns once the task has been handed to the pool, which may be before it begins,
    // so its start has to be waited for.
    std::unique_lock lock(shared->m);
    // The earlier firings still run, yet the clock goes on firing.
    ASSERT_TRUE(shared->cv.wait_for(lock, 10s, [&] { return shared->began == i; })) << i;
  }
}

TEST_F(SchedulerTest, ShutDownSchedulerFiresNothingAndRefusesEntries) {
  auto s = started(inline_runner);
  std::atomic<int> fired{0};
  ASSERT_TRUE(s->add(entry("* * * * * *", [&] { ++fired; })).ok());
  advance(*s, 1s);
  ASSERT_EQ(fired.load(), 1);

  s->shutdown();
  clock->advance(10s);
  // Has to return even though the scheduler is shut down and will fire nothing for these ten
  // seconds.
  s->wait_until_handled(clock->now());
  EXPECT_EQ(fired.load(), 1);

  auto added = s->add(entry("* * * * * *", [] {}));
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "CantAdd");
  // Shutting down is final: the scheduler cannot be started again.
  auto restarted = s->start();
  ASSERT_FALSE(restarted.ok());
  EXPECT_EQ(restarted.error(), "StartScheduler");
}

TEST_F(SchedulerTest, CreationAndStartErrors) {
  auto no_clock = Scheduler::create(nullptr, inline_runner);
  ASSERT_FALSE(no_clock.ok());
  EXPECT_EQ(no_clock.error(), "CantInit");
  // A missing runner is refused at creation, like a missing clock, rather than at the first
  // firing.
  auto no_runner = Scheduler::create(clock, nullptr);
  ASSERT_FALSE(no_runner.ok());
  EXPECT_EQ(no_runner.error(), "CantInit");

  auto s = started(inline_runner);
  auto twice = s->start();
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "StartScheduler");

  // A bad expression fails when the entry is made, before a scheduler is involved; day of week
  // starts at 1, so 0 is out of range.
  auto bad = make_cron_entry("0 0 0 * * 0", [](const Firing&) {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "ParseSchedule");
}

TEST_F(SchedulerTest, EntriesAreRandomlyNamedAndAddedBeforeStartFireAfterIt) {
  auto made = Scheduler::create(clock, inline_runner);
  ASSERT_TRUE(made.ok());
  // Only a reference: made keeps owning the scheduler until the test ends.
  Scheduler& s = **made;
  std::atomic<int> fired{0};
  auto a = s.add(entry("* * * * * *", [&] { ++fired; }));
  auto b = s.add(entry("* * * * * *", [&] { ++fired; }));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), 36u);
  ASSERT_TRUE(s.start().ok());
  advance(s, 1s);
  // Both entries were due in the same second, and neither replaces the other although their
  // expressions are equal.
  EXPECT_EQ(fired.load(), 2);
}

}  // namespace
}  // namespace corvane::cron
