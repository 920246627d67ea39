// The roles a LIST answer gives folders, as the folder list and the runs read them.
#include <gtest/gtest.h>

#include "platform/imap/special_use.h"

namespace corvane::imap {
namespace {

TEST(FolderRoles, SpecialUseAndXlistNamesInOneSpelling) {
  struct Case {
    std::vector<std::string> listed;
    std::vector<std::string> roles;
  };
  const Case cases[] = {
      {{"\\HasNoChildren", "\\All"}, {"\\All"}},
      // Gmail's XLIST names, and letter case as some servers send it.
      {{"\\AllMail"}, {"\\All"}},
      {{"\\Starred", "\\Spam"}, {"\\Flagged", "\\Junk"}},
      {{"\\TRASH", "\\drafts", "\\sent"}, {"\\Trash", "\\Drafts", "\\Sent"}},
      {{"\\Important", "\\HasNoChildren"}, {"\\Important"}},
      {{"\\HasChildren", "\\NonExistent"}, {"\\Noselect"}},
      // One role once, however many of its names stand in the answer.
      {{"\\Noselect", "\\NonExistent", "\\All", "\\AllMail"}, {"\\Noselect", "\\All"}},
      // XLIST's \Inbox, LIST-EXTENDED's child marks and keywords say nothing of the folder's use.
      {{"\\Inbox", "\\HasChildren", "\\Subscribed", "\\Marked", "All", "\\Allx"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_roles(c.listed), c.roles) << ::testing::PrintToString(c.listed);
  }
  EXPECT_TRUE(has_role(folder_roles({"\\AllMail"}), "\\All"));
  EXPECT_FALSE(has_role(folder_roles({"\\Important"}), "\\All"));
}

}  // namespace
}  // namespace corvane::imap
