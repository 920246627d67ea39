/*
 * Runs export_fetch against an in-memory IMAP session and checks both what it hands on and which
 * commands it sends. The fixture supplies the roads export_fetch calls out to: one lends it the
 * session, two serve virtual folders from a map, and one notes that Graph was asked. A test fills
 * the session, sets filters or a callback, and calls run, which collects what the progress step
 * receives. The run control state is shared between the exporter, the callbacks and the helper
 * threads, which is how pauses and stops reach a run already under way.
 */
#include "imap_service/export/export_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "imap_service/runs/imap_message_source.h"
#include "imap_service/runs/sync_history.h"
#include "memory_imap_session.h"
#include "platform/imap/quoting.h"
#include "support/temp_folder.h"

namespace corvane::exporting {
namespace {

std::string imap_uid_set(const std::vector<std::uint32_t>& uids) { return imap::uid_set(uids); }

using namespace std::chrono_literals;
using testing::MemoryImapSession;
using testing::MemoryMessage;

// The Message-ID line is written only when an id is given, so a test can build a message that
// duplicate removal has no id to compare.
std::string message(const std::string& subject, const std::string& id = "") {
  std::string m = "From: a@example.com\r\nSubject: " + subject + "\r\n";
  if (!id.empty()) m += "Message-ID: <" + id + "@test>\r\n";
  return m + "\r\nBody of " + subject + "\r\n";
}

// UIDs count from first_uid while subjects count from 0: messages("out", 5, 40) gives UIDs 40 to
// 44 with subjects out0 to out4.
std::vector<MemoryMessage> messages(const std::string& prefix, std::uint32_t count, std::uint32_t first_uid = 1) {
  std::vector<MemoryMessage> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back({first_uid + i, message(prefix + std::to_string(i))});
  return out;
}

// The arguments of one progress call, copied so they can be checked after the run has ended.
struct Handed {
  std::uint32_t current, total;
  std::string folder, item;
  MessageState state;
};

struct ExportFetchTest : ::testing::Test {
  std::unique_ptr<MemoryImapSession> owned = std::make_unique<MemoryImapSession>();
  // A non-owning pointer to what owned holds. A test that puts a new session into owned must set
  // this again before the next run, or it would point to a destroyed object.
  MemoryImapSession* session = owned.get();
  bool opened = false;
  session::AccountConfig account{"127.0.0.1", 143, "me", "pw", false, {}, {}, {}, {}};
  records::FilterSettings filters;
  MigrationManager state{RunControl::Running, 20ms};
  std::vector<Handed> handed;
  std::map<std::string, std::vector<std::string>> virtual_items;  // folder -> item texts
  std::set<std::string> unlistable_virtual;
  std::vector<std::string> graph_calls;
  std::function<Status(const Handed&)> on_item;
  runs::PassedOverMessages passed_over;

  // The lambdas capture the fixture rather than the session, so they use whichever session is
  // current when export_fetch calls them.
  ExportRoads roads() {
    ExportRoads r;
    r.open_source = [this](const session::AccountConfig&) -> Result<std::unique_ptr<runs::MessageSource>> {
      opened = true;
      return runs::make_imap_message_source(testing::borrow(*session));
    };
    r.virtual_folders.list_items = [this](const session::AccountConfig&,
                                          const std::string& folder) -> Result<std::vector<std::string>> {
      if (unlistable_virtual.count(folder)) return make_error("403 Forbidden");
      std::vector<std::string> ids;
      // An item's id is its index as text, which fetch_item turns back into an index. An empty
      // text still gets an id and so counts as listed, and a folder that was not set up lists as
      // empty.
      for (std::size_t i = 0; i < virtual_items[folder].size(); ++i) ids.push_back(std::to_string(i));
      return ids;
    };
    r.virtual_folders.fetch_item = [this](const session::AccountConfig&, const std::string& folder,
                                          const std::string& id) -> Result<std::string> {
      return virtual_items[folder].at(std::stoul(id));
    };
    // Notes the server and succeeds without handing over an item, which is enough to show which
    // road was taken.
    r.graph = [this](const session::AccountConfig& a, const std::vector<std::string>&, const records::FilterSettings&,
                     const MigrationManager&, const ExportProgress&) -> Status {
      graph_calls.push_back(a.server);
      return {};
    };
    return r;
  }

