// The one ledger of what a migration has under way: whatever the target
// does (drops after storing, before storing, while it is asked what it
// holds, refusals), every message is in exactly one state and the states
// add up to what was handed on; a folder is confirmed only when all of it
// was stored, and the resume point never passes a message not stored.
#include "imap_service/migration/append_queue.h"

#include <gtest/gtest.h>

#include "imap_service/migration/migration_loop.h"
#include "imap_service/runs/sync_history.h"
#include "memory_store.h"
#include "support/temp_folder.h"

namespace corvane::migration {
namespace {

using testing::MemoryMailbox;
using testing::simple_message;
using testing::StoredMessage;

HeldMessage message(int i) {
  return std::make_shared<const SourceMessage>(
      SourceMessage{simple_message("<m" + std::to_string(i) + "@x>", std::to_string(i)), {}, ""});
}

struct Drops {
  const char* what;
  std::set<std::size_t> after_store, before_store, at_count;
};

const Drops kDrops[] = {
    {"none", {}, {}, {}},
    {"stored, its answer lost", {4}, {}, {}},
    {"lost before it was stored", {}, {4}, {}},
    {"again while asked what it holds", {4}, {}, {1}},
    {"on the new connection too", {3, 9}, {12}, {}},
};

TEST(AppendLedger, EveryMessageIsInExactlyOneStateWhateverTheTargetDoes) {
  for (const Drops& d : kDrops) {
    SCOPED_TRACE(d.what);
    MemoryMailbox target;
    target.drop_after_store = d.after_store;
    target.drop_before_store = d.before_store;
    target.drop_at_count = d.at_count;
    target.folders["Backup"];
    const MigrationManager run_control;
    auto first = testing::memory_target(target)();
    ASSERT_TRUE(first.ok());
    AppendQueue queue(std::move(first.value()), TargetReconnection{testing::memory_target(target), testing::quick_reconnects()},
                      run_control);
    ASSERT_TRUE(queue.open("Backup").ok());
    std::vector<std::uint32_t> finished;
    for (int i = 1; i <= 20; ++i) {
      ASSERT_TRUE(queue.hand_on("Backup", message(i), MessageOrigin{"INBOX", static_cast<std::uint32_t>(i)}).ok());
      ASSERT_TRUE(queue.ledger().consistent());
      EXPECT_EQ(queue.ledger().tally().handed_on, static_cast<std::size_t>(i));
      // Every third message, the oldest are finished down to two.
      while (i % 3 == 0 && queue.unfinished() > 2) {
        auto outcome = queue.finish_oldest();
        ASSERT_TRUE(outcome.ok());
        ASSERT_TRUE(outcome->status.ok()) << outcome->status.error();
        finished.push_back(outcome->origin.uid);
        ASSERT_TRUE(queue.ledger().consistent());
      }
    }
    while (queue.unfinished() > 0) {
      auto outcome = queue.finish_oldest();
      ASSERT_TRUE(outcome.ok());
      ASSERT_TRUE(outcome->status.ok()) << outcome->status.error();
      finished.push_back(outcome->origin.uid);
      ASSERT_TRUE(queue.ledger().consistent());
    }
    // Each outcome once, in the order handed on, each message stored once.
    ASSERT_EQ(finished.size(), 20u);
    for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(finished[i], i + 1);
    EXPECT_EQ(queue.ledger().tally(), (LedgerTally{20, 0, 0, 20, 0}));
    ASSERT_EQ(target.folders["Backup"].size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(target.folders["Backup"][i].bytes, message(i + 1)->bytes);
  }
}

// Three faults that passed unnoticed: a folder recorded as synced though one
// of its APPENDs was refused; a resume point past a message not stored; a
// connection that sent nothing before it dropped keeping the counts of the
// one before.
struct RunOutcome {
  Status outcome;
  std::optional<records::FolderSyncState> inbox, sent;
};

RunOutcome migrate(MemoryMailbox& source, MemoryMailbox& target, const std::filesystem::path& history) {
  MigrationRequest request;
  request.folders = {"INBOX", "Sent"};
  request.filters.delta_migration = true;
  request.filters.maintain_folder_tree = true;
  request.target_label = "Backup";
  request.history_folder = history;
  const MigrationManager run_control;
  MigrationStores stores{testing::memory_source(source), testing::memory_target(target), {}};
  stores.reconnect = testing::quick_reconnects();
  stores.target_server = "imap.example.org";
  RunOutcome run;
  run.outcome = run_migration_loop(stores, request, run_control, [](std::uint32_t, std::uint32_t, const std::string&) {});
  const auto account = runs::sync_account_of(request.filters);
  run.inbox = runs::lookup_folder_state(history, account, "INBOX");
  run.sent = runs::lookup_folder_state(history, account, "Sent");
  return run;
}

void fill(MemoryMailbox& box, const std::string& folder, int count) {
  for (int i = 1; i <= count; ++i) {
    box.add(folder, StoredMessage{0, simple_message("<" + folder + std::to_string(i) + "@x>", folder),
                                  {"\\Seen"}, "01-Feb-2024 10:00:00 +0000"});
  }
}

TEST(AppendLedger, ARefusedMessageKeepsItsFolderUnconfirmedAndTheResumePointBeforeIt) {
  MemoryMailbox source, target;
  fill(source, "INBOX", 6);
  fill(source, "Sent", 3);
  target.fail_append = "No Response: [OVERQUOTA] Quota exceeded";
  target.refused_appends = {4};
  corvane::testing::TempFolder history;
  const RunOutcome run = migrate(source, target, history.path());
  ASSERT_FALSE(run.outcome.ok());
  ASSERT_TRUE(run.inbox);
  EXPECT_EQ(run.inbox->last_sync_date, records::SyncTime{});
  EXPECT_EQ(run.inbox->last_uid, std::optional<std::uint32_t>(3));
  EXPECT_TRUE(run.inbox->part_way);
  // Sent, handed on behind it and stored whole, is recorded as copied, up
  // to its last UID.
  ASSERT_TRUE(run.sent);
  EXPECT_NE(run.sent->last_sync_date, records::SyncTime{});
  EXPECT_EQ(run.sent->last_uid, std::optional<std::uint32_t>(source.folders["Sent"].back().uid));
  EXPECT_FALSE(run.sent->part_way);
}

TEST(AppendLedger, AConnectionThatSentNothingLeavesTheCountsAsTheyWere) {
  MemoryMailbox source, target;
  fill(source, "INBOX", 8);
  fill(source, "Sent", 4);
  // The fifth APPEND is stored and its answer lost; the connection opened
  // again drops as it is asked what the folder holds, before it sent
  // anything; the third settles what the first left.
  target.drop_after_store = {5};
  target.drop_at_count = {1};
  corvane::testing::TempFolder history;
  const RunOutcome run = migrate(source, target, history.path());
  ASSERT_TRUE(run.outcome.ok()) << run.outcome.error();
  ASSERT_EQ(target.folders["Backup/INBOX"].size(), 8u);
  ASSERT_EQ(target.folders["Backup/Sent"].size(), 4u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(target.folders["Backup/INBOX"][i].bytes, source.folders["INBOX"][i].bytes);
  ASSERT_TRUE(run.inbox && run.sent);
  EXPECT_NE(run.inbox->last_sync_date, records::SyncTime{});
  EXPECT_NE(run.sent->last_sync_date, records::SyncTime{});
  EXPECT_EQ(run.inbox->last_uid, std::optional<std::uint32_t>(8));
  EXPECT_FALSE(run.inbox->part_way);
}

}  // namespace
}  // namespace corvane::migration
