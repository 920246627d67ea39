#include "imap_service/migration/migration_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "imap_service/runs/sync_history.h"
#include "memory_store.h"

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
};

struct LoopFixture : ::testing::Test {
  MemoryMailbox source, target;
  MigrationManager run_control{RunControl::Running, std::chrono::milliseconds(10)};
  std::vector<ProgressCall> calls;
  ProgressCallback progress = [this](std::uint32_t c, std::uint32_t t, const std::string& f) {
    calls.push_back({c, t, f});
  };
  MigrationRequest request;

  void fill(const std::string& folder, int count, const std::string& id_prefix) {
    for (int i = 0; i < count; ++i) {
      std::string id = "<" + id_prefix + std::to_string(i) + "@example.com>";
      source.add(folder, StoredMessage{0, simple_message(id, folder + " " + std::to_string(i)),
                                       {"\\Seen", "\\Recent", "$Label1"}, "01-Feb-2024 10:00:00 +0100"});
    }
  }
  Status run() {
    return run_migration_loop(MigrationStores{memory_source(source), memory_target(target), {}},
                              request, run_control, progress);
  }
  std::vector<std::string> lines(const MemoryMailbox& box, const std::string& role) {
    std::vector<std::string> out;
    for (const auto& l : box.log)
      if (l.rfind(role + ": ", 0) == 0) out.push_back(l.substr(role.size() + 2));
    return out;
  }
};

TEST_F(LoopFixture, CopiesFoldersUnderTheLabelWithFlagsAndDates) {
  fill("INBOX", 10, "in");
  fill("Sent", 5, "sent");
  request.folders = {"INBOX", "Sent"};
  request.target_label = "Backup";
  request.filters.maintain_folder_tree = true;
  ASSERT_TRUE(run().ok());

  ASSERT_EQ(target.folders["Backup/INBOX"].size(), 10u);
  ASSERT_EQ(target.folders["Backup/Sent"].size(), 5u);
  EXPECT_TRUE(target.folders.count("Backup"));
  for (std::size_t i = 0; i < 10; ++i) {
    const auto& copy = target.folders["Backup/INBOX"][i];
    EXPECT_EQ(copy.bytes, source.folders["INBOX"][i].bytes);
    EXPECT_EQ(copy.flags, (std::vector<std::string>{"\\Seen", "$Label1"}));
    EXPECT_EQ(copy.internal_date, "01-Feb-2024 10:00:00 +0100");
  }
  ASSERT_EQ(calls.size(), 15u);
  for (std::uint32_t i = 0; i < 15; ++i) {
    EXPECT_EQ(calls[i].current, i + 1);
    EXPECT_EQ(calls[i].total, 15u);
    EXPECT_EQ(calls[i].folder, i < 10 ? "INBOX" : "Sent");
  }
  // The source is only listed (for what the two folders are for), examined
  // and peeked at; the run logs both sessions out.
  auto src = lines(source, "source");
  EXPECT_EQ(src.front(), "LOGIN");
  EXPECT_EQ(src[1], "LIST");
  EXPECT_EQ(src[2], "EXAMINE INBOX");
  EXPECT_EQ(src[3], "UID SEARCH ALL");
  EXPECT_EQ(src.back(), "LOGOUT");
  EXPECT_EQ(lines(target, "target").back(), "LOGOUT");
  // One target session for the run: the label first, then each folder
  // before its messages.
  auto tgt = lines(target, "target");
  EXPECT_EQ(std::count(tgt.begin(), tgt.end(), "LOGIN"), 1);
  EXPECT_EQ((std::vector<std::string>(tgt.begin(), tgt.begin() + 4)),
            (std::vector<std::string>{"LOGIN", "CREATE Backup", "CREATE Backup/INBOX", "APPEND Backup/INBOX"}));
  EXPECT_EQ(tgt[13], "CREATE Backup/Sent");
}

TEST_F(LoopFixture, TargetFoldersFollowTheTargetsDelimiter) {
  fill("INBOX", 1, "in");
  fill("Work/Reports", 2, "rep");
  fill("Work/v1.2", 1, "ver");
  request.folders = {"INBOX", "Work/Reports", "Work/v1.2"};
  request.target_label = "Backup";
  request.filters.maintain_folder_tree = true;
  target.delimiter = '.';
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(target.folders["Backup.INBOX"].size(), 1u);
  EXPECT_EQ(target.folders["Backup.Work.Reports"].size(), 2u);
  EXPECT_EQ(target.folders["Backup.Work.v1_2"].size(), 1u);
  // Progress and history keep the source's names.
  EXPECT_EQ(calls.back().folder, "Work/v1.2");

}

