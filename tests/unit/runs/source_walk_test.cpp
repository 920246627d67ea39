// The walk over a run's source, run with each of its sinks (the export's
// progress step and the migration's target) against the same source in
// memory: what is handed on, what is skipped, and which folders the sync
// history records.
#include "imap_service/runs/source_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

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

// What a run handed on: per progress call, the folder and current of total.
struct Handed {
  // One entry per message, so a folder stands here as often as messages of it were handed on;
  // run_rows compares this list with Row::handed.
  std::vector<std::string> folders;
  std::uint32_t last_current = 0, last_total = 0;
  void add(std::uint32_t current, std::uint32_t total, const std::string& folder) {
    folders.push_back(folder);
    last_current = current;
    last_total = total;
  }
};

// One road through the walk: runs the account's folders into its sink.
// What it passed over goes to passed_over.
using Road = std::function<Status(MemoryMailbox& source, const std::vector<std::string>& folders,
                                  const records::FilterSettings& filters, const std::filesystem::path& history,
                                  Handed& handed, PassedOverMessages& passed_over)>;

// Runs export_fetch on the source in memory. The account is only filled in to satisfy the call:
// the opener put into roads ignores it and opens the memory mailbox. The progress step records the
// call and drops the message.
Status export_road(MemoryMailbox& source, const std::vector<std::string>& folders,
                   const records::FilterSettings& filters, const std::filesystem::path& history, Handed& handed,
                   PassedOverMessages& passed_over) {
  const session::AccountConfig account{"127.0.0.1", 143, "me", "pw", false, {}, {}, {}, {}};
  exporting::ExportRoads roads;
  const SourceOpener open = corvane::testing::memory_source(source);
  // Capturing open by reference holds because it lives until this function returns, and
  // export_fetch is done by then.
  roads.open_source = [&open](const session::AccountConfig&) { return open(); };
  const exporting::ExportProgress progress = [&handed](std::uint32_t current, std::uint32_t total,
                                                       const std::string& folder, std::string,
                                                       const exporting::MessageState&) -> Status {
    handed.add(current, total, folder);
    return {};
  };
  const MigrationManager run_control;
  return exporting::export_fetch(account, folders, filters, run_control, history, progress, roads, &passed_over);
}

// Runs the migration loop on the same source, with the same signature as export_road, so that
// run_rows can take either one.
Status migration_road(MemoryMailbox& source, const std::vector<std::string>& folders,
                      const records::FilterSettings& filters, const std::filesystem::path& history, Handed& handed,
                      PassedOverMessages& passed_over) {
  // A new, empty target for each call keeps one row's messages from being found there by the next
  // row.
  MemoryMailbox target;
  migration::MigrationRequest request;
  request.folders = folders;
  request.filters = filters;
  request.target_label = "Backup";
  request.history_folder = history;
  const MigrationManager run_control;
  return migration::run_migration_loop(
      migration::MigrationStores{corvane::testing::memory_source(source), migration::testing::memory_target(target),
                                 {}},
      request, run_control,
      [&handed](std::uint32_t current, std::uint32_t total, const std::string& folder) {
        handed.add(current, total, folder);
      },
      &passed_over);
}

// The text in angle brackets differs for each message, as in <INBOX0@x> and <INBOX1@x>, so
// screening finds duplicates only where a row copies a folder. A second call for the same folder
// would repeat them.
void fill(MemoryMailbox& box, const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) {
    box.add(folder, StoredMessage{0, simple_message("<" + folder + std::to_string(i) + "@x>", folder), {}, ""});
  }
}

// One case: setup fills the source, folders and screening steer the run, and the remaining fields
// are what both roads must produce alike.
struct Row {
  const char* what;
  std::function<void(MemoryMailbox&)> setup;
  std::vector<std::string> folders;  // empty: what LIST answers
  bool screening;
  std::vector<std::string> handed;    // folder of each message handed on, in order
  std::vector<std::string> recorded;  // folders the sync history holds after the run
  // A folder walked in both passes is named twice, with the whole first pass before the second;
  // run_rows relies on this when it halves the length.
  std::vector<std::string> examined;  // folders opened, first pass and second
  std::string passed_over = {};       // the summary of the messages passed over
};

