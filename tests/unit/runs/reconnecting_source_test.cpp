// A run whose source drops: the source is signed in to again, the folder
// examined again, and the walk goes on after the last message it handed on,
// for the migration and the export alike; a folder renewed meanwhile is
// searched again and taken whole (the migration looking up each message),
// and a source that never comes back ends the run with its text.
#include "imap_service/runs/reconnecting_source.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../migration/memory_store.h"
#include "imap_service/export/export_fetch.h"
#include "imap_service/migration/migration_loop.h"
#include "imap_service/runs/sync_history.h"
#include "support/memory_mailbox.h"
#include "support/temp_folder.h"

namespace corvane::runs {
namespace {

using corvane::testing::MemoryMailbox;
using corvane::testing::simple_message;
using corvane::testing::StoredMessage;

ReconnectPolicy quick() {
  ReconnectPolicy policy;
  policy.first_pause = std::chrono::milliseconds(1);
  return policy;
}

void fill(MemoryMailbox& box, const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) {
    box.add(folder, StoredMessage{0, simple_message("<" + folder + std::to_string(i) + "@x>", folder + std::to_string(i)),
                                  {"\\Seen"}, "01-Feb-2024 10:00:00 +0000"});
  }
}

std::size_t logins(const MemoryMailbox& box) {
  return static_cast<std::size_t>(std::count(box.log.begin(), box.log.end(), "source: LOGIN"));
}

struct Copy {
  Status outcome;
  std::vector<std::uint32_t> currents;  // every progress report's current
};

Copy migrate(MemoryMailbox& source, MemoryMailbox& target, const records::FilterSettings& filters,
             const std::optional<std::filesystem::path>& history = std::nullopt) {
  migration::MigrationRequest request;
  request.folders = {"INBOX", "Sent"};
  request.filters = filters;
  request.target_label = "Backup";
  request.history_folder = history;
  const MigrationManager run_control;
  migration::MigrationStores stores{corvane::testing::memory_source(source), migration::testing::memory_target(target), {}};
  stores.reconnect = quick();
  stores.source_server = "src.example";
  Copy copy;
  copy.outcome = migration::run_migration_loop(
      stores, request, run_control,
      [&copy](std::uint32_t current, std::uint32_t, const std::string&) { copy.currents.push_back(current); });
  return copy;
}

std::vector<std::uint32_t> one_to(std::uint32_t n) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

// Each source message is in its target folder once, in order.
void expect_copied_once(const MemoryMailbox& source, const MemoryMailbox& target) {
  for (const char* folder : {"INBOX", "Sent"}) {
    const auto& from = source.folders.at(folder);
    const auto& to = target.folders.at(std::string("Backup/") + folder);
    ASSERT_EQ(to.size(), from.size()) << folder;
    for (std::size_t i = 0; i < from.size(); ++i) {
      EXPECT_EQ(to[i].bytes, from[i].bytes) << folder << " " << i;
      EXPECT_EQ(to[i].flags, from[i].flags);
      EXPECT_EQ(to[i].internal_date, from[i].internal_date);
    }
  }
}

struct DropRow {
  const char* what;
  std::map<std::string, std::set<std::size_t>> drops;
  bool screening = false;
};

const DropRow kDrops[] = {
    {"the first pass's search", {{"UID SEARCH", {2}}}},
    {"the copy's EXAMINE", {{"EXAMINE", {3}}}},
    {"a fetch in the middle of a folder", {{"FETCH", {3}}}},
    {"the first and the last fetch", {{"FETCH", {1, 7}}}},
    {"two fetches in a row, the second on the new connection", {{"FETCH", {2, 3}}}},
    {"a screening answer", {{"SCREEN", {2}}}, true},
    {"drops everywhere", {{"EXAMINE", {2}}, {"UID SEARCH", {1}}, {"FETCH", {4, 6}}}},
};

TEST(ReconnectingSource, AMigrationGoesOnAfterTheSourceDropsAndCopiesEachMessageOnce) {
  for (const DropRow& row : kDrops) {
    SCOPED_TRACE(row.what);
    MemoryMailbox source, target;
    fill(source, "INBOX", 4);
    fill(source, "Sent", 3);
    source.source_drops = row.drops;
    records::FilterSettings filters;
    filters.remove_duplicates = row.screening;
    filters.maintain_folder_tree = true;
    const Copy copy = migrate(source, target, filters);
    ASSERT_TRUE(copy.outcome.ok()) << copy.outcome.error();
    expect_copied_once(source, target);
    EXPECT_EQ(copy.currents, one_to(7));
    std::size_t drops = 0;
    for (const auto& [_, calls] : row.drops) drops += calls.size();
    EXPECT_EQ(logins(source), 1 + drops);
  }
}

TEST(ReconnectingSource, AnExportGoesOnAfterTheSourceDropsAndHandsEachMessageOnce) {
  for (const DropRow& row : kDrops) {
    SCOPED_TRACE(row.what);
    MemoryMailbox source;
    fill(source, "INBOX", 4);
    fill(source, "Sent", 3);
    source.source_drops = row.drops;
    records::FilterSettings filters;
    filters.remove_duplicates = row.screening;
    const session::AccountConfig account{"src.example", 143, "me", "pw", false, {}, {}, {}, {}};
    exporting::ExportRoads roads;
    const SourceOpener open = corvane::testing::memory_source(source);
    roads.open_source = [&open](const session::AccountConfig&) { return open(); };
    roads.reconnect = quick();
    std::vector<std::string> handed;
    std::vector<std::uint32_t> currents;
    const exporting::ExportProgress progress = [&](std::uint32_t current, std::uint32_t, const std::string&,
                                                   std::string item, const exporting::MessageState&) -> Status {
      handed.push_back(std::move(item));
      currents.push_back(current);
      return {};
    };
    const MigrationManager run_control;
    Status s = exporting::export_fetch(account, {"INBOX", "Sent"}, filters, run_control, std::nullopt, progress, roads);
    ASSERT_TRUE(s.ok()) << s.error();
    std::vector<std::string> expected;
    for (const char* folder : {"INBOX", "Sent"}) {
      for (const auto& m : source.folders[folder]) expected.push_back(m.bytes);
    }
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(currents, one_to(7));
  }
}

// The run took INBOX's first two messages when the source dropped; signed
// in to again, it finds the folder renewed (a new UIDVALIDITY, every UID
// another). The folder is searched again and all of it goes on: the
// migration looks each message up in the target and copies only those it
// does not hold; the export, which cannot look anything up, writes the
// folder again.
struct RenewedAway {
  MemoryMailbox source, target;
  migration::MigrationStores stores{corvane::testing::memory_source(source),
                                    migration::testing::memory_target(target), {}};
  RenewedAway() {
    fill(source, "INBOX", 4);
    fill(source, "Sent", 3);
    source.source_drops = {{"FETCH", {3}}};
    stores.reconnect = quick();
    const SourceOpener first_open = stores.open_source;
    stores.reopen_source = [this, first_open]() {
      source.renewed_after_examines["INBOX"] = source.examined["INBOX"];
      return first_open();
    };
  }
  std::vector<std::string> looked_up() const {
    std::vector<std::string> ids;
    for (const std::string& line : target.log)
      if (line.rfind("target: LOOK UP ", 0) == 0) ids.push_back(line.substr(16));
    return ids;
  }
};

TEST(ReconnectingSource, AFolderRenewedWhileTheSourceWasAwayIsLookedUpAndCopiedOnce) {
  RenewedAway run;
  migration::MigrationRequest request;
  request.folders = {"INBOX", "Sent"};
  request.target_label = "Backup";
  request.filters.maintain_folder_tree = true;
  const MigrationManager run_control;
  std::vector<std::uint32_t> currents;
  Status s = migration::run_migration_loop(run.stores, request, run_control,
                                           [&](std::uint32_t current, std::uint32_t total, const std::string&) {
                                             EXPECT_EQ(total, 7u);
                                             currents.push_back(current);
                                           });
  ASSERT_TRUE(s.ok()) << s.error();
  expect_copied_once(run.source, run.target);
  // The renewed folder's messages are looked up among its target folder's,
  // in one look-up; Sent's are not.
  ASSERT_EQ(run.looked_up().size(), 1u);
  EXPECT_NE(run.looked_up()[0].find("INBOX"), std::string::npos) << run.looked_up()[0];
  ASSERT_FALSE(currents.empty());
  EXPECT_EQ(currents.back(), 7u);
  EXPECT_TRUE(std::is_sorted(currents.begin(), currents.end()));
}

TEST(ReconnectingSource, AnExportOfAFolderRenewedWhileTheSourceWasAwayWritesItAgain) {
  RenewedAway run;
  const session::AccountConfig account{"src.example", 143, "me", "pw", false, {}, {}, {}, {}};
  exporting::ExportRoads roads;
  roads.open_source = [&](const session::AccountConfig&) { return run.stores.open_source(); };
  roads.reopen_source = [&](const session::AccountConfig&) { return run.stores.reopen_source(); };
  roads.reconnect = quick();
  std::vector<std::string> handed;
  std::vector<std::uint32_t> currents;
  const exporting::ExportProgress progress = [&](std::uint32_t current, std::uint32_t total, const std::string&,
                                                 std::string item, const exporting::MessageState&) -> Status {
    EXPECT_EQ(total, 7u);
    handed.push_back(std::move(item));
    currents.push_back(current);
    return {};
  };
  const MigrationManager run_control;
  Status s = exporting::export_fetch(account, {"INBOX", "Sent"}, {}, run_control, std::nullopt, progress, roads);
  ASSERT_TRUE(s.ok()) << s.error();
  const auto& inbox = run.source.folders["INBOX"];
  const auto& sent = run.source.folders["Sent"];
  const std::vector<std::string> expected = {inbox[0].bytes, inbox[1].bytes, inbox[0].bytes, inbox[1].bytes,
                                             inbox[2].bytes, inbox[3].bytes, sent[0].bytes,  sent[1].bytes,
                                             sent[2].bytes};
  EXPECT_EQ(handed, expected);
  EXPECT_EQ(currents, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 7, 7}));
}

