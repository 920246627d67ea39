/*
 * Checks the stored history that says, per account and folder, when a folder was last synced whole
 * and how far an unfinished one got. The fixture tests write through record_folder_sync and
 * record_folder_progress into migration_history.json and read it back by lookup or by loading the
 * whole state. The ResumeAfter test needs no files: it works on FolderSyncState values and shows
 * when a stored UID may shorten the next run.
 */
#include "imap_service/runs/sync_history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "records/state_files.h"

namespace corvane::runs {
namespace {

namespace fs = std::filesystem;

struct SyncHistoryTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/synchistXXXXXX";
    // The two inner folders are not created here, so lookups meet a missing directory and the
    // first record has to create the whole path.
    dir = fs::path(mkdtemp(tmpl)) / "nested" / "data";
  }
  // Two steps up from nested/data lead to the folder made by mkdtemp, so the whole tree is
  // removed.
  void TearDown() override { fs::remove_all(dir.parent_path().parent_path()); }
};

TEST_F(SyncHistoryTest, FirstRecordCreatesTheFileAndLaterOnesReplaceOnlyTheirFolder) {
  const SyncAccount migration{"alice", "bob", ""};
  EXPECT_FALSE(lookup_folder_sync(dir, migration, "INBOX").has_value());
  auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(record_folder_sync(dir, migration, "INBOX").ok());
  ASSERT_TRUE(fs::exists(dir / "migration_history.json"));
  auto first = lookup_folder_sync(dir, migration, "INBOX");
  ASSERT_TRUE(first.has_value());
  // This also needs the date to be stored finely enough: a time cut down to whole seconds would
  // come out earlier than before.
  EXPECT_GE(*first, before);
  ASSERT_TRUE(record_folder_sync(dir, migration, "Sent").ok());
  // Lets the clock move on, because equal times for the two INBOX records would fail the strict
  // comparison below.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(record_folder_sync(dir, migration, "INBOX").ok());
  EXPECT_GT(*lookup_folder_sync(dir, migration, "INBOX"), *first);
  EXPECT_TRUE(lookup_folder_sync(dir, migration, "Sent").has_value());

  auto state = records::load_migration_state(dir);
  ASSERT_EQ(state.history.size(), 1u);
  // The key joins the three account parts with colons, so an empty third part leaves a colon at
  // the end.
  EXPECT_EQ(state.history.begin()->first, "alice:bob:");
  EXPECT_FALSE(state.history.begin()->second.at("INBOX").last_uid.has_value());
}

// All three parts of the account tell histories apart: the same user and target with a different
// third part finds nothing.
TEST_F(SyncHistoryTest, MigrationAndExportOfOneUserKeepSeparateHistories) {
  ASSERT_TRUE(record_folder_sync(dir, {"alice", "bob", ""}, "INBOX").ok());
  EXPECT_FALSE(lookup_folder_sync(dir, {"alice", "", "/home/alice/out"}, "INBOX").has_value());
  EXPECT_FALSE(lookup_folder_sync(dir, {"alice", "bob", "x"}, "INBOX").has_value());
  EXPECT_TRUE(lookup_folder_sync(dir, {"alice", "bob", ""}, "INBOX").has_value());
}

TEST_F(SyncHistoryTest, CorruptFileCountsAsEmptyAndIsReplacedByTheNextRecord) {
  // An ofstream does not create directories, so the path must exist before the broken file can be
  // written.
  fs::create_directories(dir);
  std::ofstream(dir / "migration_history.json") << "{ not json";
  EXPECT_FALSE(lookup_folder_sync(dir, {"a", "b", ""}, "INBOX").has_value());
  ASSERT_TRUE(record_folder_sync(dir, {"a", "b", ""}, "INBOX").ok());
  auto state = records::load_migration_state(dir);
  ASSERT_EQ(state.history.size(), 1u);
  EXPECT_EQ(state.history.at("a:b:").size(), 1u);
}