// Both layouts are read once, after the target signed in; a layout that
// cannot be read (the connection lost on the way) ends the run before any
// folder is made. The source's matters only with the tree kept.
TEST_F(LoopFixture, ALayoutThatCannotBeReadEndsTheRunBeforeAnyFolderIsMade) {
  fill("INBOX", 1, "in");
  request.folders = {"INBOX"};
  request.target_label = "Backup";
  for (bool tree : {true, false}) {
    for (MemoryMailbox* side : {&source, &target}) {
      SCOPED_TRACE(std::string(side == &source ? "source" : "target") + (tree ? ", tree kept" : ""));
      source.layout_error.clear();
      target.layout_error.clear();
      target.folders.clear();
      target.log.clear();
      request.filters.maintain_folder_tree = tree;
      side->layout_error = "Connection Lost";
      auto status = run();
      if (side == &source && !tree) {
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(target.folders["Backup"].size(), 1u);
        continue;
      }
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), "Connection Lost");
      for (const auto& line : lines(target, "target")) EXPECT_EQ(line.rfind("CREATE", 0), std::string::npos) << line;
    }
  }
}

// A source and a target laid out as Courier: the label below the target's
// prefix, the source's prefix not repeated, INBOX as it is, and two source
// folders that would meet kept apart.
TEST_F(LoopFixture, FolderNamesFollowBothLayouts) {
  source.personal_prefix = "INBOX.";
  source.delimiter = '.';
  target.personal_prefix = "INBOX.";
  target.delimiter = '.';
  fill("INBOX", 1, "in");
  fill("INBOX.Projects.2024", 2, "p");
  fill("INBOX.a/b", 1, "slash");
  fill("INBOX.a_b", 1, "underscore");
  request.folders = {"INBOX", "INBOX.Projects.2024", "INBOX.a/b", "INBOX.a_b"};
  request.target_label = "Lab/x";
  request.filters.maintain_folder_tree = true;
  ASSERT_TRUE(run().ok());
  auto tgt = lines(target, "target");
  ASSERT_GE(tgt.size(), 3u);
  EXPECT_EQ(tgt[1], "CREATE INBOX.Lab.x");
  EXPECT_EQ(target.folders["INBOX.Lab.x.INBOX"].size(), 1u);
  EXPECT_EQ(target.folders["INBOX.Lab.x.Projects.2024"].size(), 2u);
  ASSERT_EQ(target.folders["INBOX.Lab.x.a/b"].size(), 1u);
  EXPECT_EQ(target.folders["INBOX.Lab.x.a/b"][0].bytes, source.folders["INBOX.a/b"][0].bytes);
  EXPECT_EQ(target.folders["INBOX.Lab.x.a_b"].size(), 1u);

  // Onto a "/" server the slash of a level cannot stay: the two meet, and
  // the later one gets a name of its own.
  MemoryMailbox plain;
  ASSERT_TRUE(run_migration_loop(MigrationStores{memory_source(source), memory_target(plain), {}}, request,
                                 run_control, progress)
                  .ok());
  EXPECT_EQ(plain.folders["Lab/x/Projects/2024"].size(), 2u);
  EXPECT_EQ(plain.folders["Lab/x/INBOX"].size(), 1u);
  ASSERT_EQ(plain.folders["Lab/x/a_b"].size(), 1u);
  ASSERT_EQ(plain.folders["Lab/x/a_b (1)"].size(), 1u);
  EXPECT_EQ(plain.folders["Lab/x/a_b"][0].bytes, source.folders["INBOX.a/b"][0].bytes);
  EXPECT_EQ(plain.folders["Lab/x/a_b (1)"][0].bytes, source.folders["INBOX.a_b"][0].bytes);

  // Without the tree every message goes into the label's folder.
  MemoryMailbox merged;
  merged.personal_prefix = "INBOX.";
  merged.delimiter = '.';
  request.filters.maintain_folder_tree = false;
  ASSERT_TRUE(run_migration_loop(MigrationStores{memory_source(source), memory_target(merged), {}}, request,
                                 run_control, progress)
                  .ok());
  EXPECT_EQ(merged.folders["INBOX.Lab.x"].size(), 5u);
}

