// The converter's file thread: jobs run in the order given and come back in
// that order with their warnings; after a failure of the output the jobs
// after it are dropped unrun; dropping the waiting jobs runs none of them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ordered_jobs.h"

namespace ravelin {
namespace {

TEST(RavelinOrderedJobs, JobsRunInOrderAndAfterAnOutputFailureNoMore) {
  OrderedJobs jobs;
  std::vector<int> ran;  // only the job thread writes it, read after wait_idle
  const auto job = [&](int n, corvane::Status result) {
    return [&ran, n, result] {
      ran.push_back(n);
      if (n % 10 == 0) OrderedJobs::collect_warning("warning of " + std::to_string(n));
      return result;
    };
  };
  // More jobs than wait at once, so the caller waits for room on the way.
  for (int n = 1; n <= 200; ++n) jobs.submit(n, 1000, job(n, {}));
  corvane::Error item = corvane::make_error("this item only");
  jobs.submit(201, 0, job(201, item));
  corvane::Error full = corvane::make_error("No space left on device");
  full.kind = corvane::ErrorKind::Output;
  jobs.submit(202, 0, job(202, full));
  for (int n = 203; n <= 210; ++n) jobs.submit(n, 0, job(n, {}));
  jobs.wait_idle();

  std::vector<int> expected;
  for (int n = 1; n <= 202; ++n) expected.push_back(n);
  EXPECT_EQ(ran, expected);
  const auto outcomes = jobs.take_outcomes();
  ASSERT_EQ(outcomes.size(), 202u);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const auto& o = outcomes[i];
    EXPECT_EQ(o.number, i + 1);
    EXPECT_EQ(o.warnings.size(), o.number % 10 == 0 ? 1u : 0u) << o.number;
    EXPECT_EQ(static_cast<bool>(o.status), o.number <= 200) << o.number;
  }
  EXPECT_EQ(outcomes[201].status.failure().kind, corvane::ErrorKind::Output);
  EXPECT_TRUE(jobs.take_outcomes().empty());
}

TEST(RavelinOrderedJobs, DroppedJobsNeverRunAndWarningsOffTheThreadAreNotKept) {
  std::atomic<int> ran = 0;
  {
    OrderedJobs jobs;
    for (int n = 1; n <= 10; ++n) jobs.submit(n, 0, [&ran] {
      ++ran;
      return corvane::Status();
    });
    jobs.drop_waiting();
    const int after_drop = ran.load();
    jobs.wait_idle();
    EXPECT_EQ(ran.load(), after_drop);
    EXPECT_EQ(jobs.take_outcomes().size(), static_cast<std::size_t>(after_drop));
  }
  // The caller's own warnings go to the caller's sink.
  EXPECT_FALSE(OrderedJobs::collect_warning("not on the job thread"));
}

}  // namespace
}  // namespace ravelin
