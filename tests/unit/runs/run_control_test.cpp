/*
 * Checks the run state that pause, resume and stop change in MigrationManager, first by direct
 * commands, then through RunUnderWay guards that count runs in and out, and last through
 * check_run_control, which tells a loop whether to go on. Where a caller is expected to block, it
 * runs on a second thread through std::async and the test watches its future: a timeout shows that
 * it is still waiting, ready shows that it was let go. Each test builds its own managers, so no
 * state passes from one test to the next.
 */
#include "imap_service/runs/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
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
  // Three states times four commands give twelve rows, so the table is complete; a new state or
  // command needs its own rows.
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
    // Each row needs a fresh manager: start_run counts a run in, and a later row's start would
    // then no longer find the manager idle.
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

  // This pause meets Stopped and changes nothing. No run has been counted in yet, so start_run
  // finds an idle manager and goes back to Running without waiting.
  m.pause();
  m.start_run();
  EXPECT_EQ(m.get(), RunControl::Running) << "the next run's start clears an old stop";
}

TEST(RunControl, AStartBesideRunsUnderWayKeepsTheirState) {
  // Only the first run of an idle manager starts Running; one that starts
  // beside others never resumes them.
  struct Case {
    RunControl state;
    int under_way;
    RunControl after_start;
  };
  // Stopped appears only with no run under way: beside a run, the start would wait for that run's
  // end, which this single thread could not bring about.
  const Case cases[] = {
      {RunControl::Paused, 0, RunControl::Running},  {RunControl::Stopped, 0, RunControl::Running},
      {RunControl::Running, 1, RunControl::Running}, {RunControl::Paused, 1, RunControl::Paused},
      {RunControl::Paused, 2, RunControl::Paused},
  };
  for (const auto& c : cases) {
    MigrationManager m;
    // The earlier runs start before the state is set, because the first start of an idle manager
    // would turn it back to Running. For {Paused, 2}, two starts are followed by set(Paused); the
    // third start leaves Paused and the count is 3.
    for (int i = 0; i < c.under_way; ++i) m.start_run();
    m.set(c.state);
    m.start_run();
    EXPECT_EQ(m.get(), c.after_start) << int(c.state) << " beside " << c.under_way;
    EXPECT_EQ(m.runs_under_way(), std::size_t(c.under_way + 1));
  }

  // The runs are counted out one by one; only a start of an idle manager
  // clears a pause again.
  MigrationManager m;
  {
    const RunUnderWay first(m);
    {
      const RunUnderWay second(m);
      // The pause comes while two runs are counted. The inner brace ends only the second, so the
      // third run starts beside the first and must find the pause intact.
      m.pause();
    }
    EXPECT_EQ(m.runs_under_way(), 1u);
    const RunUnderWay third(m);
    EXPECT_EQ(m.get(), RunControl::Paused);
  }
  EXPECT_EQ(m.runs_under_way(), 0u);
  // The first and third runs ended with the outer block, so this start meets a count of 0 and
  // clears the pause.
  const RunUnderWay next(m);
  EXPECT_EQ(m.get(), RunControl::Running);
}

TEST(RunControl, ARunEndedByAnExceptionIsCountedOut) {
  MigrationManager m;
  try {
    // Unwinding destroys the guard before the handler is entered, so the count is back to 0
    // without any call in the catch block.
    const RunUnderWay run(m);
    throw std::runtime_error("unexpected");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(m.runs_under_way(), 0u);
}

TEST(RunControl, AStartBesideARunBeingStoppedWaitsForItsEnd) {
  // Neither does the start let the stopped run go on, nor does the new run
  // end at once on the stop that was meant for the other.
  MigrationManager m;
  // Held by pointer so that reset() can end this run in the middle of the test, while the other
  // thread is waiting.
  auto stopping = std::make_unique<RunUnderWay>(m);
  m.stop();
  auto started = std::async(std::launch::async, [&] {
    const RunUnderWay run(m);
    return m.get();
  });
  EXPECT_EQ(started.wait_for(100ms), std::future_status::timeout) << "the start must wait";
  EXPECT_EQ(m.get(), RunControl::Stopped);
  stopping.reset();
  ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(started.get(), RunControl::Running);
}

TEST(RunControlCheck, RunningAndStoppedAnswerAtOnce) {
  MigrationManager running(RunControl::Running, 10s);
  EXPECT_EQ(check_run_control(running), RunCheck::Proceed);
  MigrationManager stopped(RunControl::Stopped, 10s);
  EXPECT_EQ(check_run_control(stopped), RunCheck::Stop);
}

TEST(RunControlCheck, PausedLoopWaitsUntilResumed) {
  // With a 5 ms interval about twenty polls fit into the 100 ms below, so the timeout shows that
  // the check goes on waiting across many polls.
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
  // Gives the other thread time to enter its wait. Should it start later than that, it finds
  // Stopped and the answer is the same.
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