TEST_F(LoopFixture, NothingToCopyLeavesTheTargetAlone) {
  source.folders["INBOX"];
  request.folders = {"INBOX"};
  request.target_label = "Backup";
  ASSERT_TRUE(run().ok());
  // The target is signed in to while the source is counted; with nothing to
  // copy nothing is made or stored there, and the session is logged out.
  for (const std::string& line : target.log) {
    EXPECT_EQ(line.find("CREATE"), std::string::npos) << line;
    EXPECT_EQ(line.find("SELECT"), std::string::npos) << line;
    EXPECT_EQ(line.find("APPEND"), std::string::npos) << line;
  }
  ASSERT_FALSE(target.log.empty());
  EXPECT_EQ(target.log.back(), "target: LOGOUT");
  EXPECT_TRUE(calls.empty());
}

TEST_F(LoopFixture, EmptyFolderListSkipsNoselectAndToleratesProviderFolders) {
  fill("INBOX", 2, "in");
  source.folders["Contacts"];
  source.unselectable = {"Contacts"};
  source.listing = {{"[Gmail]", {"\\Noselect", "\\HasChildren"}}, {"INBOX", {}}, {"Contacts", {}}};
  request.target_label = "Backup";
  request.filters.maintain_folder_tree = true;
  ASSERT_TRUE(run().ok());
  auto src = lines(source, "source");
  EXPECT_EQ(std::count(src.begin(), src.end(), "EXAMINE [Gmail]"), 0);
  EXPECT_EQ(target.folders["Backup/INBOX"].size(), 2u);

  source.unselectable = {"Archive"};
  source.folders["Archive"];
  source.listing = {{"INBOX", {}}, {"Archive", {}}};
  auto failed = run();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Could not open folder Archive: No Response: Mailbox doesn't exist: Archive");
  EXPECT_EQ(failed.failure().kind, ErrorKind::Folder);
}

// A chosen folder that cannot be opened: a bare level of the tree (a ticked
// parent) is passed over, anything else ends the run naming the folder.
TEST_F(LoopFixture, ChosenBareLevelsArePassedOverAndOtherFoldersNamed) {
  fill("INBOX", 1, "in");
  fill("Archive/2023", 2, "old");
  source.folders["Archive"];
  source.folders["Gone"];
  source.unselectable = {"Archive", "Gone", "Missing"};
  source.listing = {{"INBOX", {}},
                    {"Archive", {"\\Noselect", "\\HasChildren"}},
                    {"Archive/2023", {}},
                    {"Gone", {"\\NonExistent"}}};
  request.folders = {"INBOX", "Archive", "Archive/2023", "Gone"};
  request.target_label = "Backup";
  request.filters.maintain_folder_tree = true;
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(target.folders["Backup/INBOX"].size(), 1u);
  EXPECT_EQ(target.folders["Backup/Archive/2023"].size(), 2u);
  EXPECT_FALSE(target.folders.count("Backup/Archive"));
  // The list is asked once, for the marks of all the chosen folders.
  auto src = lines(source, "source");
  EXPECT_EQ(std::count(src.begin(), src.end(), "LIST"), 1);

  request.folders = {"INBOX", "Missing"};
  auto failed = run();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Could not open folder Missing: No Response: Mailbox doesn't exist: Missing");
}

TEST_F(LoopFixture, AppendFailureEndsTheRunWithTheFixedText) {
  fill("INBOX", 4, "in");
  target.fail_append = "No Response: [OVERQUOTA] Quota exceeded (mailbox for user is full)";
  target.append_limit = 2;
  request.folders = {"INBOX"};
  request.target_label = "Backup";
  auto status = run();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(),
            "Failed to append message to target: No Response: [OVERQUOTA] Quota exceeded (mailbox for user is full)");
  EXPECT_EQ(status.failure().kind, ErrorKind::Message) << "a refusal that names nothing else is the message's";
  EXPECT_EQ(target.folders["Backup"].size(), 2u);
  EXPECT_EQ(calls.size(), 2u);
}

