// A migration into a target whose every APPEND waits for the go-ahead: the
// folders go over several connections to each side at once, each folder
// whole over one, in its order; a lane that cannot sign in leaves its
// folders to the first, and one that fails stops the others where a delta
// run goes on from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "imap_service/migration/migration_loop.h"
#include "imap_service/runs/sync_history.h"
#include "memory_store.h"
#include "support/temp_folder.h"

namespace corvane::migration {
namespace {

using testing::MemoryMailbox;
using testing::memory_source;
using testing::memory_target;
using testing::simple_message;
using testing::StoredMessage;

// The counts add up to 91, the total the tests below expect. The map iterates by key, so the
// request lists Archive, INBOX, Lists, Sent, Work, not the order written here; a changed count
// needs the 91s changed too.
const std::map<std::string, int> kFolders = {{"INBOX", 40}, {"Sent", 25}, {"Archive", 15}, {"Lists", 8}, {"Work", 3}};

struct FolderLanes : ::testing::Test {
  MemoryMailbox source, target;
  MigrationManager run_control{RunControl::Running, std::chrono::milliseconds(10)};
  corvane::testing::TempFolder history;
  std::vector<std::uint32_t> currents;
  std::uint32_t total = 0;
  MigrationRequest request;

  FolderLanes() {
    for (const auto& [folder, count] : kFolders) {
      for (int i = 0; i < count; ++i) {
        // Folder name and index make each Message-ID different, such as <Sent3@x>, so comparing
        // bytes tells exactly which message arrived where.
        source.add(folder, StoredMessage{0, simple_message("<" + folder + std::to_string(i) + "@x>", folder), {}, ""});
      }
      request.folders.push_back(folder);
    }
    request.target_label = "Backup";
    // Keeps the folders apart as Backup/<folder>, the names under which the checks look up the
    // copies.
    request.filters.maintain_folder_tree = true;
    request.filters.source_user = "me";
    request.history_folder = history.path();
    target.waits_for_go_ahead = true;
  }

  Status run() {
    currents.clear();
    MigrationStores stores{memory_source(source), memory_target(target), {}};
    stores.reconnect = testing::quick_reconnects();
    // The callback changes currents and total without a lock, so it relies on the loop reporting
    // from one lane at a time.
    return run_migration_loop(stores, request, run_control,
                              [this](std::uint32_t c, std::uint32_t t, const std::string&) {
                                currents.push_back(c);
                                total = t;
                              });
  }

  // A target as new.
  void empty_target() {
    // Clears contents and counters only: waits_for_go_ahead, fail_append and refused_appends keep
    // their values for the next run.
    target.folders.clear();
    target.log.clear();
    target.logins = 0;
    target.appends_seen = 0;
    target.next_uid = 1;
  }

  // Every source folder's messages in its target folder, once each.
  void expect_each_once() {
    for (const auto& [folder, count] : kFolders) {
      std::vector<std::string> copied, wanted;
      for (const auto& m : target.folders["Backup/" + folder]) copied.push_back(m.bytes);
      for (const auto& m : source.folders[folder]) wanted.push_back(m.bytes);
      // Sorting drops the order but keeps repeats, so a message copied twice still makes the lists
      // differ.
      std::sort(copied.begin(), copied.end());
      std::sort(wanted.begin(), wanted.end());
      EXPECT_EQ(copied, wanted) << folder;
    }
  }