// A source that drops at every other fetch and renews the folder at every
// EXAMINE never lets a message of it be read: after a few renewals in a
// row with nothing handed on, the run gives the folder up with its text.
TEST(ReconnectingSource, AFolderRenewedAgainAndAgainEndsTheRunWithItsText) {
  MemoryMailbox source, target;
  fill(source, "INBOX", 2);
  fill(source, "Sent", 1);
  source.renewed_after_examines["INBOX"] = 0;
  source.source_drops = {{"FETCH", {2, 4, 6, 8, 10, 12, 14, 16}}};
  records::FilterSettings filters;
  filters.maintain_folder_tree = true;
  const Copy copy = migrate(source, target, filters);
  ASSERT_FALSE(copy.outcome.ok());
  EXPECT_EQ(copy.outcome.error(), "The source folder INBOX was renewed again and again (UIDVALIDITY " +
                                      std::to_string(source.uid_validity["INBOX"]) +
                                      "): its messages could not be read");
  EXPECT_TRUE(copy.currents.empty());
}

// The source never comes back: after the tries the run gives up with the
// drop's text, the side and how far it got; the folder it left keeps the
// last UID it confirmed, and a delta run takes only the rest.
TEST(ReconnectingSource, ASourceThatNeverComesBackEndsTheRunAndADeltaRunTakesTheRest) {
  MemoryMailbox source, target;
  fill(source, "INBOX", 4);
  fill(source, "Sent", 3);
  source.source_drops = {{"FETCH", {3}}};
  source.unreachable_after_first = true;
  records::FilterSettings filters;
  filters.delta_migration = true;
  filters.maintain_folder_tree = true;
  corvane::testing::TempFolder history;
  const Copy cut = migrate(source, target, filters, history.path());
  ASSERT_FALSE(cut.outcome.ok());
  EXPECT_EQ(cut.outcome.error(), "Connection Lost (source src.example; 2 of 7 copied)");
  EXPECT_EQ(cut.currents, one_to(2));
  const auto state = lookup_folder_state(history.path(), sync_account_of(filters), "INBOX");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->last_uid, std::optional<std::uint32_t>(2));
  EXPECT_EQ(state->uid_validity, std::optional<std::uint32_t>(1));
  EXPECT_FALSE(lookup_folder_state(history.path(), sync_account_of(filters), "Sent"));

  source.unreachable_after_first = false;
  source.source_drops.clear();
  const Copy again = migrate(source, target, filters, history.path());
  ASSERT_TRUE(again.outcome.ok()) << again.outcome.error();
  // The delta run's total leaves out what the cut run confirmed.
  EXPECT_EQ(again.currents, one_to(5));
  expect_copied_once(source, target);
  const auto done = lookup_folder_state(history.path(), sync_account_of(filters), "INBOX");
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->part_way);
}