  Status run(const std::vector<std::string>& folders, std::optional<std::filesystem::path> history = std::nullopt) {
    const ExportProgress progress = [this](std::uint32_t current, std::uint32_t total, const std::string& folder,
                                           std::string item, const MessageState& item_state) -> Status {
      // The item is recorded before on_item runs, so a callback that stops the run or returns an
      // error still finds its own item counted in handed.
      handed.push_back({current, total, folder, std::move(item), item_state});
      return on_item ? on_item(handed.back()) : Status{};
    };
    const ExportRoads r = roads();
    return export_fetch(account, folders, filters, state, history, progress, r, &passed_over);
  }

  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. "UID FETCH" gathers size, header and body requests alike, in the order they were sent.
  std::vector<std::string> commands_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : session->commands)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

TEST_F(ExportFetchTest, FoldersInTheirOrderReadOnlyWithHistory) {
  session->folders["INBOX"] = messages("in", 10);
  session->folders["Sent"] = messages("out", 5, 40);
  testing::TempFolder history;
  filters.source_user = "me";
  ASSERT_TRUE(run({"INBOX", "Sent"}, history.path()));

  ASSERT_EQ(handed.size(), 15u);
  for (std::uint32_t i = 0; i < 15; ++i) {
    EXPECT_EQ(handed[i].current, i + 1);
    EXPECT_EQ(handed[i].total, 15u);
    EXPECT_EQ(handed[i].folder, i < 10 ? "INBOX" : "Sent");
    EXPECT_EQ(handed[i].item, i < 10 ? message("in" + std::to_string(i)) : message("out" + std::to_string(i - 10)));
  }
  // Two passes show here. The first opens and searches each folder, which is how the total of 15
  // is known when the first message is handed over. The second opens each folder again, because
  // UIDs refer to the folder currently selected, then asks for sizes and fetches the bodies.
  // EXAMINE and BODY.PEEK keep the export from marking mail as read.
  EXPECT_EQ(session->commands,
            (std::vector<std::string>{"EXAMINE INBOX", "UID SEARCH ALL", "EXAMINE Sent", "UID SEARCH ALL",
                                      "LIST \"\" \"\"", "EXAMINE INBOX", "UID FETCH 1:10 (RFC822.SIZE)",
                                      "UID FETCH 1:10 (UID FLAGS INTERNALDATE BODY.PEEK[])", "EXAMINE Sent",
                                      "UID FETCH 40:44 (RFC822.SIZE)",
                                      "UID FETCH 40:44 (UID FLAGS INTERNALDATE BODY.PEEK[])", "LOGOUT"}));
  const runs::SyncAccount key{"me", "", ""};
  EXPECT_TRUE(runs::lookup_folder_sync(history.path(), key, "INBOX"));
  EXPECT_TRUE(runs::lookup_folder_sync(history.path(), key, "Sent"));
}

// The sizes come first, as ranges; small messages go up to 200 or 2 MiB to
// a UID FETCH, a large one alone.
TEST_F(ExportFetchTest, SmallMessagesGoManyToAFetchAndALargeOneAlone) {
  session->folders["INBOX"] = messages("m", 450);
  // Index 299 is UID 300, and 3u << 20 adds 3 MiB, which puts this one message above the 2 MiB
  // limit of a shared fetch.
  session->folders["INBOX"][299].bytes = message("large") + std::string(3u << 20, 'x');
  session->folders["INBOX"].erase(session->folders["INBOX"].begin() + 9);  // UID 10 is gone
  ASSERT_TRUE(run({"INBOX"}));
  const std::string items = " (UID FLAGS INTERNALDATE BODY.PEEK[])";
  // With UID 10 gone, 1:9,11:201 is 9 + 191 = 200 messages, the full count. 202:299 ends at 98
  // because the large UID 300 comes next, and 301:450 takes the remaining 150. The large message
  // keeps its place in the order instead of being put off to the end.
  EXPECT_EQ(commands_starting("UID FETCH"),
            (std::vector<std::string>{"UID FETCH 1:9,11:450 (RFC822.SIZE)", "UID FETCH 1:9,11:201" + items,
                                      "UID FETCH 202:299" + items, "UID FETCH 300" + items,
                                      "UID FETCH 301:450" + items}));
  // The UIDs stay in the order given, without sorting.
  EXPECT_EQ(imap_uid_set({17, 4, 23}), "17,4,23");
  ASSERT_EQ(handed.size(), 449u);
  // After the erase UID 300 has moved from index 299 to 298, in the folder as in handed.
  EXPECT_EQ(handed[298].item.size(), session->folders["INBOX"][298].bytes.size());
}

TEST_F(ExportFetchTest, FolderListRules) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;
    bool exclude_empty;
    std::string error;  // empty: success
    std::size_t handed;
  };
  // The first case hands over 2 messages from INBOX, none from Empty and 1 from Sent. A refused
  // Contacts is forgiven even when it is named, a refused Archive is not. That failure comes with
  // 0 handed although INBOX has 2 messages, because the folders are opened for counting before the
  // first body is fetched.
  const Case cases[] = {
      {"every LIST name that can be opened when none is given", {}, false, "", 3},
      {"Contacts that cannot be opened is skipped", {"INBOX", "Contacts"}, false, "", 2},
      {"Archive that cannot be opened fails", {"INBOX", "Archive"}, false,
       "Could not open folder Archive: No Response: Mailbox doesn't exist: Archive", 0},
      {"only empty folders", {"Empty"}, false, kNothingFound, 0},
      {"only empty folders, excluded", {"Empty"}, true, kNothingFound, 0},
  };
  for (const auto& c : cases) {
    // A new session for each case keeps the commands of one case out of the checks of the next.
    auto fresh = std::make_unique<MemoryImapSession>();
    fresh->folders["INBOX"] = messages("in", 2);
    fresh->folders["Empty"] = {};
    fresh->folders["Sent"] = messages("s", 1, 9);
    // A bare level of the hierarchy, as Gmail lists it: never opened.
    fresh->list_order = {"INBOX", "[Gmail]", "Empty", "Sent", "Contacts"};
    fresh->attributes["[Gmail]"] = {"\\HasChildren", "\\Noselect"};
    fresh->folders["Contacts"] = {};
    fresh->unselectable = {"Contacts", "Archive"};
    owned = std::move(fresh);
    session = owned.get();
    handed.clear();
    filters.exclude_empty_folders = c.exclude_empty;
    Status s = run(c.folders);
    EXPECT_EQ(s ? std::string() : s.error(), c.error) << c.what;
    EXPECT_EQ(handed.size(), c.handed) << c.what;
    EXPECT_TRUE(commands_starting("EXAMINE [Gmail]").empty()) << c.what;
    if (!c.error.empty()) {
      EXPECT_TRUE(commands_starting("LOGOUT").empty()) << c.what;
    }
  }
}

