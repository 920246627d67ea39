// Which folders of a run the walk takes, and in which order, by the roles
// the source's LIST gives them.
#include <gtest/gtest.h>

#include "imap_service/runs/folder_order.h"

namespace corvane::runs {
namespace {

// Gmail's LIST, in an order that puts the folders of copies first.
const std::vector<FolderEntry> kListing = {
    {"[Gmail]", {"\\HasChildren", "\\Noselect"}},
    {"[Gmail]/All Mail", {"\\HasNoChildren", "\\All"}},
    {"[Gmail]/Important", {"\\HasNoChildren", "\\Important"}},
    {"[Gmail]/Starred", {"\\HasNoChildren", "\\Flagged"}},
    {"[Gmail]/Trash", {"\\HasNoChildren", "\\Trash"}},
    {"[Gmail]/Spam", {"\\HasNoChildren", "\\Junk"}},
    {"INBOX", {"\\HasNoChildren"}},
    {"Work", {"\\HasNoChildren"}},
};

TEST(FolderOrder, AllMailOnlyAloneAndTheFoldersOfCopiesLastUnderScreening) {
  struct Case {
    std::string what;
    std::vector<std::string> folders;
    bool remove_duplicates;
    std::vector<std::string> walked;
    std::vector<std::string> left_out;
  };
  const Case cases[] = {
      {"All Mail beside INBOX", {"[Gmail]/All Mail", "INBOX"}, false, {"INBOX"}, {"[Gmail]/All Mail"}},
      {"beside a folder of copies only", {"[Gmail]/Starred", "[Gmail]/All Mail"}, false, {"[Gmail]/Starred"},
       {"[Gmail]/All Mail"}},
      // Bare levels, virtual folders, Trash and Junk hold nothing All Mail repeats.
      {"All Mail alone with its bare parent, a virtual folder, Trash and Spam",
       {"[Gmail]", "[Gmail]/All Mail", "virtual_calendar", "[Gmail]/Trash", "[Gmail]/Spam"}, false,
       {"[Gmail]", "[Gmail]/All Mail", "virtual_calendar", "[Gmail]/Trash", "[Gmail]/Spam"}, {}},
      // A folder LIST does not know is taken for one of the user's.
      {"beside a folder not listed", {"[Gmail]/All Mail", "Gone"}, false, {"Gone"}, {"[Gmail]/All Mail"}},
      {"no screening: the run's order stays", {"[Gmail]/Important", "[Gmail]/Starred", "INBOX", "Work"}, false,
       {"[Gmail]/Important", "[Gmail]/Starred", "INBOX", "Work"}, {}},
      {"screening: INBOX, the user's folders, then copies, each in the run's order",
       {"[Gmail]/Starred", "[Gmail]/Important", "Work", "[Gmail]/Trash", "INBOX"}, true,
       {"INBOX", "Work", "[Gmail]/Trash", "[Gmail]/Starred", "[Gmail]/Important"}, {}},
      {"screening: All Mail, taken beside Trash, last", {"[Gmail]/All Mail", "[Gmail]/Trash"}, true,
       {"[Gmail]/Trash", "[Gmail]/All Mail"}, {}},
      {"a folder named twice stays twice", {"Work", "[Gmail]/Important", "inbox", "Work"}, true,
       {"inbox", "Work", "Work", "[Gmail]/Important"}, {}},
  };
  for (const Case& c : cases) {
    const FolderOrder order = order_run_folders(c.folders, kListing, c.remove_duplicates);
    EXPECT_EQ(order.folders, c.walked) << c.what;
    EXPECT_EQ(order.left_out, c.left_out) << c.what;
  }
}

}  // namespace
}  // namespace corvane::runs
