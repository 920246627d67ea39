// A migration whose target drops: the target is signed in to again, asked
// which of the APPENDs in flight it stored, and sent only the others, so
// each message is stored once and the progress counts only what the target
// confirmed; a target that never comes back ends the run with the side and
// how far it got, and a delta run then adds no duplicate.

#include <gtest/gtest.h>

#include "imap_service/migration/migration_loop.h"

#include <algorithm>
#include "imap_service/runs/sync_history.h"
#include "memory_store.h"
#include "support/temp_folder.h"

namespace corvane::migration {
namespace {

using testing::MemoryMailbox;
using testing::simple_message;
using testing::StoredMessage;

// Messages 1..count of INBOX; those in `without_id` carry no Message-ID.
void fill(MemoryMailbox& box, int count, const std::set<int>& without_id = {}) {
  for (int i = 1; i <= count; ++i) {
    std::string bytes = without_id.count(i) ? "Subject: plain " + std::to_string(i) + "\r\n\r\nBody\r\n"
                                            : simple_message("<m" + std::to_string(i) + "@x>", std::to_string(i));
    box.add("INBOX", StoredMessage{0, std::move(bytes), {"\\Seen"}, "01-Feb-2024 10:00:00 +0000"});
  }
}

struct Copy {
  Status outcome;
  std::vector<std::uint32_t> currents;
};

Copy migrate(MemoryMailbox& source, MemoryMailbox& target, const records::FilterSettings& filters = {},
             const std::optional<std::filesystem::path>& history = std::nullopt) {
  MigrationRequest request;
  request.folders = {"INBOX"};
  request.filters = filters;
  request.target_label = "Backup";
  request.history_folder = history;
  const MigrationManager run_control;
  MigrationStores stores{testing::memory_source(source), testing::memory_target(target), {}};
  stores.reconnect = testing::quick_reconnects();
  stores.target_server = "imap.example.org";
  Copy copy;
  copy.outcome = run_migration_loop(stores, request, run_control, [&copy](std::uint32_t current, std::uint32_t,
                                                                          const std::string&) {
    copy.currents.push_back(current);
  });
  return copy;
}

std::vector<std::uint32_t> one_to(std::uint32_t n) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

void expect_copied_once(MemoryMailbox& source, MemoryMailbox& target) {
  const auto& from = source.folders["INBOX"];
  const auto& to = target.folders["Backup"];
  ASSERT_EQ(to.size(), from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    EXPECT_EQ(to[i].bytes, from[i].bytes) << i;
    EXPECT_EQ(to[i].flags, from[i].flags) << i;
    EXPECT_EQ(to[i].internal_date, from[i].internal_date) << i;
  }
}

struct Row {
  const char* what;
  std::set<std::size_t> after_store, before_store;  // APPENDs (from 1, over every connection) the target drops at
  std::set<int> without_id = {};
};

const Row kRows[] = {
    {"stored, its answer lost", {3}, {}},
    {"lost before it was stored", {}, {3}},
    {"the first APPEND, stored", {1}, {}},
    {"the last APPEND, not stored", {}, {8}},
    {"a message without a Message-ID, stored", {4}, {}, {4}},
    {"a message without a Message-ID, not stored", {}, {4}, {4, 5}},
    {"again on the new connection", {2, 5}, {6}},
    {"three drops in a row, none confirming", {}, {3, 4, 5}},
};

TEST(ReconnectingTarget, EachMessageIsStoredOnceWhereverTheTargetDrops) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    MemoryMailbox source, target;
    fill(source, 8, row.without_id);
    target.drop_after_store = row.after_store;
    target.drop_before_store = row.before_store;
    const Copy copy = migrate(source, target);
    ASSERT_TRUE(copy.outcome.ok()) << copy.outcome.error();
    expect_copied_once(source, target);
    // Each confirmed message is reported once, in order.
    EXPECT_EQ(copy.currents, one_to(8));
  }
}

// A refusal is no drop: the run ends with it as before, and nothing is
// sent again.
TEST(ReconnectingTarget, ARefusedAppendIsNoDrop) {
  MemoryMailbox source, target;
  fill(source, 5);
  target.fail_append = "No Response: [OVERQUOTA] Quota exceeded";
  target.refused_appends = {3};
  const Copy copy = migrate(source, target);
  ASSERT_FALSE(copy.outcome.ok());
  EXPECT_EQ(copy.outcome.error(), "Failed to append message to target: No Response: [OVERQUOTA] Quota exceeded");
  EXPECT_EQ(std::count(target.log.begin(), target.log.end(), "target: LOGIN"), 1);
}

// A refusal met while the messages of a drop go again ends the run with
// the side and how far it got, as a drop the run gave up on does, and
// leaves the resume point before the refused message.
TEST(ReconnectingTarget, ARefusalAfterADropSaysHowFarTheRunGot) {
  MemoryMailbox source, target;
  fill(source, 8);
  target.drop_before_store = {3};
  target.fail_append = "No Response: [OVERQUOTA] Quota exceeded";
  target.refused_appends = {6};  // the fifth message, sent again on the new connection
  records::FilterSettings filters;
  filters.delta_migration = true;
  corvane::testing::TempFolder history;
  const Copy copy = migrate(source, target, filters, history.path());
  ASSERT_FALSE(copy.outcome.ok());
  EXPECT_EQ(copy.outcome.error(), "Failed to append message to target: No Response: [OVERQUOTA] Quota exceeded "
                                  "(target imap.example.org; 7 of 8 copied)");
  const auto state = runs::lookup_folder_state(history.path(), runs::sync_account_of(filters), "INBOX");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->last_uid, std::optional<std::uint32_t>(4));
}

// The target goes away for good at the fourth APPEND: the run gives up with
// the step's text, the side and how far it got, and records the last UID up
// to which every message was confirmed. A message stored whose answer never
// came is not confirmed; the delta run looks the first messages after the
// recorded UID up in the target before it sends them, so neither way does
// it copy a message twice.
TEST(ReconnectingTarget, ATargetThatNeverComesBackEndsTheRunAndADeltaRunAddsNoDuplicate) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "the fourth stored, its answer lost" : "the fourth lost before it was stored");
    MemoryMailbox source, target;
    fill(source, 6, {6});
    (stored ? target.drop_after_store : target.drop_before_store) = {4};
    target.unreachable_after_first = true;
    records::FilterSettings filters;
    filters.delta_migration = true;
    corvane::testing::TempFolder history;
    const Copy cut = migrate(source, target, filters, history.path());
    ASSERT_FALSE(cut.outcome.ok());
    EXPECT_EQ(cut.outcome.error(),
              "Failed to append message to target: Connection Lost (target imap.example.org; 3 of 6 copied)");
    EXPECT_EQ(cut.currents, one_to(3));
    const auto state = runs::lookup_folder_state(history.path(), runs::sync_account_of(filters), "INBOX");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->last_uid, std::optional<std::uint32_t>(3));

    target.unreachable_after_first = false;
    const Copy again = migrate(source, target, filters, history.path());
    ASSERT_TRUE(again.outcome.ok()) << again.outcome.error();
    EXPECT_EQ(again.currents, one_to(3));
    expect_copied_once(source, target);
  }
}

}  // namespace
}  // namespace corvane::migration
