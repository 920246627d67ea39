// A migration at the change from one folder to the next: the next folder's
// APPENDs go out while those of the folder before are unanswered, in one
// window; progress names each message's own folder, in order; a folder is
// recorded in the sync history once the target took all of it, and not
// when one of its messages was refused or lost; a pause or a stop there
// finishes both folders' APPENDs first; a drop across the change stores
// each message once, in its own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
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

struct ProgressCall {
  std::uint32_t current, total;
  std::string folder;
  std::size_t appends_sent;  // the target's APPENDs so far
  bool inbox_recorded;       // INBOX in the sync history by then
  bool source_logged_out;    // the source's LOGOUT sent by then
};

// A source that sets the run control as the walk starts to fetch a folder.
class ControlAtFolder : public runs::MessageSource {
 public:
  ControlAtFolder(std::unique_ptr<runs::MessageSource> inner, std::string folder, std::function<void()> act)
      : inner_(std::move(inner)), folder_(std::move(folder)), act_(std::move(act)) {}
  Result<std::vector<runs::FolderEntry>> list_folders() override { return inner_->list_folders(); }
  Result<session::FolderLayout> folder_layout() override { return inner_->folder_layout(); }
  Status examine(const std::string& folder) override {
    examined_ = folder;
    return inner_->examine(folder);
  }
  std::optional<std::uint32_t> uid_validity() const override { return inner_->uid_validity(); }
  std::vector<imap::FolderSearchOutcome> examine_and_search(const std::vector<imap::FolderSearch>& f) override {
    return inner_->examine_and_search(f);
  }
  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& c) override {
    return inner_->uid_search(c);
  }
  Result<std::vector<runs::ScreenedMessage>> fetch_screening(std::span<const std::uint32_t> uids,
                                                             const std::string& items) override {
    return inner_->fetch_screening(uids, items);
  }
  Status fetch_messages(std::span<const std::uint32_t> uids, const runs::MessageFetch& fetch,
                        const runs::MessageTaker& take) override {
    if (examined_ == folder_) act_();
    return inner_->fetch_messages(uids, fetch, take);
  }
  Status logout() override { return inner_->logout(); }

 private:
  std::unique_ptr<runs::MessageSource> inner_;
  std::string folder_, examined_;
  std::function<void()> act_;
};

struct FolderChange : ::testing::Test {
  std::unique_ptr<MemoryMailbox> source_box = std::make_unique<MemoryMailbox>();
  std::unique_ptr<MemoryMailbox> target_box = std::make_unique<MemoryMailbox>();
  MemoryMailbox& source() { return *source_box; }
  MemoryMailbox& target() { return *target_box; }
  MigrationManager run_control{RunControl::Running, std::chrono::milliseconds(10)};
  corvane::testing::TempFolder history;
  MigrationRequest request;
  std::vector<ProgressCall> calls;
  std::atomic<std::size_t> reported{0};  // calls.size(), for another thread
  std::function<void()> at_sent;  // when the walk starts to fetch Sent
  const runs::SyncAccount account{"a", "", ""};

  FolderChange() {
    request.folders = {"INBOX", "Sent"};
    request.target_label = "Backup";
    request.filters.maintain_folder_tree = true;
    request.filters.source_user = "a";
    request.history_folder = history.path();
  }

  // Messages of a folder; those numbered in `without_id` (from 1) carry no
  // Message-ID.
  void fill(const std::string& folder, int count, const std::set<int>& without_id = {}) {
    for (int i = 1; i <= count; ++i) {
      const std::string n = folder + " " + std::to_string(i);
      std::string bytes = without_id.count(i) ? "Subject: " + n + "\r\n\r\nBody " + n + "\r\n"
                                              : simple_message("<" + folder + std::to_string(i) + "@x>", n);
      source().add(folder, StoredMessage{0, std::move(bytes), {"\\Seen"}, "01-Feb-2024 10:00:00 +0000"});
    }
  }

  bool recorded(const std::string& folder) const {
    const auto state = runs::lookup_folder_state(history.path(), account, folder);
    return state && !state->part_way;
  }

  Status run() {
    runs::SourceOpener open_source = memory_source(source());
    if (at_sent) {
      open_source = [this, inner = open_source]() -> Result<std::unique_ptr<runs::MessageSource>> {
        auto opened = inner();
        if (!opened) return opened.failure();
        return std::unique_ptr<runs::MessageSource>(
            std::make_unique<ControlAtFolder>(std::move(opened.value()), "Sent", at_sent));
      };
    }
    MigrationStores stores{open_source, memory_target(target()), {}};
    stores.reconnect.first_pause = std::chrono::milliseconds(1);
    stores.target_server = "imap.example.org";
    return run_migration_loop(stores, request, run_control,
                              [this](std::uint32_t c, std::uint32_t t, const std::string& f) {
                                const auto& log = source().log;
                                calls.push_back({c, t, f, target().appends_seen, recorded("INBOX"),
                                                 std::find(log.begin(), log.end(), "source: LOGOUT") != log.end()});
                                reported = calls.size();
                              });
  }