// A folder tree ticks the bare parents of the folders below a ticked one:
// each is passed over once its EXAMINE is refused and the list calls it
// \Noselect or \NonExistent.
TEST_F(ExportFetchTest, TickedBareLevelsArePassedOver) {
  session->folders["INBOX"] = messages("in", 2);
  session->folders["Archive/2023"] = messages("old", 1, 9);
  session->list_order = {"INBOX", "Archive", "Archive/2023", "Gone"};
  session->attributes["Archive"] = {"\\Noselect", "\\HasChildren"};
  session->attributes["Gone"] = {"\\NonExistent"};
  session->unselectable = {"Archive", "Gone"};
  ASSERT_TRUE(run({"INBOX", "Archive", "Archive/2023", "Gone"}));
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[2].folder, "Archive/2023");
  // Two folders are refused, yet the names and attributes are listed a single time for both. The
  // other LIST is the one with empty arguments that asks for the delimiter.
  EXPECT_EQ(commands_starting("LIST").size(), 2u) << "the folder list once, the layout once";
}

// The folder goes to the converter as its levels joined with "/", below
// the personal prefix, whatever the server's delimiter.
TEST_F(ExportFetchTest, TheConverterGetsTheFoldersLevels) {
  session->delimiter = ".";
  session->folders["INBOX"] = messages("in", 1);
  session->folders["Projects.2024"] = messages("p", 1, 5);
  ASSERT_TRUE(run({"INBOX", "Projects.2024"}));
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].folder, "INBOX");
  EXPECT_EQ(handed[1].folder, "Projects/2024");
}