const Row kRows[] = {
    {"a \\Noselect parent (Gmail) is passed over",
     [](MemoryMailbox& b) {
       fill(b, "INBOX", 1);
       // The parent [Gmail] gets no messages and exists only in the listing below. Its child is
       // expected twice in handed, once per message, and once per pass in examined.
       fill(b, "[Gmail]/Sent Mail", 2);
       b.listing = {{"INBOX", {"\\HasNoChildren"}},
                    {"[Gmail]", {"\\HasChildren", "\\Noselect"}},
                    {"[Gmail]/Sent Mail", {"\\HasNoChildren", "\\Sent"}}};
     },
     {}, false, {"INBOX", "[Gmail]/Sent Mail", "[Gmail]/Sent Mail"}, {"INBOX", "[Gmail]/Sent Mail"},
     {"INBOX", "[Gmail]/Sent Mail", "INBOX", "[Gmail]/Sent Mail"}},
    {"a \\NonExistent parent (Courier) is passed over, whatever the letter case",
     [](MemoryMailbox& b) {
       fill(b, "INBOX.Archive.2023", 1);
       b.listing = {{"INBOX.Archive", {"\\nonexistent"}}, {"INBOX.Archive.2023", {}}};
     },
     {}, false, {"INBOX.Archive.2023"}, {"INBOX.Archive.2023"}, {"INBOX.Archive.2023", "INBOX.Archive.2023"}},
    {"a message answered without its body leaves its folder unrecorded",
     [](MemoryMailbox& b) {
       fill(b, "INBOX", 3);
       // Index 1 is the message with UID 2. INBOX still hands on its other two, and the total of 4
       // in the summary includes the one in Sent.
       b.folders["INBOX"][1].body_available = false;
       fill(b, "Sent", 1);
     },
     {"INBOX", "Sent"}, false, {"INBOX", "INBOX", "Sent"}, {"Sent"}, {"INBOX", "Sent", "INBOX", "Sent"},
     "1 of 4 messages was not copied: the server sent no body for UID 2 in INBOX"},
    {"the same with screening: the folder stays unrecorded",
     [](MemoryMailbox& b) {
       fill(b, "INBOX", 3);
       b.folders["INBOX"][2].body_available = false;
     },
     {"INBOX"}, true, {"INBOX", "INBOX"}, {}, {"INBOX", "INBOX"},
     "1 of 3 messages was not copied: the server sent no body for UID 3 in INBOX"},
    {"two of two folders answered without bodies: the count runs over both, the first is named",
     [](MemoryMailbox& b) {
       // UIDs run on through the whole mailbox, so filling Archive first gives it 1 and 2 and
       // leaves 3 and 4 for INBOX. The run takes INBOX first, which is why the summary names UID 3
       // and not Archive's UID 2.
       fill(b, "Archive", 2);
       fill(b, "INBOX", 2);
       b.folders["INBOX"][0].body_available = false;
       b.folders["INBOX"][1].body_available = false;
       b.folders["Archive"][1].body_available = false;
     },
     {"INBOX", "Archive"}, false, {"Archive"}, {}, {"INBOX", "Archive", "INBOX", "Archive"},
     "3 of 4 messages were not copied: the server sent no body for UID 3 in INBOX"},
    {"screened-out duplicates count as done: both folders are recorded",
     [](MemoryMailbox& b) {
       fill(b, "INBOX", 2);
       // The copy holds the very same messages, so with INBOX walked first nothing of Copy is
       // handed on. It is still opened in both passes and recorded.
       b.folders["Copy"] = b.folders["INBOX"];
     },
     {"INBOX", "Copy"}, true, {"INBOX", "INBOX"}, {"INBOX", "Copy"}, {"INBOX", "Copy", "INBOX", "Copy"}},
    // Renewed at every EXAMINE (Courier, GNU Mailutils): the first pass's
    // UIDs name nothing at the second, which searches again under the new
    // UIDVALIDITY and takes every message once.
    {"folders renewed at every EXAMINE are searched again and handed on whole",
     [](MemoryMailbox& b) {
       fill(b, "INBOX", 3);
       fill(b, "Sent", 2);
       b.renewed_after_examines = {{"INBOX", 0}, {"Sent", 0}};
     },
     {"INBOX", "Sent"}, false, {"INBOX", "INBOX", "INBOX", "Sent", "Sent"}, {"INBOX", "Sent"},
     {"INBOX", "Sent", "INBOX", "Sent"}},
    {"the same with screening",
     [](MemoryMailbox& b) {
       fill(b, "INBOX", 3);
       b.renewed_after_examines = {{"INBOX", 0}};
     },
     {"INBOX"}, true, {"INBOX", "INBOX", "INBOX"}, {"INBOX"}, {"INBOX", "INBOX"}},
    {"renewed only at the second pass's EXAMINE",
     [](MemoryMailbox& b) {
       fill(b, "INBOX", 2);
       fill(b, "Sent", 1);
       // With 1 instead of 0 the first EXAMINE leaves the UIDs alone and the second renews them,
       // so the UIDs found by the first pass are out of date only when the second pass opens the
       // folder.
       b.renewed_after_examines = {{"INBOX", 1}};
     },
     {"INBOX", "Sent"}, false, {"INBOX", "INBOX", "Sent"}, {"INBOX", "Sent"}, {"INBOX", "Sent", "INBOX", "Sent"}},
    // UIDs 1-3, renumbered 4-6 by the first pass and 7-9 by the second.
    {"a renewed folder's message without a body is passed over once, by its new UID",
     [](MemoryMailbox& b) {
       fill(b, "INBOX", 3);
       // This message has UID 2, then 5 after the first pass and 8 after the second, and the
       // summary must give the last of these.
       b.folders["INBOX"][1].body_available = false;
       b.renewed_after_examines = {{"INBOX", 0}};
     },
     {"INBOX"}, false, {"INBOX", "INBOX"}, {}, {"INBOX", "INBOX"},
     "1 of 3 messages was not copied: the server sent no body for UID 8 in INBOX"},
};

