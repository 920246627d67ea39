// Scheduled runs go one at a time through one queue: firings that come
// together or during another run wait for their turn and all run, each
// stamped with its own outcome. Firings run on a task pool, as in the
// application, over a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "imap_service/runs/progress.h"
#include "imap_service/runs/run_control.h"
#include "platform/runtime/task_pool.h"
#include "schedule_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;
using nlohmann::json;

// Holds the first run of one job on its road until released; released at
// the latest when it goes, before the fixture winds down.
class HeldRun {
 public:
  HeldRun(RoadLog& roads, std::string job_id) {
    roads.during_run = [released = released_, held = held_, job_id = std::move(job_id)](const std::string& id) {
      if (id == job_id && !held->exchange(true)) released.wait();
    };
  }
  ~HeldRun() { release(); }
  void release() {
    if (!done_) release_.set_value();
    done_ = true;
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
  bool done_ = false;
};

struct RunQueueTest : ScheduleFixture {
  runtime::TaskPool pool;

  RunQueueTest() {
    run_task = [this](std::function<void()> task) { pool.spawn(std::move(task)); };
  }
  ~RunQueueTest() override {
    // No firing may reach the pool once it has begun to wind down.
    if (manager) {
      manager->claim_watch.reset();
      std::lock_guard lock(manager->scheduler->mutex);
      manager->scheduler->instance->shutdown();
    }
  }

  ScheduledRunQueue& queue() { return *manager->run_queue; }

  // Bounded wait for a condition that the pool's tasks bring about.
  static bool wait_until(const std::function<bool()>& reached) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!reached()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // The queue has taken `count` firings in all.
  bool wait_for_firings(std::size_t count) {
    return wait_until([&] { return queue().firings_handed_in() >= count; });
  }
  // The roads have been asked for `count` runs.
  bool wait_for_runs_to_begin(std::size_t count) {
    return wait_until([&] { return runs().size() >= count; });
  }

  // last_status of each stored job, by id.
  std::map<std::string, json> statuses() {
    std::map<std::string, json> out;
    for (const auto& j : stored_jobs(data.path())) out[j["id"]] = j["last_status"];
    return out;
  }
  int most_in_flight() {
    std::lock_guard lock(roads->mutex);
    return roads->most_in_flight;
  }
};

TEST_F(RunQueueTest, JobsDueInTheSameSecondAllRunOneAfterAnotherEachStamped) {
  // Three jobs at one time of day, and thirty more in one later second.
  std::vector<json> jobs;
  Names three, thirty;
  for (int i = 0; i < 3; ++i) {
    three.push_back("daily-" + std::to_string(i));
    jobs.push_back(job_json(three.back(), "0 1 9 * * *"));
  }
  for (int i = 0; i < 30; ++i) {
    thirty.push_back("many-" + std::to_string(i));
    jobs.push_back(job_json(thirty.back(), "0 2 9 * * *", i % 2 == 0));
  }
  write_schedules(data.path(), jobs);
  ASSERT_NE(start(), nullptr);

  struct Step {
    std::chrono::seconds advance;
    const Names& due;
  };
  const Step steps[] = {{60s, three}, {60s, thirty}};
  std::size_t ran_before = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.due.size());
    advance(step.advance);
    ASSERT_TRUE(wait_for_runs(ran_before + step.due.size()));
    auto ran = runs();
    ASSERT_EQ(ran.size(), ran_before + step.due.size());
    Names ids;
    for (std::size_t i = ran_before; i < ran.size(); ++i) ids.push_back(ran[i].substr(ran[i].find(' ') + 1));
    std::sort(ids.begin(), ids.end());
    Names expected = step.due;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    ran_before = ran.size();
  }
  EXPECT_EQ(most_in_flight(), 1);
  for (const auto& [id, status] : statuses()) EXPECT_EQ(status, "Success") << id;
  for (const auto& j : stored_jobs(data.path())) EXPECT_TRUE(j["last_run"].is_string()) << j["id"];
}

TEST_F(RunQueueTest, AFiringDuringARunFromThePagesRunsAfterIt) {
  write_schedules(data.path(), {job_json("j", "*/30 * * * * *")});
  ASSERT_NE(start(), nullptr);
  auto progress = app.state().find<ProgressManager>();
  progress->set_running(true);  // a migration started from the pages

  advance(30s);
  ASSERT_TRUE(wait_for_firings(1));
  EXPECT_EQ(queue().waiting(), Names{"j"});
  // A second firing of the waiting job is not queued twice.
  advance(30s);
  ASSERT_TRUE(wait_for_firings(2));
  EXPECT_EQ(queue().waiting(), Names{"j"});
  EXPECT_EQ(runs(), Names{});
  EXPECT_EQ(statuses()["j"], nullptr);  // nothing stamped for a run that did not run

  progress->set_running(false);  // the page's run ends
  ASSERT_TRUE(wait_for_runs(1));
  EXPECT_EQ(runs(), Names{"migrate j"});
  EXPECT_EQ(statuses()["j"], "Success");
}