  // And in the source's order.
  void expect_each_once_in_order() {
    for (const auto& [folder, count] : kFolders) {
      const auto& copied = target.folders["Backup/" + folder];
      // Checked before the loop below indexes copied up to count. A failed ASSERT leaves only this
      // helper, not the test that called it.
      ASSERT_EQ(copied.size(), static_cast<std::size_t>(count)) << folder;
      for (int i = 0; i < count; ++i) EXPECT_EQ(copied[i].bytes, source.folders[folder][i].bytes) << folder << i;
    }
  }
};

TEST_F(FolderLanes, TheFoldersGoOverSeveralConnectionsEachWholeAndInOrder) {
  // Four logins for five folders mean that at least one lane takes more than one folder. In the
  // last case all Message-IDs differ, so the screening drops nothing and all 91 messages still
  // arrive.
  struct Case {
    const char* what;
    bool waits;
    bool remove_duplicates;
    std::size_t logins;  // to each side
  } cases[] = {
      {"a target that waits for each message: four lanes", true, false, 4},
      {"a target that takes literals at once: one", false, false, 1},
      {"duplicate screening keeps to one lane, its first copy the first folder's", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    empty_target();
    target.waits_for_go_ahead = c.waits;
    // empty_target() resets only the target's logins, so the source's are set back here.
    source.logins = 0;
    request.filters.remove_duplicates = c.remove_duplicates;
    request.history_folder = std::nullopt;
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(source.logins, c.logins);
    EXPECT_EQ(target.logins, c.logins);
    expect_each_once_in_order();
    ASSERT_EQ(currents.size(), 91u);
    // The count is one for the whole run, not one per lane: it climbs 1, 2, ... 91 without gap or
    // repeat, whichever lane copied the message.
    for (std::size_t i = 0; i < currents.size(); ++i) EXPECT_EQ(currents[i], i + 1);
    EXPECT_EQ(total, 91u);
  }
}

TEST_F(FolderLanes, EveryFolderIsRecordedWholeByTheLaneThatCopiedIt) {
  ASSERT_TRUE(run().ok());
  for (const auto& [folder, count] : kFolders) {
    const auto state = runs::lookup_folder_state(history.path(), {"me", "", ""}, folder);
    ASSERT_TRUE(state.has_value()) << folder;
    EXPECT_FALSE(state->part_way) << folder;
  }
  // A delta run finds nothing new.
  request.filters.delta_migration = true;
  // The target is not emptied in between, so a message copied again would make its folder larger
  // than its count.
  ASSERT_TRUE(run().ok());
  expect_each_once_in_order();
}

// A pause holds every lane once what each had sent is reported; a resume
// lets them all go on.
TEST_F(FolderLanes, APauseHoldsEveryLane) {
  // The main thread watches this while the run is going; currents belongs to the runner's thread
  // until the join.
  std::atomic<std::size_t> reported{0};
  MigrationStores stores{memory_source(source), memory_target(target), {}};
  Status result;
  std::thread runner([&] {
    result = run_migration_loop(stores, request, run_control, [&](std::uint32_t c, std::uint32_t, const std::string&) {
      currents.push_back(c);
      reported = currents.size();
      // Called from inside the progress report, while other lanes may still have messages under
      // way, so the reports can go past 20 before they stop.
      if (c == 20) run_control.pause();
    });
  });
  std::size_t seen = SIZE_MAX;
  // Waits until two readings 150 ms apart agree: with readings of 20, 23 and 23 it ends with seen
  // at 23. SIZE_MAX keeps the first reading from matching.
  while (reported < 20 || reported != seen) {
    seen = reported;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_LT(seen, 91u);
  // Equal numbers show that no lane holds an append that was sent but not reported.
  EXPECT_EQ(target.append_count(), seen);
  // Must come before the join, which would otherwise wait for a run that is still paused.
  run_control.resume();
  runner.join();
  ASSERT_TRUE(result.ok());
  expect_each_once_in_order();
  ASSERT_EQ(currents.size(), 91u);
  for (std::size_t i = 0; i < currents.size(); ++i) EXPECT_EQ(currents[i], i + 1);
}

TEST_F(FolderLanes, ALaneThatCannotSignInLeavesItsFoldersToTheFirst) {
  target.unreachable_after_first = true;
  ASSERT_TRUE(run().ok());
  // Only the first lane's login counts, yet all 91 messages arrive, still in order within each
  // folder.
  EXPECT_EQ(target.logins, 1u);
  expect_each_once_in_order();
  ASSERT_EQ(currents.size(), 91u);
  for (std::size_t i = 0; i < currents.size(); ++i) EXPECT_EQ(currents[i], i + 1);
}

TEST_F(FolderLanes, AFailingLaneStopsTheOthersAndADeltaRunCopiesNothingTwice) {
  for (std::size_t refused : {5u, 30u, 60u}) {
    SCOPED_TRACE(refused);
    empty_target();
    // A record left by the round before would let the delta run pass over messages that the
    // emptied target no longer has.
    std::filesystem::remove_all(history.path() / "migration_history.json");
    request.filters.delta_migration = true;
    target.fail_append = "No Response: Quota exceeded";
    target.refused_appends = {refused};
    const Status failed = run();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Failed to append message to target: No Response: Quota exceeded");
    // The refusal is lifted but the target keeps what the failed run stored, so the second run has
    // to add just the rest.
    target.fail_append.clear();
    target.refused_appends.clear();
    ASSERT_TRUE(run().ok());
    // Compares without order, as what the stopped lanes left out is added by a later run.
    expect_each_once();
  }
}

}  // namespace
}  // namespace corvane::migration