// A folder left part-way, then renewed before the delta run: the recorded
// last UID names other messages now, so the delta run takes the folder by
// its sync date alone, and looks up every message of it, copying only
// those the cut run did not. The second time the run is cut inside the
// renewed folder: it records the new UIDVALIDITY with a UID of the new
// numbering, and the third run goes on after it.
TEST(ReconnectingSource, DeltaRunsOverAFolderRenewedAfterACutCopyNothingTwice) {
  struct Case {
    const char* what;
    std::size_t renewed_after;  // the folder's EXAMINEs before it is renewed at each
    std::uint32_t uid_validity;   // the one the second cut records
  };
  // The cut run examined INBOX twice; the delta run's first pass is the
  // third EXAMINE, its copy the fourth.
  const Case cases[] = {{"renewed at every EXAMINE from the delta run's first pass on", 2, 3},
                        {"renewed from the delta run's second pass on", 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMailbox source, target;
    fill(source, "INBOX", 4);
    fill(source, "Sent", 3);
    source.source_drops = {{"FETCH", {3}}};
    source.unreachable_after_first = true;
    records::FilterSettings filters;
    filters.delta_migration = true;
    filters.maintain_folder_tree = true;
    corvane::testing::TempFolder history;
    ASSERT_FALSE(migrate(source, target, filters, history.path()).outcome.ok());
    ASSERT_EQ(target.folders["Backup/INBOX"].size(), 2u);

    // Cut again at the fourth fetch: the first finds the renewal, the next
    // two the messages the target holds, both looked up and not copied.
    source.logins = 0;
    source.calls.clear();
    source.source_drops = {{"FETCH", {4}}};
    source.renewed_after_examines["INBOX"] = c.renewed_after;
    const Copy second = migrate(source, target, filters, history.path());
    ASSERT_FALSE(second.outcome.ok());
    const auto cut = lookup_folder_state(history.path(), sync_account_of(filters), "INBOX");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->uid_validity, std::optional<std::uint32_t>(c.uid_validity));
    EXPECT_EQ(cut->last_uid, std::optional<std::uint32_t>(source.folders["INBOX"][1].uid));
    EXPECT_EQ(target.folders["Backup/INBOX"].size(), 2u);

    source.unreachable_after_first = false;
    source.source_drops.clear();
    source.renewed_after_examines.clear();
    const Copy last = migrate(source, target, filters, history.path());
    ASSERT_TRUE(last.outcome.ok()) << last.outcome.error();
    expect_copied_once(source, target);
    const auto done = lookup_folder_state(history.path(), sync_account_of(filters), "INBOX");
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->part_way);
  }
}

// A renewed folder's recorded last UID names other messages: the delta run
// takes the folder by its sync date alone.
TEST(ReconnectingSource, ADeltaRunIgnoresALastUidOfAnotherUidValidity) {
  MemoryMailbox source, target;
  fill(source, "INBOX", 3);
  fill(source, "Sent", 1);
  records::FilterSettings filters;
  filters.delta_migration = true;
  filters.maintain_folder_tree = true;
  corvane::testing::TempFolder history;
  ASSERT_TRUE(record_folder_progress(history.path(), sync_account_of(filters), "INBOX", 2, 99).ok());
  const Copy copy = migrate(source, target, filters, history.path());
  ASSERT_TRUE(copy.outcome.ok()) << copy.outcome.error();
  EXPECT_EQ(copy.currents, one_to(4));
}

}  // namespace
}  // namespace corvane::runs
