/*
 * Runs count_folders against a mail source held in memory and checks which folders are counted,
 * with which UIDs, what was sent for them and what the total comes to. Each test fills a
 * FakeSource, passes its steps in with the request, and then reads the result and often the
 * recorded calls. The delta tests first write a sync history into a temporary directory, because
 * the count looks there for each folder's earlier record.
 */
#include "imap_service/runs/folder_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "imap_service/runs/search_criteria.h"
#include "records/virtual_folder_id.h"

namespace corvane::runs {
namespace {

// A source of folders by name; a folder it does not hold fails EXAMINE, as
// does one given a refusal. Records what was examined and searched, in
// order.
struct FakeSource {
  // The UIDs a search answers with, whatever its criteria. The fake never narrows, so when a
  // result holds fewer UIDs than this, count_folders itself left them out.
  std::map<std::string, std::vector<std::uint32_t>> folders;
  // Looked up before folders, so a refusal wins even for a folder the source holds. The error is
  // handed on whole, with its mark of a lost connection if it has one.
  std::map<std::string, Error> refusals;
  std::map<std::string, std::uint32_t> validity;  // what each EXAMINE answers; none when absent
  // The folder of the last EXAMINE that succeeded; a refused one leaves it as it was.
  std::string selected;
  // An opened folder adds two entries, EXAMINE then SEARCH, and a refused one only the first. With
  // two folders that open, the searches are therefore at indexes 1 and 3.
  std::vector<std::string> calls;

  Status examine(const std::string& folder) {
    // Noted before the outcome is known, so refused attempts show up in calls as well.
    calls.push_back("EXAMINE " + folder);
    if (auto refused = refusals.find(folder); refused != refusals.end()) return refused->second;
    if (!folders.count(folder)) return make_error("No Response: no such folder " + folder);
    selected = folder;
    return {};
  }