// A folder left part-way keeps its old date with the last confirmed UID and
// the folder's UIDVALIDITY; finished whole later, it is recorded as a
// folder finished whole (now, no UID).
TEST_F(SyncHistoryTest, AFolderLeftPartWayKeepsItsDateAndItsLastUid) {
  const SyncAccount account{"alice", "bob", ""};
  ASSERT_TRUE(record_folder_progress(dir, account, "Archive", 1480, 77).ok());
  auto cut = lookup_folder_state(dir, account, "Archive");
  ASSERT_TRUE(cut);
  // Archive was not recorded before, so there is no date to keep and the default SyncTime stays,
  // meaning that no whole sync has happened yet.
  EXPECT_EQ(cut->last_sync_date, records::SyncTime{});
  EXPECT_EQ(cut->last_uid, 1480u);
  EXPECT_EQ(cut->uid_validity, 77u);

  ASSERT_TRUE(record_folder_sync(dir, account, "INBOX").ok());
  const auto whole = lookup_folder_sync(dir, account, "INBOX");
  // INBOX already has a whole sync. The progress record must add UID 9 and leave that date alone,
  // or messages since the last whole sync could be missed by a search from the newer date.
  ASSERT_TRUE(record_folder_progress(dir, account, "INBOX", 9, 77).ok());
  EXPECT_EQ(lookup_folder_sync(dir, account, "INBOX"), whole);
  EXPECT_EQ(lookup_folder_state(dir, account, "INBOX")->last_uid, 9u);

  // Finishing whole must clear the UID together with its UIDVALIDITY, or a later run would still
  // skip everything up to 1480.
  ASSERT_TRUE(record_folder_sync(dir, account, "Archive").ok());
  auto finished = lookup_folder_state(dir, account, "Archive");
  EXPECT_GT(finished->last_sync_date, records::SyncTime{});
  EXPECT_FALSE(finished->last_uid);
  EXPECT_FALSE(finished->uid_validity);
}

TEST(ResumeAfter, TheLastUidHoldsOnlyUnderItsUidValidity) {
  const records::FolderSyncState cut{records::SyncTime{}, 1480, 77};
  const records::FolderSyncState whole{records::SyncTime{}, std::nullopt, std::nullopt};
  const records::FolderSyncState old_form{records::SyncTime{}, 12, std::nullopt};
  EXPECT_EQ(resume_after(cut, 77), 1480u);
  EXPECT_FALSE(resume_after(cut, 78));  // the folder was made again: its UIDs name other messages
  EXPECT_FALSE(resume_after(cut, std::nullopt));
  EXPECT_FALSE(resume_after(whole, 77));
  EXPECT_FALSE(resume_after(old_form, 77));  // a UID stored without its UIDVALIDITY is not trusted
  EXPECT_FALSE(resume_after(std::nullopt, 77));
  // Only a folder left part-way under another UIDVALIDITY may hold what
  // that run took anywhere.
  EXPECT_TRUE(left_under_other_validity(cut, 78));
  EXPECT_FALSE(left_under_other_validity(cut, 77));
  EXPECT_FALSE(left_under_other_validity(cut, std::nullopt));
  EXPECT_FALSE(left_under_other_validity(whole, 78));
  // With no UIDVALIDITY stored there is nothing to compare with, so the old form neither resumes
  // nor counts as left under another one.
  EXPECT_FALSE(left_under_other_validity(old_form, 78));
  EXPECT_FALSE(left_under_other_validity(std::nullopt, 78));

  std::vector<std::uint32_t> uids = {3, 1479, 1480, 1481, 2000};
  drop_confirmed_uids(uids, std::nullopt);
  EXPECT_EQ(uids.size(), 5u);
  // The confirmed UID itself is dropped too: 3, 1479 and 1480 go, 1481 and 2000 stay.
  drop_confirmed_uids(uids, 1480);
  EXPECT_EQ(uids, (std::vector<std::uint32_t>{1481, 2000}));
}

TEST_F(SyncHistoryTest, SimultaneousRecordsLoseNothing) {
  std::vector<std::thread> runs;
  for (int t = 0; t < 4; ++t) {
    runs.emplace_back([this, t] {
      // Four threads write ten folders each, every thread under its own account but all into one
      // file. A record that wrote back an outdated copy would drop entries of the others, which
      // shows below as fewer than 4 accounts or 10 folders.
      for (int f = 0; f < 10; ++f) (void)record_folder_sync(dir, {"u" + std::to_string(t), "v", ""}, "F" + std::to_string(f));
    });
  }
  for (auto& r : runs) r.join();
  auto state = records::load_migration_state(dir);
  ASSERT_EQ(state.history.size(), 4u);
  for (const auto& [key, folders] : state.history) EXPECT_EQ(folders.size(), 10u) << key;
}

}  // namespace
}  // namespace corvane::runs