  std::vector<std::string> folders_reported() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.folder);
    return out;
  }

  void expect_counted_in_order(std::size_t count) const {
    ASSERT_EQ(calls.size(), count);
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].current, i + 1) << i;
  }

  // Each source message once, in order, in its own target folder.
  void expect_copied_once() {
    for (const std::string folder : {"INBOX", "Sent"}) {
      SCOPED_TRACE(folder);
      const auto& from = source().folders[folder];
      const auto& to = target().folders["Backup/" + folder];
      ASSERT_EQ(to.size(), from.size());
      for (std::size_t i = 0; i < from.size(); ++i) {
        EXPECT_EQ(to[i].bytes, from[i].bytes) << i;
        EXPECT_EQ(to[i].flags, from[i].flags) << i;
        EXPECT_EQ(to[i].internal_date, from[i].internal_date) << i;
      }
    }
  }
};

std::vector<std::string> repeated(const std::string& folder, std::size_t n) { return std::vector<std::string>(n, folder); }

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Within the window of 16, every APPEND of both folders goes out before the
// first answer is taken; progress names each message's own folder, and
// INBOX is in the history from the first progress of Sent on, not before
// its last message was reported.
TEST_F(FolderChange, TheNextFolderGoesOutBeforeTheAnswersOfTheOneBefore) {
  fill("INBOX", 5);
  fill("Sent", 5);
  ASSERT_TRUE(run().ok());
  expect_copied_once();
  expect_counted_in_order(10);
  EXPECT_EQ(folders_reported(), joined(repeated("INBOX", 5), repeated("Sent", 5)));
  EXPECT_EQ(calls.front().appends_sent, 10u) << "Sent's APPENDs waited for INBOX's answers";
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(calls[i].inbox_recorded) << i;
  for (std::size_t i = 5; i < 10; ++i) EXPECT_TRUE(calls[i].inbox_recorded) << i;
  EXPECT_TRUE(recorded("Sent"));
  // The source's LOGOUT went out before the target's answers were taken;
  // the target's comes after its last answer.
  EXPECT_TRUE(calls.front().source_logged_out);
  EXPECT_EQ(target().log.back(), "target: LOGOUT");
}

// The window counts both folders: with INBOX's five in flight, Sent's
// eleventh waits for INBOX's first answer, and so on.
TEST_F(FolderChange, TheWindowCountsBothFolders) {
  fill("INBOX", 5);
  fill("Sent", 30);
  ASSERT_TRUE(run().ok());
  expect_counted_in_order(35);
  EXPECT_EQ(calls[0].appends_sent, 16u);
  EXPECT_EQ(calls[4].appends_sent, 20u);
  EXPECT_EQ(folders_reported(), joined(repeated("INBOX", 5), repeated("Sent", 30)));
  EXPECT_TRUE(calls[5].inbox_recorded);
}

// INBOX's last APPEND is refused while Sent's are out: nothing more is
// sent, what was in flight is finished and reported, the run ends with the
// refusal, and neither folder is recorded as copied: each keeps the last
// UID up to which the target took all of it, for a delta run to go on.
TEST_F(FolderChange, ARefusalOfTheFolderBeforeEndsTheRunWithNothingMoreSent) {
  fill("INBOX", 5);
  fill("Sent", 30);
  target().fail_append = "No Response: [OVERQUOTA] Quota exceeded";
  target().refused_appends = {5};
  const Status s = run();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Failed to append message to target: No Response: [OVERQUOTA] Quota exceeded");
  // 16 in flight; each of INBOX's first four answers let one more of Sent out.
  EXPECT_EQ(target().appends_seen, 20u);
  EXPECT_EQ(target().folders["Backup/INBOX"].size(), 4u);
  EXPECT_EQ(target().folders["Backup/Sent"].size(), 15u);
  expect_counted_in_order(19);
  EXPECT_EQ(folders_reported(), joined(repeated("INBOX", 4), repeated("Sent", 15)));
  for (const auto& [folder, last] : {std::pair<const char*, std::uint32_t>{"INBOX", 4}, {"Sent", 20}}) {
    const auto state = runs::lookup_folder_state(history.path(), account, folder);
    ASSERT_TRUE(state) << folder;
    EXPECT_EQ(state->last_sync_date, records::SyncTime{}) << folder;
    EXPECT_EQ(state->last_uid, std::optional<std::uint32_t>(last)) << folder;
  }
}