  using VirtualLister = std::function<Result<std::optional<std::vector<std::string>>>(const std::string&)>;
  // The steps hold a pointer to this object, so the FakeSource must outlive them and stay where it
  // is. Without an argument list_virtual is an empty function, which stands for a caller that
  // cannot count virtual folders. The bare_level step is left unset; a test that needs it adds it
  // afterwards.
  FolderCountSteps steps(VirtualLister list_virtual = nullptr) {
    FolderCountSteps steps;
    steps.examine_and_search = [this](const std::vector<imap::FolderSearch>& searches) {
      std::vector<imap::FolderSearchOutcome> out;
      // Gives one outcome for each search, in the order asked. A folder that will not open puts
      // its error into its own outcome and the rest are still searched, so it is for count_folders
      // to decide whether the error ends the pass.
      for (const imap::FolderSearch& f : searches) {
        imap::FolderSearchOutcome outcome;
        if (Status opened = examine(f.folder); !opened) {
          outcome.opened = opened.failure();
        } else {
          calls.push_back("SEARCH " + selected + " " + f.criteria.text());
          outcome.uids = folders.at(selected);
          // A folder without an entry leaves uid_validity unset, like a server that gives none.
          if (auto v = validity.find(selected); v != validity.end()) outcome.uid_validity = v->second;
        }
        out.push_back(std::move(outcome));
      }
      return out;
    };
    steps.list_virtual = std::move(list_virtual);
    return steps;
  }
};

// The same account is used to write the history and to count, so that both find the same record.
const SyncAccount kAccount{"ann", "", ""};
const std::optional<std::filesystem::path> kNoHistory;

TEST(FolderCount, MailFoldersInListOrderWithTheirUidsAndTheTotal) {
  FakeSource source;
  source.folders = {{"INBOX", {3, 4, 9}}, {"Sent", {}}, {"Archive", {1}}};
  // This order differs from the map's own, which is Archive, INBOX, Sent, so the result can only
  // match by following the request.
  const std::vector<std::string> folders{"Sent", "INBOX", "Archive"};
  records::FilterSettings filters;
  auto count = count_folders({folders, imap::SearchCriteria("ALL"), filters, kNoHistory, kAccount}, source.steps());
  ASSERT_TRUE(count.ok()) << count.error();
  ASSERT_EQ(count->mail.size(), 3u);
  EXPECT_EQ(count->mail[0].folder, "Sent");
  EXPECT_EQ(count->mail[1].folder, "INBOX");
  EXPECT_EQ(count->mail[1].uids, (std::vector<std::uint32_t>{3, 4, 9}));
  // 3 UIDs in INBOX, none in Sent and 1 in Archive.
  EXPECT_EQ(count->total, 4u);
  EXPECT_EQ(source.calls, (std::vector<std::string>{"EXAMINE Sent", "SEARCH Sent ALL", "EXAMINE INBOX",
                                                    "SEARCH INBOX ALL", "EXAMINE Archive", "SEARCH Archive ALL"}));

  // Sent has no messages and drops out, which moves INBOX to the front.
  filters.exclude_empty_folders = true;
  count = count_folders({folders, imap::SearchCriteria("ALL"), filters, kNoHistory, kAccount}, source.steps());
  ASSERT_TRUE(count.ok());
  ASSERT_EQ(count->mail.size(), 2u);
  EXPECT_EQ(count->mail[0].folder, "INBOX");
}

TEST(FolderCount, VirtualFoldersArePassedOverOrCountedByTheCaller) {
  FakeSource source;
  source.folders = {{"INBOX", {1, 2}}};
  const std::string calendar(records::kVirtualCalendar);
  // Guards the test's premise: were this name not virtual, the cases below would be testing an
  // ordinary folder.
  ASSERT_TRUE(records::is_virtual_folder(calendar));
  const std::vector<std::string> folders{calendar, "INBOX"};
  const records::FilterSettings filters;
  const FolderCountRequest request{folders, imap::SearchCriteria("ALL"), filters, kNoHistory, kAccount};

  auto passed_over = count_folders(request, source.steps());
  ASSERT_TRUE(passed_over.ok());
  EXPECT_EQ(passed_over->total, 2u);
  EXPECT_TRUE(passed_over->virtual_folders.empty());

  using Listed = Result<std::optional<std::vector<std::string>>>;
  // Five listed ids and the two UIDs of INBOX make 7; the two kinds are kept in separate lists but
  // share the total.
  auto counted = count_folders(request, source.steps([](const std::string&) -> Listed {
    return std::optional<std::vector<std::string>>(std::vector<std::string>{"a", "b", "c", "d", "e"});
  }));
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(counted->total, 7u);
  ASSERT_EQ(counted->virtual_folders.size(), 1u);
  EXPECT_EQ(counted->virtual_folders[0].folder, calendar);
  EXPECT_EQ(counted->virtual_folders[0].ids.size(), 5u);
  EXPECT_EQ(counted->mail.size(), 1u);

  // An empty optional inside a successful result means the caller declines this folder. It is
  // passed over as if there were no lister, while an error, as in the next case, ends the count.
  auto declined = count_folders(
      request, source.steps([](const std::string&) -> Listed { return std::optional<std::vector<std::string>>{}; }));
  ASSERT_TRUE(declined.ok());
  EXPECT_EQ(declined->total, 2u);
  EXPECT_TRUE(declined->virtual_folders.empty());

  // The earlier counts on this source left their entries, which would spoil the comparison below.
  source.calls.clear();
  auto failed = count_folders(request, source.steps([](const std::string& f) -> Listed {
    return make_error("cannot list " + f);
  }));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "cannot list virtual_calendar");
  // The mail folders' searches went out together, before the listing.
  EXPECT_EQ(source.calls, (std::vector<std::string>{"EXAMINE INBOX", "SEARCH INBOX ALL"}));
}

TEST(FolderCount, FoldersThatCannotBeOpenedOrNamed) {
  struct Case {
    std::string folder;
    std::optional<std::string> error;  // none: passed over
  };
  // The source holds none of these folders. Calendar and notes are passed over all the same, while
  // Missing ends the count with the server's words after the folder's name. The last name is built
  // with an explicit length of 4, since otherwise the string would stop before its NUL.
  const Case cases[] = {
      {"Calendar", std::nullopt},
      {"notes", std::nullopt},
      {"Missing", "Could not open folder Missing: No Response: no such folder Missing"},
      {"Bad\r\nName", "Invalid folder name: CR, LF and NUL cannot be sent"},
      {std::string("Nul\0", 4), "Invalid folder name: CR, LF and NUL cannot be sent"},
  };
  for (const Case& c : cases) {
    FakeSource source;
    source.folders = {{"INBOX", {1}}};
    const std::vector<std::string> folders{c.folder, "INBOX"};
    const records::FilterSettings filters;
    auto count = count_folders({folders, imap::SearchCriteria("ALL"), filters, kNoHistory, kAccount}, source.steps());
    if (c.error) {
      ASSERT_FALSE(count.ok()) << c.folder;
      EXPECT_EQ(count.error(), *c.error);
      // A name that cannot be sent never reaches EXAMINE, yet INBOX is still searched before the
      // count fails. Missing is left out here because its EXAMINE is sent.
      if (c.folder != "Missing") {
        EXPECT_EQ(source.calls, (std::vector<std::string>{"EXAMINE INBOX", "SEARCH INBOX ALL"}))
            << "refused before EXAMINE";
      }
    } else {
      ASSERT_TRUE(count.ok()) << c.folder;
      ASSERT_EQ(count->mail.size(), 1u);
      EXPECT_EQ(count->mail[0].folder, "INBOX");
    }
  }
}

// A refused EXAMINE asks whether the folder is a bare level of the tree:
// one is passed over, any other ends the pass naming it, and a failure of
// the question is the pass's. A lost connection is not the folder's: it
// ends the pass as it is, without the question.
TEST(FolderCount, ABareLevelIsPassedOverAndOnlyARefusalIsNamed) {
  struct Case {
    const char* what;
    Error examine;
    // What the bare_level step answers when asked: yes, no, or a failure of the question itself.
    Result<bool> bare;
    std::optional<std::string> error;  // none: passed over
    bool asked;
  };
  const Error refused = make_error("No Response: Mailbox does not exist");
  const Error lost = make_error("Connection Lost").with_loss(ConnectionLoss::EndOfStream);
  // The lost connection is paired with the answer true on purpose: if the question were asked,
  // Archive would be passed over and the count would wrongly succeed.
  const std::vector<Case> cases = {
      {"a bare level", refused, true, std::nullopt, true},
      {"a folder that will not open", refused, false, "Could not open folder Archive: No Response: Mailbox does not exist",
       true},
      {"the list fails", refused, make_error("Bad Response: LIST refused"), "Bad Response: LIST refused", true},
      {"the connection lost", lost, true, "Connection Lost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSource source;
    source.folders = {{"INBOX", {1}}};
    // The refusal is what the fake answers with, ahead of its own error for a folder it does not
    // hold.
    source.refusals.emplace("Archive", c.examine);
    FolderCountSteps steps = source.steps();
    bool asked = false;
    // Captures by reference, so asked and c must outlive the count; both do within this turn of
    // the loop.
    steps.bare_level = [&](const std::string& folder) {
      EXPECT_EQ(folder, "Archive");
      asked = true;
      return c.bare;
    };
    const std::vector<std::string> folders{"Archive", "INBOX"};
    const records::FilterSettings filters;
    auto count = count_folders({folders, imap::SearchCriteria("ALL"), filters, kNoHistory, kAccount}, steps);
    EXPECT_EQ(asked, c.asked);
    if (c.error) {
      ASSERT_FALSE(count.ok());
      EXPECT_EQ(count.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(count.ok()) << count.error();
    ASSERT_EQ(count->mail.size(), 1u);
    EXPECT_EQ(count->mail[0].folder, "INBOX");
  }
}

TEST(FolderCount, DeltaRunNarrowsOnlyFoldersWithASyncRecord) {
  // mkdtemp writes the finished name over the six X's, so this has to be a writable array and not
  // a pointer to a literal.
  char dir_template[] = "/tmp/foldercountXXXXXX";
  const std::filesystem::path dir = mkdtemp(dir_template);
  ASSERT_TRUE(record_folder_sync(dir, kAccount, "INBOX").ok());
  const std::optional<std::filesystem::path> history = dir;
  // The expected clause is made from the stored record, not from today's date, so the test holds
  // on whatever day it runs.
  const std::string since = delta_clause(*lookup_folder_sync(dir, kAccount, "INBOX"));

  FakeSource source;
  source.folders = {{"INBOX", {1}}, {"Sent", {2}}};
  const std::vector<std::string> folders{"INBOX", "Sent"};
  records::FilterSettings filters;
  filters.delta_migration = true;
  ASSERT_TRUE(count_folders({folders, imap::SearchCriteria("ALL"), filters, history, kAccount}, source.steps()).ok());
  EXPECT_EQ(source.calls[1], "SEARCH INBOX ALL " + since);
  EXPECT_EQ(source.calls[3], "SEARCH Sent ALL");

  // Not a delta run, or no history folder: the criteria as given.
  for (bool delta : {false, true}) {
    source.calls.clear();
    filters.delta_migration = delta;
    // Each turn takes away one of the two conditions: first the history is there but the run is no
    // delta run, then it is a delta run without a history.
    const auto& where = delta ? kNoHistory : history;
    ASSERT_TRUE(count_folders({folders, imap::SearchCriteria("ALL"), filters, where, kAccount}, source.steps()).ok());
    EXPECT_EQ(source.calls[1], "SEARCH INBOX ALL");
  }
  std::filesystem::remove_all(dir);
}

// A folder a run left part-way after UID 2 under UIDVALIDITY 5: under the
// same one the delta run goes on after it; under another, or a server that
// gives none, it takes the folder whole, and only another one marks it
// renewed. Every folder keeps its search and the UIDVALIDITY it was found
// under, for the second pass.
TEST(FolderCount, ADeltaRunResumesOrTakesWholeAFolderLeftPartWay) {
  struct Case {
    const char* what;
    // The UIDVALIDITY the server gives in this run, to be compared with the recorded 5.
    std::optional<std::uint32_t> now;
    std::vector<std::uint32_t> uids;
    bool resumed, renewed;
  };
  // The source answers 1 to 4 in each case. Under 5 again, UIDs 1 and 2 are dropped as already
  // done and 3 and 4 remain; under 6, or none, the recorded UID 2 says nothing about these
  // messages and all four count.
  const Case cases[] = {
      {"the same UIDVALIDITY", 5, {3, 4}, true, false},
      {"another UIDVALIDITY", 6, {1, 2, 3, 4}, false, true},
      {"none given", std::nullopt, {1, 2, 3, 4}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char dir_template[] = "/tmp/foldercountXXXXXX";
    const std::filesystem::path dir = mkdtemp(dir_template);
    ASSERT_TRUE(record_folder_progress(dir, kAccount, "INBOX", 2, 5).ok());
    const std::optional<std::filesystem::path> history = dir;
    FakeSource source;
    source.folders = {{"INBOX", {1, 2, 3, 4}}};
    if (c.now) source.validity["INBOX"] = *c.now;
    const std::vector<std::string> folders{"INBOX"};
    records::FilterSettings filters;
    filters.delta_migration = true;
    auto count = count_folders({folders, imap::SearchCriteria("ALL"), filters, history, kAccount}, source.steps());
    // Removed before the assertions, since a failed ASSERT returns at once and would leave the
    // directory behind.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(count.ok()) << count.error();
    ASSERT_EQ(count->mail.size(), 1u);
    const FolderMessages& inbox = count->mail[0];
    EXPECT_EQ(inbox.uids, c.uids);
    EXPECT_EQ(count->total, c.uids.size());
    EXPECT_EQ(inbox.resumed, c.resumed);
    EXPECT_EQ(inbox.renewed, c.renewed);
    EXPECT_EQ(inbox.uid_validity, c.now);
    // Cuts the fake's prefix off the recorded call, leaving the criteria as sent, which the result
    // must carry unchanged.
    EXPECT_EQ(inbox.criteria.text(), source.calls[1].substr(std::string("SEARCH INBOX ").size()));
    // Only progress was recorded, no finished sync, so the date clause starts at the epoch and
    // does not hide older messages not yet copied.
    EXPECT_NE(inbox.criteria.text().find("SINCE 01-Jan-1970"), std::string::npos);
  }
}

TEST(FolderCount, TotalStopsAtTheLargestCount) {
  std::uint32_t total = UINT32_MAX - 2;
  add_to_total(total, 1);
  EXPECT_EQ(total, UINT32_MAX - 1);
  // The amount is wider than the total: cut to 32 bits, 2^40 would be 0 and the total would stay
  // one short. It must be compared at full width, and the next addition must not wrap round to 0.
  add_to_total(total, std::size_t{1} << 40);
  EXPECT_EQ(total, UINT32_MAX);
  add_to_total(total, 1);
  EXPECT_EQ(total, UINT32_MAX);
}

}  // namespace
}  // namespace corvane::runs
