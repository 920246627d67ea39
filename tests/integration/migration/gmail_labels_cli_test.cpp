// A Gmail-like label layout migrated through corvane-cli against the
// private Dovecot: All Mail is not copied beside the folders whose messages
// it repeats, and duplicate screening keeps a message in INBOX or the
// user's label rather than in Important or Starred.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "dovecot_mailbox.h"
#include "gmail_labels.h"
#include "migration_cli.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Layout = std::map<std::string, std::vector<std::string>>;

const char* kLeftOut =
    "Folder [Gmail]/All Mail holds all mail, the messages of the other folders chosen once more; it was left out. "
    "Choose it alone to copy all mail from it.";

std::vector<std::string> subjects(const DovecotUser& user, const std::string& folder) {
  std::vector<std::string> out;
  for (const StoredCopy& copy : read_folder(user, folder)) out.push_back(subject_of(copy.bytes));
  return out;
}

TEST(GmailLabelsMigration, AllMailIsCopiedOnlyAloneAndScreeningKeepsTheUsersFolders) {
  DovecotServer& dovecot = DovecotServer::instance();
  struct Case {
    std::string what;
    std::vector<std::string> folders;
    bool remove_duplicates;
    Layout copied;  // below the label, every folder of the source that gets a message
    bool left_out;
  };
  const Layout every_label = {{"INBOX", {"a", "b", "c"}},     {"Work", {"d", "a"}},
                              {"[Gmail]/Important", {"a", "d"}}, {"[Gmail]/Starred", {"b"}},
                              {"[Gmail]/Sent Mail", {"s"}},     {"[Gmail]/Trash", {"t"}}};
  const Case cases[] = {
      {"every folder LIST answers", {}, false, every_label, true},
      // The order a tree ticks "[Gmail]" and its folders before INBOX in.
      {"the whole tree ticked, [Gmail] first, with duplicate screening",
       {"[Gmail]", "[Gmail]/All Mail", "[Gmail]/Important", "[Gmail]/Starred", "[Gmail]/Sent Mail", "[Gmail]/Trash",
        "INBOX", "Work"},
       true,
       {{"INBOX", {"a", "b", "c"}}, {"Work", {"d"}}, {"[Gmail]/Sent Mail", {"s"}}, {"[Gmail]/Trash", {"t"}}},
       true},
      {"every folder LIST answers, with duplicate screening", {}, true,
       {{"INBOX", {"a", "b", "c"}}, {"Work", {"d"}}, {"[Gmail]/Sent Mail", {"s"}}, {"[Gmail]/Trash", {"t"}}}, true},
      {"All Mail alone", {"[Gmail]/All Mail"}, false, {{"[Gmail]/All Mail", {"a", "b", "c", "d", "e", "s"}}}, false},
      // Trash is not in All Mail: beside it, All Mail is still alone.
      {"All Mail with Trash", {"[Gmail]/All Mail", "[Gmail]/Trash"}, true,
       {{"[Gmail]/All Mail", {"a", "b", "c", "d", "e", "s"}}, {"[Gmail]/Trash", {"t"}}}, false},
  };
  const auto users = dovecot.add_users({"gmail", "dst", "dst", "dst", "dst", "dst"});
  const DovecotUser& source = users[0];
  seed_gmail_labels(dovecot, source);
  const auto port = dovecot.plain_port();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const DovecotUser& target = users[i + 1];
    TempFolder data;
    const json filters = {{"maintainFolderTree", true}, {"removeDuplicates", c.remove_duplicates}};
    const json args =
        migration_args({source.name, source.password, port}, {target.name, target.password, port}, c.folders, "Gmail",
                       filters);
    ChildResult r = run_child({std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir",
                               data.path().string(), "call", "run_migration", args.dump()},
                              std::chrono::seconds(60));
    ASSERT_EQ(r.exit_code, 0) << c.what << "\n" << r.out << r.err;
    for (const auto& [folder, _] : gmail_label_subjects()) {
      const auto expected = c.copied.count(folder) ? c.copied.at(folder) : std::vector<std::string>{};
      EXPECT_EQ(subjects(target, "Gmail/" + folder), expected) << c.what << ": " << folder;
    }
    EXPECT_EQ(r.err.find(kLeftOut) != std::string::npos, c.left_out) << c.what << "\n" << r.err;
    std::size_t copied = 0;
    for (const auto& [folder, messages] : c.copied) copied += messages.size();
    const auto events = progress_events(r.err_lines());
    ASSERT_FALSE(events.empty()) << c.what;
    EXPECT_EQ(events.back().current, copied) << c.what;
  }
}

}  // namespace
}  // namespace corvane::testing