// A pause as the walk reaches Sent: INBOX's APPENDs are all answered and
// reported, INBOX is recorded, and nothing of Sent goes out; a stop then
// ends the run without LOGOUT. A stop there does the same at once.
TEST_F(FolderChange, APauseOrAStopAtTheChangeFinishesTheFolderBefore) {
  fill("INBOX", 5);
  fill("Sent", 5);
  for (const bool pause_first : {true, false}) {
    SCOPED_TRACE(pause_first ? "pause, then stop" : "stop");
    target_box = std::make_unique<MemoryMailbox>();
    calls.clear();
    reported = 0;
    std::filesystem::remove_all(history.path() / "migration_history.json");
    run_control.set(RunControl::Running);
    std::atomic<bool> reached{false};
    at_sent = [&] {
      if (pause_first) {
        run_control.pause();
      } else {
        run_control.stop();
      }
      reached = true;
    };
    Status result;
    std::thread runner([&] { result = run(); });
    if (pause_first) {
      while (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      while (reported < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(target().append_count(), 5u) << "nothing of Sent goes out while paused";
      EXPECT_TRUE(recorded("INBOX"));
      run_control.stop();
    }
    runner.join();
    ASSERT_TRUE(result.ok()) << result.error();
    expect_counted_in_order(5);
    EXPECT_EQ(folders_reported(), repeated("INBOX", 5));
    EXPECT_EQ(target().folders["Backup/INBOX"].size(), 5u);
    EXPECT_EQ(target().folders["Backup/Sent"].size(), 0u);
    EXPECT_TRUE(recorded("INBOX"));
    EXPECT_FALSE(runs::lookup_folder_state(history.path(), account, "Sent"));
    EXPECT_EQ(std::count(target().log.begin(), target().log.end(), "target: LOGOUT"), 0);
  }
}

// The target drops with INBOX's last APPENDs and Sent's first in flight,
// their answers lost with it: each folder's messages are checked against
// that folder's own count, so even those without a Message-ID are stored
// once, in their own folder.
TEST_F(FolderChange, ADropAcrossTheChangeStoresEachMessageOnceInItsOwnFolder) {
  struct Row {
    const char* what;
    std::set<std::size_t> after_store, before_store;  // APPENDs (from 1, over every connection)
  };
  const Row rows[] = {
      {"INBOX's last stored, its answer lost", {5}, {}},
      {"INBOX's last lost before it was stored", {}, {5}},
      {"Sent's first stored, its answer lost", {6}, {}},
      {"Sent's first lost before it was stored", {}, {6}},
      {"INBOX's fourth stored, then again on the new connection", {4, 9}, {}},
  };
  for (const Row& row : rows) {
    for (const bool ids : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (ids ? "" : ", messages without a Message-ID about the change"));
      source_box = std::make_unique<MemoryMailbox>();
      target_box = std::make_unique<MemoryMailbox>();
      calls.clear();
      fill("INBOX", 5, ids ? std::set<int>{} : std::set<int>{3, 4, 5});
      fill("Sent", 5, ids ? std::set<int>{} : std::set<int>{1, 2, 3});
      target().drop_after_store = row.after_store;
      target().drop_before_store = row.before_store;
      target().drop_loses_unread_answers = true;
      const Status s = run();
      ASSERT_TRUE(s.ok()) << s.error();
      expect_copied_once();
      expect_counted_in_order(10);
      EXPECT_EQ(folders_reported(), joined(repeated("INBOX", 5), repeated("Sent", 5)));
      EXPECT_TRUE(recorded("INBOX"));
      EXPECT_TRUE(recorded("Sent"));
    }
  }
}

// The target goes away for good with INBOX's last APPEND unanswered and
// Sent's out: INBOX is recorded with the last UID confirmed there, Sent
// not at all, and a delta run copies the rest once.
TEST_F(FolderChange, ATargetLostForGoodLeavesTheFolderBeforePartWay) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "INBOX's last stored, its answer lost" : "INBOX's last lost before it was stored");
    source_box = std::make_unique<MemoryMailbox>();
    target_box = std::make_unique<MemoryMailbox>();
    calls.clear();
    std::filesystem::remove_all(history.path() / "migration_history.json");
    fill("INBOX", 5);
    fill("Sent", 5, {5});
    (stored ? target().drop_after_store : target().drop_before_store) = {5};
    target().unreachable_after_first = true;
    request.filters.delta_migration = true;
    const Status cut = run();
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error(), "Failed to append message to target: Connection Lost (target imap.example.org; 4 of 10 copied)");
    expect_counted_in_order(4);
    const auto inbox = runs::lookup_folder_state(history.path(), account, "INBOX");
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->last_uid, std::optional<std::uint32_t>(4));
    EXPECT_FALSE(runs::lookup_folder_state(history.path(), account, "Sent"));

    target().unreachable_after_first = false;
    calls.clear();
    const Status again = run();
    ASSERT_TRUE(again.ok()) << again.error();
    expect_copied_once();
    EXPECT_TRUE(recorded("INBOX"));
    EXPECT_TRUE(recorded("Sent"));
  }
}

}  // namespace
}  // namespace corvane::migration