// Sends each row through one road with its own source, history folder and records, then compares
// what was handed on, passed over, recorded and examined. The source's log serves as evidence for
// the commands the walk sent.
void run_rows(const Road& road) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    MemoryMailbox source;
    row.setup(source);
    records::FilterSettings filters;
    filters.source_user = "me";
    filters.remove_duplicates = row.screening;
    corvane::testing::TempFolder history;
    Handed handed;
    PassedOverMessages passed_over;
    Status s = road(source, row.folders, filters, history.path(), handed, passed_over);
    // A failed ASSERT returns from this function, so the rows after it are not run for this road;
    // the EXPECT checks below let the loop go on.
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(passed_over.summary(), row.passed_over);
    EXPECT_EQ(handed.folders, row.handed);
    EXPECT_LE(handed.last_current, handed.last_total);
    std::vector<std::string> recorded, examined;
    for (const auto& [name, _] : source.folders) {
      // Looks the folder up under the account derived from the same filters the road was given,
      // since the history is kept per account.
      if (lookup_folder_sync(history.path(), sync_account_of(filters), name)) recorded.push_back(name);
    }
    std::vector<std::string> expected_recorded = row.recorded;
    // The rows name folders in walking order, while the recorded names come in the order of
    // source.folders, so a copy of the expected list is sorted before comparing.
    std::sort(expected_recorded.begin(), expected_recorded.end());
    EXPECT_EQ(recorded, expected_recorded);
    for (const std::string& line : source.log) {
      // The prefix "source: EXAMINE " is 16 characters long, so the rest of the line is the folder
      // name.
      if (line.rfind("source: EXAMINE ", 0) == 0) examined.push_back(line.substr(16));
    }
    EXPECT_EQ(examined, row.examined);
    // Each search of a folder, the first pass's and the one after a
    // renewal, is one of the folder's EXAMINEs: none more.
    const auto searches = std::count_if(source.log.begin(), source.log.end(), [](const std::string& line) {
      return line.rfind("source: UID SEARCH ", 0) == 0;
    });
    std::size_t renewed = 0;
    // A folder counts as renewed once it was examined more often than its threshold. With INBOX
    // and Sent both at 0 there are four EXAMINEs, so 4 / 2 + 2 gives four searches; with only
    // INBOX at 1 it is 4 / 2 + 1, so three.
    for (const auto& [name, after] : source.renewed_after_examines) renewed += source.examined[name] > after ? 1 : 0;
    EXPECT_EQ(static_cast<std::size_t>(searches), row.examined.size() / 2 + renewed);
  }
}

TEST(SourceWalk, TheExportFollowsTheWalksRules) { run_rows(export_road); }
TEST(SourceWalk, TheMigrationFollowsTheWalksRules) { run_rows(migration_road); }

}  // namespace
}  // namespace corvane::runs
