/*
 * Exercises the shared progress record and the events sent from it. Starting or ending a run
 * changes the running flag and leaves the other values alone, while an emitted step overwrites the
 * whole record and sends the same values to the shell as JSON. The flag follows a count of open
 * runs, so starts and ends have to pair up.
 */
#include "imap_service/runs/progress.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "support/recording_shell.h"

namespace corvane {
namespace {

TEST(ProgressManager, StartsEmptyAndNotRunning) {
  ProgressManager p;
  EXPECT_EQ(records::to_compact_json(p.snapshot()), R"({"current":0,"total":0,"folder":"","is_running":false})");
}

TEST(ProgressManager, RunStartKeepsThePreviousValues) {
  ProgressManager p;
  p.set({7, 9, "Archive", false});
  p.set_running(true);
  EXPECT_EQ(p.snapshot(), (MigrationProgress{7, 9, "Archive", true}));
  p.set_running(false);
  EXPECT_EQ(p.snapshot(), (MigrationProgress{7, 9, "Archive", false}));
}

TEST(ProgressManager, RunsAreCountedSoOnlyTheLastEndClearsRunning) {
  ProgressManager p;
  p.set_running(true);  // a scheduled migration
  p.set_running(true);  // a run from the pages beside it
  p.set_running(false);
  EXPECT_TRUE(p.snapshot().is_running) << "one run is still under way";
  // The wait blocks its caller, so it runs on a thread of its own; the timeout below shows that
  // ending one of two runs does not release it.
  auto waiting = std::async(std::launch::async, [&] { p.wait_until_not_running(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  p.set_running(false);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(p.snapshot().is_running);
  // If the count went to -1 here, the next start would only bring it back to 0 and the flag would
  // stay false.
  p.set_running(false);  // an end too many counts nothing below zero
  p.set_running(true);
  EXPECT_TRUE(p.snapshot().is_running);
  p.set_running(false);

  // A run that ends by an exception is counted out on the way.
  try {
    // The constructor counts the run in, and the destructor counts it out while the stack unwinds
    // to the catch.
    const RunInProgress run(p);
    EXPECT_TRUE(p.snapshot().is_running);
    throw std::runtime_error("unexpected");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(p.snapshot().is_running);
}

TEST(EmitMigrationProgress, EachStepStoresItsValuesAndSendsThem) {
  testing::RecordingShell shell;
  ProgressManager p;
  emit_migration_progress(shell, p, 1, 5, "INBOX");
  emit_migration_progress(shell, p, 2, 3, "virtual_calendar");
  // No run was started through set_running here: the step itself stores is_running as true.
  EXPECT_EQ(p.snapshot(), (MigrationProgress{2, 3, "virtual_calendar", true}));
  auto events = shell.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "migration-progress");
  EXPECT_EQ(events[0].payload_json, R"({"current":1,"total":5,"folder":"INBOX","is_running":true})");
  EXPECT_EQ(events[1].payload_json, R"({"current":2,"total":3,"folder":"virtual_calendar","is_running":true})");
}

TEST(EmitMigrationProgress, LargestCountsAndEscapedFolderNames) {
  testing::RecordingShell shell;
  ProgressManager p;
  emit_migration_progress(shell, p, 4294967295u, 4294967295u, "Tab\there \"quoted\" \\");
  // In the raw string \t is the two-character JSON escape, while the folder passed in holds a real
  // tab.
  EXPECT_EQ(shell.events().at(0).payload_json,
            R"({"current":4294967295,"total":4294967295,"folder":"Tab\there \"quoted\" \\","is_running":true})");
  EXPECT_EQ(shell.events().at(0).payload()["folder"], "Tab\there \"quoted\" \\");
}

TEST(EmitMigrationProgress, ConcurrentRunsLeaveOneWholeRecord) {
  // Steps from several runs overwrite each other, but the record is always one
  // step's values, never a mix.
  testing::RecordingShell shell;
  ProgressManager p;
  std::vector<std::thread> runs;
  for (std::uint32_t run = 1; run <= 4; ++run) {
    runs.emplace_back([&, run] {
      // Each step carries its run three times: step 17 of run 3 stores current 3017, total 3 and
      // folder "3". As i stays below 1000, current / 1000 gives the run back.
      for (std::uint32_t i = 0; i < 200; ++i) emit_migration_progress(shell, p, run * 1000 + i, run, std::to_string(run));
    });
  }
  for (int i = 0; i < 200; ++i) {
    auto snap = p.snapshot();
    // A total of 0 means no step has been stored yet, and the folder is then empty, not "0".
    if (snap.total != 0) {
      EXPECT_EQ(snap.folder, std::to_string(snap.total));
      EXPECT_EQ(snap.current / 1000, snap.total);
    }
  }
  for (auto& t : runs) t.join();
  EXPECT_EQ(shell.events().size(), 800u);
}

}  // namespace
}  // namespace corvane
