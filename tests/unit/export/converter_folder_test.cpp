// The folder text the converter builds its paths from: a Courier account's
// folders give the same tree as a Dovecot account's.
#include <gtest/gtest.h>

#include "imap_service/export/converter_folder.h"

namespace corvane::exporting {
namespace {

TEST(ConverterFolder, LevelsAtTheServersDelimiterBelowThePrefix) {
  const session::FolderLayout courier{"INBOX.", '.'};
  const session::FolderLayout dovecot{"", '/'};
  struct Case {
    std::string folder;
    session::FolderLayout layout;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"INBOX.Projects.2024", courier, "Projects/2024"},
      {"INBOX.Projects", courier, "Projects"},
      {"INBOX", courier, "INBOX"},
      {"INBOX.a/b", courier, "a_b"},
      {"virtual_calendar", courier, "virtual_calendar"},
      {"Projects/2024", dovecot, "Projects/2024"},
      {"a//b/", dovecot, "a//b/"},
      {"Projects.2024", session::FolderLayout{"", '.'}, "Projects/2024"},
      {"a/b", session::FolderLayout{"", std::nullopt}, "a_b"},
  };
  for (const Case& c : cases) EXPECT_EQ(converter_folder(c.folder, c.layout), c.expected) << c.folder;
}

}  // namespace
}  // namespace corvane::exporting