TEST_F(RunQueueTest, AScheduledRunEndingBesideAPausedRunFromThePagesLeavesItPausedAndTheNextFiringWaits) {
  write_schedules(data.path(), {job_json("a", "10 0 9 * * *"), job_json("b", "20 0 9 * * *")});
  HeldRun held(*roads, "a");
  ASSERT_NE(start(), nullptr);
  auto control = app.state().find<MigrationManager>();
  auto progress = app.state().find<ProgressManager>();

  advance(10s);  // 09:00:10: a runs
  ASSERT_TRUE(wait_for_runs_to_begin(1));
  // A migration from the pages starts beside it, and the user pauses.
  auto page_run = std::make_unique<RunUnderWay>(*control);
  progress->set_running(true);
  auto [ok, text] = call("pause_migration", json::object());
  ASSERT_TRUE(ok) << text;

  held.release();  // a ends
  ASSERT_TRUE(wait_until([&] { return !queue().running(); }));
  EXPECT_EQ(control->get(), RunControl::Paused) << "the page's run is still paused";
  EXPECT_TRUE(progress->snapshot().is_running) << "the page's run is still under way";
  EXPECT_EQ(statuses()["a"], "Success");

  advance(10s);  // 09:00:20: b waits for the page's run
  ASSERT_TRUE(wait_for_firings(2));
  EXPECT_EQ(queue().waiting(), Names{"b"});
  EXPECT_EQ(runs(), Names{"migrate a"});
  EXPECT_EQ(control->get(), RunControl::Paused);

  // The page's run ends; b runs, and its start is a fresh one.
  progress->set_running(false);
  page_run.reset();
  ASSERT_TRUE(wait_for_runs(2));
  EXPECT_EQ(runs(), (Names{"migrate a", "migrate b"}));
  EXPECT_EQ(control->get(), RunControl::Running);
  EXPECT_FALSE(progress->snapshot().is_running);
  EXPECT_EQ(statuses()["b"], "Success");
}

TEST_F(RunQueueTest, FiringsDuringAScheduledRunWaitInTheOrderTheyCame) {
  write_schedules(data.path(), {job_json("a", "10,40 0 9 * * *"), job_json("b", "20,50 0 9 * * *"),
                                job_json("c", "30 0 9 * * *")});
  HeldRun held(*roads, "a");  // a's first run is long
  ASSERT_NE(start(), nullptr);

  // 09:00:10 a runs; b, c and a again come while it runs; b's second
  // firing finds b still waiting.
  advance(10s);
  ASSERT_TRUE(wait_for_runs_to_begin(1));
  const Names waiting_after[] = {{"b"}, {"b", "c"}, {"b", "c", "a"}, {"b", "c", "a"}};
  for (std::size_t i = 0; i < std::size(waiting_after); ++i) {
    advance(10s);
    ASSERT_TRUE(wait_for_firings(i + 2));
    EXPECT_EQ(queue().waiting(), waiting_after[i]) << "firing " << i + 2;
  }
  EXPECT_EQ(queue().running(), std::optional<std::string>("a"));
  EXPECT_EQ(statuses()["b"], nullptr);

  held.release();
  ASSERT_TRUE(wait_for_runs(4));
  EXPECT_EQ(runs(), (Names{"migrate a", "migrate b", "migrate c", "migrate a"}));
  EXPECT_EQ(most_in_flight(), 1);
  EXPECT_EQ(statuses(), (std::map<std::string, json>{{"a", "Success"}, {"b", "Success"}, {"c", "Success"}}));
}

