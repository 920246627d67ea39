#include "imap_service/runs/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

enum class Op { Pause, Resume, Stop, StartRun };

void apply(MigrationManager& m, Op op) {
  switch (op) {
    case Op::Pause: m.pause(); break;
    case Op::Resume: m.resume(); break;
    case Op::Stop: m.stop(); break;
    case Op::StartRun: m.start_run(); break;
  }
}

TEST(RunControl, TransitionTable) {
  // Pause only from Running, resume only from Paused, stop and a run's start from any state.
  struct Case {
    RunControl from;
    Op op;
    RunControl to;
  };
  const Case cases[] = {
      {RunControl::Running, Op::Pause, RunControl::Paused},
      {RunControl::Paused, Op::Pause, RunControl::Paused},
      {RunControl::Stopped, Op::Pause, RunControl::Stopped},
      {RunControl::Running, Op::Resume, RunControl::Running},
      {RunControl::Paused, Op::Resume, RunControl::Running},
      {RunControl::Stopped, Op::Resume, RunControl::Stopped},
      {RunControl::Running, Op::Stop, RunControl::Stopped},
      {RunControl::Paused, Op::Stop, RunControl::Stopped},
      {RunControl::Stopped, Op::Stop, RunControl::Stopped},
      {RunControl::Running, Op::StartRun, RunControl::Running},
      {RunControl::Paused, Op::StartRun, RunControl::Running},
      {RunControl::Stopped, Op::StartRun, RunControl::Running},
  };
  for (const auto& c : cases) {
    MigrationManager m(c.from);
    apply(m, c.op);
    EXPECT_EQ(m.get(), c.to) << "from " << int(c.from) << " op " << int(c.op);
  }
}

TEST(RunControl, SequencesOfCommands) {
  MigrationManager m;
  EXPECT_EQ(m.get(), RunControl::Running);
  m.pause();
  m.pause();
  m.resume();
  EXPECT_EQ(m.get(), RunControl::Running) << "two pauses are undone by one resume";

  m.stop();
  m.resume();
  m.pause();
  EXPECT_EQ(m.get(), RunControl::Stopped) << "a stop is not undone by resume or pause";

  m.pause();
  m.start_run();
  EXPECT_EQ(m.get(), RunControl::Running) << "the next run's start clears an old stop";
}

TEST(RunControlCheck, RunningAndStoppedAnswerAtOnce) {
  MigrationManager running(RunControl::Running, 10s);
  EXPECT_EQ(check_run_control(running), RunCheck::Proceed);
  MigrationManager stopped(RunControl::Stopped, 10s);
  EXPECT_EQ(check_run_control(stopped), RunCheck::Stop);
}

TEST(RunControlCheck, PausedLoopWaitsUntilResumed) {
  MigrationManager m(RunControl::Paused, 5ms);
  auto check = std::async(std::launch::async, [&] { return check_run_control(m); });
  EXPECT_EQ(check.wait_for(100ms), std::future_status::timeout) << "a paused check must keep waiting";
  m.resume();
  ASSERT_EQ(check.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(check.get(), RunCheck::Proceed);
}

TEST(RunControlCheck, StopWhilePausedEndsTheWait) {
  MigrationManager m(RunControl::Paused, 5ms);
  auto check = std::async(std::launch::async, [&] { return check_run_control(m); });
  std::this_thread::sleep_for(30ms);
  m.stop();
  ASSERT_EQ(check.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(check.get(), RunCheck::Stop);
}

TEST(RunControlCheck, WaitingLoopDoesNotHoldTheLock) {
  // While a loop is paused the commands still answer at once.
  MigrationManager m(RunControl::Paused, 200ms);
  auto check = std::async(std::launch::async, [&] { return check_run_control(m); });
  std::this_thread::sleep_for(20ms);
  auto started = std::chrono::steady_clock::now();
  m.pause();
  EXPECT_EQ(m.get(), RunControl::Paused);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
  m.stop();
  EXPECT_EQ(check.get(), RunCheck::Stop);
}

TEST(RunControlCheck, DefaultPollIntervalIsHalfASecond) {
  EXPECT_EQ(MigrationManager().pause_poll_interval(), 500ms);
}

}  // namespace
}  // namespace corvane