// The survivors of a screening group are fetched whole together.
TEST_F(ExportFetchTest, ScreeningFetchesOnlySurvivorsInFull) {
  // UID 2 is marked as having an attachment and falls to exclude_attachments. UID 1 of Archive
  // repeats the Message-ID a@test from INBOX and falls to remove_duplicates, so ids are remembered
  // across folders. A message without an id is kept, as there is nothing to compare.
  session->folders["INBOX"] = {{1, message("A", "a")}, {2, message("Mixed", "m"), true}, {3, message("B", "b")}};
  session->folders["Archive"] = {{1, message("A again", "a")}, {2, message("No id")}};
  filters.remove_duplicates = true;
  filters.exclude_attachments = true;
  ASSERT_TRUE(run({"INBOX", "Archive"}));
  std::vector<std::string> folders_and_items;
  // "Subject: " is 9 characters long, so this takes the first letter of the subject: A, B or N.
  for (const auto& h : handed) folders_and_items.push_back(h.folder + ":" + h.item.substr(h.item.find("Subject: ") + 9, 1));
  EXPECT_EQ(folders_and_items, (std::vector<std::string>{"INBOX:A", "INBOX:B", "Archive:N"}));
  // Every message is screened by header and structure, and bodies are fetched for the survivors
  // alone. INBOX keeps two, whose sizes are asked for before they are grouped. Archive keeps one,
  // which is fetched without a size request since there is nothing to group it with.
  EXPECT_EQ(commands_starting("UID FETCH"),
            (std::vector<std::string>{"UID FETCH 1,2,3 (UID BODY.PEEK[HEADER] BODYSTRUCTURE)", "UID FETCH 1,3 (RFC822.SIZE)",
                                      "UID FETCH 1,3 (UID FLAGS INTERNALDATE BODY.PEEK[])",
                                      "UID FETCH 1,2 (UID BODY.PEEK[HEADER] BODYSTRUCTURE)",
                                      "UID FETCH 2 (UID FLAGS INTERNALDATE BODY.PEEK[])"}));
  // Screened-out messages leave current below total.
  EXPECT_EQ(handed.back().current, 3u);
  EXPECT_EQ(handed.back().total, 5u);
}

TEST_F(ExportFetchTest, EachMessageCarriesItsFlagsAndInternalDateWhetherScreenedOrNot) {
  // Screening adds a header request before the bodies, so both paths are checked to deliver the
  // same flags and dates.
  for (bool screening : {false, true}) {
    session->folders["INBOX"] = {{1, message("Read", "r"), false, {"\\Seen", "\\Answered"}, "01-Mar-2024 08:00:00 +0000"},
                                 {2, message("New", "n"), false, {}, "02-Mar-2024 08:00:00 +0100"},
                                 {3, message("Odd date", "o"), false, {"\\Flagged"}, "someday"}};
    filters.remove_duplicates = screening;
    handed.clear();
    ASSERT_TRUE(run({"INBOX"}));
    ASSERT_EQ(handed.size(), 3u) << screening;
    // Times are seconds in UTC: 08:00 +0100 on 2 March is 07:00 UTC, hence 1709362800. An empty
    // flag list says the server reported no flags, which is not the same as unknown flags. An
    // unreadable date leaves the time unset, and the message is still handed over.
    EXPECT_EQ(handed[0].state, (MessageState{std::vector<std::string>{"\\Seen", "\\Answered"}, 1709280000}));
    EXPECT_EQ(handed[1].state, (MessageState{std::vector<std::string>{}, 1709362800}));
    EXPECT_EQ(handed[2].state, (MessageState{std::vector<std::string>{"\\Flagged"}, std::nullopt}));
  }
}

TEST_F(ExportFetchTest, DeltaRunsSearchSinceTheLastSync) {
  session->folders["INBOX"] = messages("in", 1);
  session->folders["Sent"] = messages("s", 1);
  testing::TempFolder history;
  filters.source_user = "me";
  filters.delta_migration = true;
  // INBOX alone has an earlier sync. Sent has none and must still be searched in full, or its
  // older mail would be left out.
  ASSERT_TRUE(runs::record_folder_sync(history.path(), {"me", "", ""}, "INBOX"));
  ASSERT_TRUE(run({"INBOX", "Sent"}, history.path()));
  auto searches = commands_starting("UID SEARCH");
  ASSERT_EQ(searches.size(), 2u);
  // The date after SINCE depends on the history entry written a moment ago, so just the start of
  // the command is compared.
  EXPECT_EQ(searches[0].rfind("UID SEARCH ALL SINCE ", 0), 0u) << searches[0];
  EXPECT_EQ(searches[1], "UID SEARCH ALL");
}

TEST_F(ExportFetchTest, AStopWhilePausedEndsTheFetchAsASuccessWithoutLogout) {
  session->folders["INBOX"] = messages("in", 5);
  testing::TempFolder history;
  // The pause is set inside the progress step of message 2, before the exporter moves on to
  // message 3. It then waits until the thread stops the run about 150 ms later.
  on_item = [this](const Handed& h) -> Status {
    if (h.current == 2) {
      state.pause();
      std::thread([this] {
        std::this_thread::sleep_for(150ms);
        state.stop();
      }).detach();
    }
    return {};
  };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run({"INBOX"}, history.path()));
  // The bound catches a paused wait that does not notice the stop.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(handed.size(), 2u);
  EXPECT_TRUE(commands_starting("LOGOUT").empty());
  // A folder cut short must not count as synced, or a later delta run would search from that time
  // and could miss messages 3 to 5.
  EXPECT_FALSE(runs::lookup_folder_sync(history.path(), {"", "", ""}, "INBOX"));
}

