/*
 * Checks how a run carries on after losing a connection: which errors allow another try, how the
 * pauses grow, and how reopening a side ends. Reconnects keeps the budget, where next_pause spends
 * a try and confirmed gives all of them back. reopen_side draws a pause from it, waits, then
 * opens, and repeats until the side opens, the tries run out, an error rules out another try, or
 * the wait reports a stop.
 */
#include "imap_service/runs/reconnect_policy.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace corvane::runs {
namespace {

using namespace std::chrono_literals;

// Text and kind are the same for every loss, so cases built with this differ by the loss alone.
Error lost_by(ConnectionLoss loss) { return make_error("Connection Lost", ErrorKind::Account).with_loss(loss); }

TEST(ReconnectPolicy, DropsAreTheLossesOfAConnectionThatCanBeOpenedAgain) {
  struct Case {
    Error failure;
    // The two answers part for a connect that failed: no standing connection was lost, so it is no
    // drop, yet trying again may help.
    bool drop, another_try;
  };
  const Case cases[] = {
      {lost_by(ConnectionLoss::EndOfStream), true, true},
      {lost_by(ConnectionLoss::Reset), true, true},
      {lost_by(ConnectionLoss::TimedOut), true, true},
      {lost_by(ConnectionLoss::Bye), true, true},
      {lost_by(ConnectionLoss::Failed), true, true},
      // An answer the client could not read would come again as it was.
      {lost_by(ConnectionLoss::Abandoned), false, false},
      // Refusals over a connection that still stands: over quota, a message
      // the server cannot give, a refused sign-in.
      {make_error("No Response: [OVERQUOTA] Quota exceeded", ErrorKind::Account), false, false},
      {make_error("Login failed: No Response: Authentication failed", ErrorKind::Account), false, false},
      // A server not reached while opening a side again.
      {make_error("Failed to connect to imap.example.org:993: Connection refused", ErrorKind::Transient), false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.text + " " + std::to_string(static_cast<int>(c.failure.loss)));
    EXPECT_EQ(is_drop(c.failure), c.drop);
    EXPECT_EQ(worth_another_try(c.failure), c.another_try);
  }
}

TEST(ReconnectPolicy, PausesDoubleUpToTheLongestAndTheTriesRunOut) {
  // Five tries, a first pause of 1000ms and a longest of 5000ms: after 4000ms the doubled 8000ms
  // is cut to 5000ms.
  Reconnects tries({5, 1000ms, 5000ms});
  std::vector<std::chrono::milliseconds> pauses;
  while (auto p = tries.next_pause()) pauses.push_back(*p);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms, 4000ms, 5000ms, 5000ms}));
  // The call that ended the loop returned nothing and was not counted as a try.
  EXPECT_EQ(tries.tries_in_a_row(), 5u);
  EXPECT_FALSE(tries.next_pause());
}

TEST(ReconnectPolicy, AConfirmedMessageStartsTheCountAgain) {
  // A server that drops every minute: every connection confirms some
  // messages, so the run never runs out of tries.
  Reconnects tries({2, 10ms, 100ms});
  // With two tries in the budget, the third drop would already fail without confirmed(), which
  // also sets the pause back to 10ms.
  for (int drop = 0; drop < 50; ++drop) {
    ASSERT_EQ(tries.next_pause(), 10ms) << drop;
    tries.confirmed();
  }
  EXPECT_EQ(tries.next_pause(), 10ms);
  EXPECT_EQ(tries.next_pause(), 20ms);
  EXPECT_FALSE(tries.next_pause());
}

// Runs reopen_side against scripted answers and without real waiting. Each open takes the next
// answer from the front of the deque, so a case must supply at least as many answers as the opens
// it leads to.
struct Reopening {
  explicit Reopening(std::deque<Status> tries = {}) : answers(std::move(tries)) {}
  std::deque<Status> answers;  // what each try of open() gives
  std::vector<std::chrono::milliseconds> waited;
  std::size_t opens = 0;
  bool stop_at_wait = false;

  ReopenOutcome run(Reconnects& tries, const Error& lost) {
    return reopen_side(
        tries, lost,
        [&]() -> Status {
          ++opens;
          Status s = answers.front();
          answers.pop_front();
          return s;
        },
        [&](std::chrono::milliseconds pause) {
          waited.push_back(pause);
          // False tells reopen_side that a stop came during the pause.
          return !stop_at_wait;
        });
  }
};

TEST(ReconnectPolicy, ReopeningTriesUntilTheSideOpensOrGivesUpWithTheLoss) {
  const Error lost = lost_by(ConnectionLoss::Reset);
  const Error refused_connect = make_error("Failed to connect to h:1: Connection refused", ErrorKind::Transient);
  {
    SCOPED_TRACE("a server restart: refused twice, then open");
    Reconnects tries({4, 100ms, 1000ms});
    // A connection lost again while reopening uses up a try just as a refused connect does.
    Reopening r({refused_connect, lost_by(ConnectionLoss::EndOfStream), Status{}});
    const ReopenOutcome out = r.run(tries, lost);
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(r.opens, 3u);
    // A pause comes before each try, the first included, so three opens mean three pauses.
    EXPECT_EQ(r.waited, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms}));
  }
  {
    SCOPED_TRACE("never reached: gives up with the loss that began it");
    Reconnects tries({3, 100ms, 1000ms});
    Reopening r({refused_connect, refused_connect, refused_connect});
    const ReopenOutcome out = r.run(tries, lost);
    ASSERT_TRUE(out.failure);
    EXPECT_EQ(out.failure->text, "Connection Lost");
    EXPECT_EQ(out.failure->loss, ConnectionLoss::Reset);
    EXPECT_EQ(r.opens, 3u);
  }
  {
    SCOPED_TRACE("a refused sign-in ends it with its own text");
    Reconnects tries({3, 100ms, 1000ms});
    // One answer is enough: a refused sign-in is not worth another try, so the two tries left stay
    // unspent.
    Reopening r({make_error("Login failed: No Response: locked", ErrorKind::Account)});
    const ReopenOutcome out = r.run(tries, lost);
    ASSERT_TRUE(out.failure);
    EXPECT_EQ(out.failure->text, "Login failed: No Response: locked");
    EXPECT_EQ(r.opens, 1u);
  }
  {
    SCOPED_TRACE("a stop during the pause: no try");
    Reconnects tries({3, 100ms, 1000ms});
    // The script is empty because open must not be reached once the wait reports the stop.
    Reopening r;
    r.stop_at_wait = true;
    const ReopenOutcome out = r.run(tries, lost);
    EXPECT_TRUE(out.stopped);
    EXPECT_FALSE(out.failure);
    EXPECT_EQ(r.opens, 0u);
  }
}

TEST(ReconnectPolicy, TheWaitEndsAtAStopWithinOnePoll) {
  // The 5ms is the poll interval, so the 20ms wait below spans several polls and runs to its end.
  MigrationManager manager(RunControl::Running, 5ms);
  EXPECT_TRUE(wait_unless_stopped(20ms, manager));
  manager.stop();
  const auto started = std::chrono::steady_clock::now();
  // The stop is already set when this wait begins; missing it would hold the test for an hour, far
  // past the five-second bound.
  EXPECT_FALSE(wait_unless_stopped(std::chrono::hours(1), manager));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace corvane::runs
