/*
 * Exercises the thread pool from outside, through spawned tasks, its thread count and its
 * destruction. Promises and futures tell the test when a task has run, with waits bounded at five
 * seconds where a pool that fails might never run it. Timing matters only for the idle limit,
 * which one test shortens to 50 ms.
 */
#include "platform/runtime/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace corvane::runtime {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, BlockedTasksNeverStarveANewOne) {
  TaskPool pool;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  constexpr int kBlocked = 12;  // more than the machine's cores
  std::atomic<int> started{0};
  for (int i = 0; i < kBlocked; ++i) {
    pool.spawn([&, released] {
      ++started;
      released.wait();
    });
  }
  std::promise<void> quick;
  auto quick_done = quick.get_future();
  pool.spawn([&] { quick.set_value(); });
  // A pool held to twelve threads or fewer would leave this task queued behind the blocked ones.
  EXPECT_EQ(quick_done.wait_for(5s), std::future_status::ready);
  EXPECT_GE(pool.thread_count(), std::size_t(kBlocked + 1));
  release.set_value();
}

TEST(TaskPool, IdleWorkersAreReusedAndThenEnd) {
  TaskPool pool(50ms);
  for (int i = 0; i < 5; ++i) {
    std::promise<void> done;
    auto f = done.get_future();
    pool.spawn([&] { done.set_value(); });
    f.wait();
    // The promise is set inside the task, so the worker needs a moment more to become idle before
    // the next spawn.
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LE(pool.thread_count(), 2u) << "sequential tasks reuse an idle worker";
  for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.thread_count(), 0u);
  std::promise<void> again;
  auto f = again.get_future();
  pool.spawn([&] { again.set_value(); });
  EXPECT_EQ(f.wait_for(5s), std::future_status::ready) << "the pool starts a thread again after idling";
}

TEST(TaskPool, DestructionWaitsForTasksIncludingThoseTheySpawn) {
  std::atomic<int> finished{0};
  {
    TaskPool pool;
    for (int i = 0; i < 4; ++i) {
      pool.spawn([&] {
        std::this_thread::sleep_for(20ms);
        pool.spawn([&] { ++finished; });
        ++finished;
      });
    }
  }
  // Four outer tasks and four nested ones make eight; only the pool's destruction, just above,
  // waits for them.
  EXPECT_EQ(finished.load(), 8);
}

TEST(TaskPool, ThrowingTaskDoesNotTakeTheWorkerDown) {
  TaskPool pool;
  pool.spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> done;
  auto f = done.get_future();
  pool.spawn([&] { done.set_value(); });
  EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace corvane::runtime