// A stop cuts the run short on purpose: what it passed over before is not
// told as a gap of a run that went through.
TEST_F(ExportFetchTest, AStoppedFetchTellsNothingPassedOver) {
  session->folders["INBOX"] = messages("in", 5);
  session->without_body = {1};
  on_item = [this](const Handed& h) -> Status {
    // The message without a body does not advance current: UID 2 arrives as 1 and UID 3 as 2,
    // which is where the stop falls and why two items are handed over.
    if (h.current == 2) state.stop();
    return {};
  };
  ASSERT_TRUE(run({"INBOX"}));
  EXPECT_EQ(handed.size(), 2u);
  EXPECT_EQ(passed_over.count(), 0u);

  // The same run without the stop tells it.
  state.set(RunControl::Running);
  owned = std::make_unique<MemoryImapSession>();
  session = owned.get();
  session->folders["INBOX"] = messages("in", 5);
  session->without_body = {1};
  on_item = nullptr;
  ASSERT_TRUE(run({"INBOX"}));
  EXPECT_EQ(passed_over.summary(), "1 of 5 messages was not copied: the server sent no body for UID 1 in INBOX");
}

TEST_F(ExportFetchTest, EndingsOfTheSession) {
  struct Case {
    const char* what;
    std::function<void(MemoryImapSession&)> setup;
    std::string error;
    std::size_t handed;
  };
  // A refused LOGOUT fails the run even though all 3 messages were handed over, while a BYE counts
  // as a normal end. A search failure leaves 0 handed because searching belongs to the counting
  // pass.
  const Case cases[] = {
      {"BYE to LOGOUT is a success", [](MemoryImapSession& s) { s.bye_on_logout = true; }, "", 3},
      {"NO to LOGOUT fails", [](MemoryImapSession& s) { s.failing["LOGOUT"] = "not now"; }, "No Response: not now", 3},
      {"a record without its message is passed over", [](MemoryImapSession& s) { s.without_body = {2}; }, "", 2},
      {"a failing UID FETCH fails", [](MemoryImapSession& s) { s.failing["UID FETCH"] = "server busy"; },
       "No Response: server busy", 0},
      {"a failing search fails", [](MemoryImapSession& s) { s.failing["UID SEARCH"] = "bad"; }, "No Response: bad", 0},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_unique<MemoryImapSession>();
    fresh->folders["INBOX"] = messages("in", 3);
    c.setup(*fresh);
    owned = std::move(fresh);
    session = owned.get();
    handed.clear();
    Status s = run({"INBOX"});
    EXPECT_EQ(s ? std::string() : s.error(), c.error) << c.what;
    EXPECT_EQ(handed.size(), c.handed) << c.what;
  }
}

TEST_F(ExportFetchTest, AProgressStepThatFailsEndsTheFetchWithItsText) {
  session->folders["INBOX"] = messages("in", 4);
  on_item = [](const Handed& h) -> Status {
    // The text must come back unchanged, with no folder or message added to it. Item 2 is counted
    // in handed because it was recorded before this callback ran.
    if (h.current == 2) return make_error("Failed to send a message to the converter: Broken pipe");
    return {};
  };
  Status s = run({"INBOX"});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Failed to send a message to the converter: Broken pipe");
  EXPECT_EQ(handed.size(), 2u);
  EXPECT_TRUE(commands_starting("LOGOUT").empty());
}