// A refusal or a source failure in the middle of a folder: every APPEND
// already in flight finishes and each one the target took is reported, so
// the target holds exactly what the progress says; nothing is sent after.
TEST_F(LoopFixture, FailureMidFolderReportsEveryAppendInFlight) {
  struct Case {
    const char* name;
    std::size_t refused_append;  // 0: none
    std::size_t failing_fetch;   // 0: none (message number from 1)
    std::size_t held, sent;
    std::string error;
  };
  const std::string quota = "No Response: [OVERQUOTA] Quota exceeded";
  const std::vector<Case> cases = {
      // 16 in flight: the third answer comes after the 18th APPEND went out.
      {"third APPEND refused", 3, 0, 17, 18, "Failed to append message to target: " + quota},
      {"first APPEND refused", 1, 0, 15, 16, "Failed to append message to target: " + quota},
      {"source fails at the tenth", 0, 10, 9, 9, "No Response: [SERVERBUG] Internal error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryMailbox src, dst;
    calls.clear();
    for (int i = 0; i < 40; ++i)
      src.add("INBOX", StoredMessage{0, simple_message("<m" + std::to_string(i) + "@x>", "m"), {}, ""});
    if (c.failing_fetch) src.folders["INBOX"][c.failing_fetch - 1].fetch_error = c.error;
    if (c.refused_append) {
      dst.fail_append = quota;
      dst.refused_appends = {c.refused_append};
    }
    request.folders = {"INBOX"};
    request.target_label = "Backup";
    auto status = run_migration_loop(MigrationStores{memory_source(src), memory_target(dst), {}},
                                     request, run_control, progress);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(dst.appends_seen, c.sent);
    EXPECT_EQ(dst.folders["Backup"].size(), c.held);
    ASSERT_EQ(calls.size(), c.held);
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].current, i + 1);
  }
}

TEST_F(LoopFixture, UnfetchableBodyIsSkippedAndKeepsTheFolderUnrecorded) {
  char tmpl[] = "/tmp/migloopXXXXXX";
  std::filesystem::path history = mkdtemp(tmpl);
  fill("INBOX", 3, "in");
  fill("Sent", 2, "sent");
  source.folders["INBOX"][1].body_available = false;
  request.folders = {"INBOX", "Sent"};
  request.target_label = "Backup";
  request.history_folder = history;
  request.filters.source_user = "a";
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(target.folders["Backup"].size(), 4u);
  EXPECT_EQ(calls.back().current, 4u);
  EXPECT_EQ(calls.back().total, 5u);
  EXPECT_FALSE(runs::lookup_folder_sync(history, {"a", "", ""}, "INBOX").has_value());
  EXPECT_TRUE(runs::lookup_folder_sync(history, {"a", "", ""}, "Sent").has_value());
  std::filesystem::remove_all(history);
}

TEST_F(LoopFixture, LineBreakInLabelOrFolderIsRefusedBeforeSending) {
  fill("INBOX", 1, "in");
  request.folders = {"INBOX"};
  request.target_label = "Back\r\nup";
  auto status = run();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Invalid folder name: CR, LF and NUL cannot be sent");
  EXPECT_TRUE(source.log.empty());
  EXPECT_TRUE(target.log.empty());

  request.target_label = "Backup";
  request.folders = {std::string("IN\0BOX", 6)};
  EXPECT_FALSE(run().ok());
  EXPECT_TRUE(target.log.empty());
}

TEST_F(LoopFixture, PauseHoldsTheAppendsAndStopWhilePausedEndsTheRun) {
  fill("INBOX", 60, "in");
  request.folders = {"INBOX"};
  request.target_label = "Backup";
  std::atomic<std::uint32_t> pause_at{3};
  std::atomic<std::size_t> reported{0};
  progress = [&](std::uint32_t c, std::uint32_t t, const std::string& f) {
    calls.push_back({c, t, f});
    reported = calls.size();
    if (c == pause_at) run_control.pause();
  };
  Status result;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    result = run();
    done = true;
  });
  // Waits until the run has reached the pause and stays there.
  auto settled = [&] {
    while (reported < pause_at) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::size_t seen = SIZE_MAX;
    while (reported != seen) {
      seen = reported;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return seen;
  };
  // Paused: everything sent has been reported, and nothing more is sent.
  std::size_t first = settled();
  EXPECT_GE(first, 3u);
  EXPECT_EQ(target.append_count(), first);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(target.append_count(), first);
  EXPECT_FALSE(done.load());

  pause_at = 30;
  run_control.resume();
  std::size_t second = settled();
  EXPECT_GE(second, 30u);
  EXPECT_LT(second, 60u);
  EXPECT_EQ(target.append_count(), second);
  run_control.stop();  // while paused
  runner.join();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(target.append_count(), second);
  EXPECT_EQ(calls.size(), second);
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].current, i + 1);
  EXPECT_NE(lines(source, "source").back(), "LOGOUT");
  EXPECT_NE(lines(target, "target").back(), "LOGOUT");
}

}  // namespace
}  // namespace corvane::migration