TEST_F(RunQueueTest, AFiringWaitingForItsTurnRunsTheJobAsItIsStoredThen) {
  write_schedules(data.path(), {job_json("long", "10 0 9 * * *"), job_json("gone", "20 0 9 * * *"),
                                job_json("edited", "30 0 9 * * *")});
  HeldRun held(*roads, "long");
  ASSERT_NE(start(), nullptr);
  advance(10s);
  ASSERT_TRUE(wait_for_runs_to_begin(1));
  advance(10s);
  // Each firing claims its due time before it queues: the next one comes
  // once this one stands in the queue.
  ASSERT_TRUE(wait_for_firings(2));
  advance(10s);
  ASSERT_TRUE(wait_for_firings(3));
  ASSERT_EQ(queue().waiting(), (Names{"gone", "edited"}));

  // While they wait, one job is removed and the other given new settings.
  auto [ok, text] = call("remove_scheduled_job", {{"id", "gone"}});
  ASSERT_TRUE(ok) << text;
  json edited = job_json("edited", "0 0 3 * * *");
  edited["source_config"]["user"] = "carl@source.test";
  edited["target_label"] = "Elsewhere";
  std::tie(ok, text) = call("add_scheduled_job", {{"job", edited}});
  ASSERT_TRUE(ok) << text;

  ::testing::internal::CaptureStdout();
  held.release();
  ASSERT_TRUE(wait_for_runs(2));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(runs(), (Names{"migrate long", "migrate edited"}));
  EXPECT_NE(out.find("Scheduled job gone is no longer stored; its firing for 2026-03-05T09:00:20 is not run"),
            std::string::npos)
      << out;
  {
    std::lock_guard lock(roads->mutex);
    ASSERT_EQ(roads->sources.size(), 2u);
    EXPECT_EQ(roads->sources[1].user, "carl@source.test");
  }
  EXPECT_EQ(shell.notifications().back(),
            (std::pair<std::string, std::string>{"Scheduled Migration Completed",
                                                 "Migration for carl@source.test finished successfully."}));
  json stored = stored_jobs(data.path());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1]["id"], "edited");
  EXPECT_EQ(stored[1]["last_status"], "Success");
  EXPECT_EQ(stored[1]["target_label"], "Elsewhere");
  EXPECT_EQ(stored[1]["cron_expression"], "0 0 3 * * *");
}

// A firing that waits behind a long run holds its claim from the moment it
// came due: a second process on the data folder, which claims and runs the
// job's next seventy due times meanwhile, passes the waiting one over, and
// the cap on kept claims cannot drop it, so it runs once, at its turn.
TEST_F(RunQueueTest, AFiringWaitingBehindALongRunIsClaimedWhenItComesDue) {
  // Every second from 09:00:02 on (not at the first two seconds of a minute).
  write_schedules(data.path(), {job_json("long", "1 0 9 * * *"), job_json("often", "2-59 * * * * *")});
  HeldRun held(*roads, "long");
  ::testing::internal::CaptureStdout();
  ASSERT_NE(start(), nullptr);
  advance(1s);  // 09:00:01: the long run begins
  ASSERT_TRUE(wait_until([&] { return queue().running() == std::optional<std::string>("long"); }));
  advance(1s);  // 09:00:02: waits behind it
  ASSERT_TRUE(wait_until([&] { return queue().waiting() == Names{"often"}; }));
  OtherProcess& other = start_other_process();
  ASSERT_NE(other.manager, nullptr);
  const auto other_idle = [&] {
    return other.manager->run_queue->running() == std::nullopt && other.manager->run_queue->waiting().empty();
  };
  // Each due time is seen by both processes before the clock moves on,
  // however slowly their threads are scheduled.
  const std::size_t ours_before = queue().firings_handed_in();
  const std::size_t theirs_before = other.manager->run_queue->firings_handed_in();
  std::size_t due = 0;
  for (int i = 3; i < 73; ++i) {  // 09:00:03 .. 09:01:12, each run in the other process
    advance(1s);
    if (i % 60 >= 2) ++due;
    ASSERT_TRUE(wait_until([&] {
      return queue().firings_handed_in() >= ours_before + due &&
             other.manager->run_queue->firings_handed_in() >= theirs_before + due && other_idle();
    })) << "at second " << i;
  }
  held.release();
  ASSERT_TRUE(wait_until([&] { return queue().running() == std::nullopt && queue().waiting().empty(); }));
  const std::string out = ::testing::internal::GetCapturedStdout();

  std::map<std::string, int> ran;
  const std::string marker = "Scheduled job often runs for ";
  for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    const std::size_t from = at + marker.size();
    ++ran[out.substr(from, out.find_first_of(" \n", from) - from)];
  }
  EXPECT_EQ(ran["2026-03-05T09:00:02+0000"], 1) << out;
  EXPECT_GE(ran.size(), 60u) << out;
  for (const auto& [due, times] : ran) EXPECT_EQ(times, 1) << due;
  EXPECT_NE(out.find("Scheduled job often is already waiting for its turn; its firing for 2026-03-05T09:00:03+0000 is "
                     "dropped"),
            std::string::npos)
      << out;
}

TEST(ScheduledRunQueue, ARunThatThrowsDoesNotStopTheQueue) {
  ScheduledRunQueue queue({});
  Names ran;
  EXPECT_TRUE(queue.submit("bad", "2026-03-05T09:00:00+0000", [&] {
    ran.push_back("bad");
    throw std::runtime_error("unexpected");
  }));
  EXPECT_TRUE(queue.submit("good", "2026-03-05T09:00:00+0000", [&] { ran.push_back("good"); }));
  EXPECT_EQ(ran, (Names{"bad", "good"}));
  EXPECT_EQ(queue.running(), std::nullopt);
  EXPECT_EQ(queue.waiting(), Names{});
}

}  // namespace
}  // namespace corvane::testing