TEST_F(ExportFetchTest, VirtualFoldersComeAfterAllMail) {
  session->folders["INBOX"] = messages("in", 10);
  session->folders["Sent"] = messages("s", 5);
  // The second text is empty. All four ids count towards the total, 10 + 5 + 4 = 19, but 18 items
  // are handed over.
  virtual_items["virtual_calendar"] = {"BEGIN:VCALENDAR 1", "", "BEGIN:VCALENDAR 3", "BEGIN:VCALENDAR 4"};
  ASSERT_TRUE(run({"INBOX", "virtual_calendar", "Sent"}));
  ASSERT_EQ(handed.size(), 18u);  // the empty item is passed over
  // Indexes 9 and 14 are the last messages of INBOX and Sent. The virtual folder was named between
  // them, yet its items follow both.
  EXPECT_EQ(handed[9].folder, "INBOX");
  EXPECT_EQ(handed[14].folder, "Sent");
  for (std::size_t i = 15; i < 18; ++i) {
    EXPECT_EQ(handed[i].folder, "virtual_calendar");
    EXPECT_EQ(handed[i].total, 19u);
  }
  EXPECT_EQ(handed.back().item, "BEGIN:VCALENDAR 4");
  // No EXAMINE for the virtual folder.
  EXPECT_EQ(commands_starting("EXAMINE virtual"), std::vector<std::string>{});
}

TEST_F(ExportFetchTest, VirtualFolderFailuresAndEmptiness) {
  unlistable_virtual = {"virtual_contacts"};
  Status s = run({"virtual_contacts", "INBOX"});
  ASSERT_FALSE(s);
  // The cause given by the listing road, "403 Forbidden", is wrapped with the folder name and a
  // hint about signing in.
  EXPECT_EQ(s.error(),
            "Failed to fetch items from virtual_contacts: 403 Forbidden. Make sure you are using OAuth2 for "
            "Calendar/Contacts.");
  EXPECT_TRUE(handed.empty());

  owned = std::make_unique<MemoryImapSession>();
  session = owned.get();
  unlistable_virtual.clear();
  virtual_items["virtual_tasks"] = {};
  Status empty = run({"virtual_tasks"});
  ASSERT_FALSE(empty);
  // A virtual folder that lists nothing gives the same error as mail folders without messages.
  EXPECT_EQ(empty.error(), kNothingFound);
}

TEST_F(ExportFetchTest, VirtualItemsWaitWhilePausedAndAStopEndsTheRunWithoutLogout) {
  session->folders["INBOX"] = messages("in", 1);
  virtual_items["virtual_calendar"] = {"BEGIN:VCALENDAR A", "BEGIN:VCALENDAR B", "BEGIN:VCALENDAR C"};
  std::thread stopper;
  on_item = [&](const Handed& h) -> Status {
    if (h.folder == "virtual_calendar") {
      state.pause();
      // The thread is assigned once, because the stop comes before a second virtual item. Reaching
      // item B would assign over a joinable thread, which ends the program through std::terminate.
      stopper = std::thread([&] {
        std::this_thread::sleep_for(200ms);
        state.stop();
      });
    }
    return {};
  };
  ASSERT_TRUE(run({"INBOX", "virtual_calendar"}));
  // The thread uses locals and the fixture by reference, so it must finish before the test
  // returns.
  stopper.join();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[1].item, "BEGIN:VCALENDAR A");
  EXPECT_TRUE(commands_starting("LOGOUT").empty());
}

TEST_F(ExportFetchTest, TheGraphRoadIsChosenBeforeAnyImapSession) {
  struct Case {
    std::string server;
    std::optional<std::string> tenant, client;
    std::size_t pass_bytes;
    bool graph;
  };
  // For imap.outlook.com the length of the pass decides when no client is set: 100 bytes stay on
  // IMAP and 101 go to Graph, while a client id is enough with a short pass. The office365 name is
  // compared with its letter case, and another provider's server stays on IMAP whatever its tenant
  // or pass.
  const Case cases[] = {
      {"outlook.office365.com", std::string(""), std::nullopt, 8, true},
      {"imap.outlook.com", std::nullopt, std::nullopt, 100, false},
      {"imap.outlook.com", std::nullopt, std::nullopt, 101, true},
      {"imap.outlook.com", std::nullopt, std::string("cid"), 8, true},
      {"OUTLOOK.OFFICE365.COM", std::string("t"), std::nullopt, 8, false},
      {"imap.gmail.com", std::string("t"), std::nullopt, 200, false},
  };
  for (const auto& c : cases) {
    session::AccountConfig a{c.server, 993, "u", std::string(c.pass_bytes, 'p'), true, c.tenant, c.client, {}, {}};
    EXPECT_EQ(takes_graph_road(a), c.graph) << c.server << " " << c.pass_bytes;
  }
  account.server = "outlook.office365.com";
  account.tenant_id = "tenant";
  ASSERT_TRUE(run({"INBOX"}));
  EXPECT_EQ(graph_calls, std::vector<std::string>{"outlook.office365.com"});
  EXPECT_FALSE(opened) << "no IMAP session is opened";
}

}  // namespace
}  // namespace corvane::exporting
