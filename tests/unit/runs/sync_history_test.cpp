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
    char tmpl[] = "/tmp/synchistXXXXXX";
    dir = fs::path(mkdtemp(tmpl)) / "nested" / "data";
  }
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
  EXPECT_GE(*first, before);
  ASSERT_TRUE(record_folder_sync(dir, migration, "Sent").ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(record_folder_sync(dir, migration, "INBOX").ok());
  EXPECT_GT(*lookup_folder_sync(dir, migration, "INBOX"), *first);
  EXPECT_TRUE(lookup_folder_sync(dir, migration, "Sent").has_value());

  auto state = records::load_migration_state(dir);
  ASSERT_EQ(state.history.size(), 1u);
  EXPECT_EQ(state.history.begin()->first, "alice:bob:");
  EXPECT_FALSE(state.history.begin()->second.at("INBOX").last_uid.has_value());
}

TEST_F(SyncHistoryTest, MigrationAndExportOfOneUserKeepSeparateHistories) {
  ASSERT_TRUE(record_folder_sync(dir, {"alice", "bob", ""}, "INBOX").ok());
  EXPECT_FALSE(lookup_folder_sync(dir, {"alice", "", "/home/alice/out"}, "INBOX").has_value());
  EXPECT_FALSE(lookup_folder_sync(dir, {"alice", "bob", "x"}, "INBOX").has_value());
  EXPECT_TRUE(lookup_folder_sync(dir, {"alice", "bob", ""}, "INBOX").has_value());
}

TEST_F(SyncHistoryTest, CorruptFileCountsAsEmptyAndIsReplacedByTheNextRecord) {
  fs::create_directories(dir);
  std::ofstream(dir / "migration_history.json") << "{ not json";
  EXPECT_FALSE(lookup_folder_sync(dir, {"a", "b", ""}, "INBOX").has_value());
  ASSERT_TRUE(record_folder_sync(dir, {"a", "b", ""}, "INBOX").ok());
  auto state = records::load_migration_state(dir);
  ASSERT_EQ(state.history.size(), 1u);
  EXPECT_EQ(state.history.at("a:b:").size(), 1u);
}

TEST_F(SyncHistoryTest, SimultaneousRecordsLoseNothing) {
  std::vector<std::thread> runs;
  for (int t = 0; t < 4; ++t) {
    runs.emplace_back([this, t] {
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
