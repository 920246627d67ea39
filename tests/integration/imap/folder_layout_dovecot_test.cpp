// Folder layouts of the private Dovecot: its plain users and a user set up
// as Courier is (prefix "INBOX.", separator "."), whose parents of made
// folders are \Noselect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dovecot_server.h"
#include "integration/migration/dovecot_mailbox.h"
#include "imap_service/session/folder_layout.h"

namespace corvane::session {
namespace {

using testing::DovecotServer;

TEST(FolderLayoutDovecot, PlainAndPrefixedUsers) {
  auto& d = DovecotServer::instance();
  auto plain = d.add_user("plain");
  auto prefixed = d.add_user_with_inbox_prefix("courierlike");

  auto p = testing::sign_in(plain);
  auto layout = read_folder_layout(*p);
  ASSERT_TRUE(layout.ok()) << layout.error();
  EXPECT_EQ(*layout, (FolderLayout{"", '/'}));

  auto c = testing::sign_in(prefixed);
  layout = read_folder_layout(*c);
  ASSERT_TRUE(layout.ok()) << layout.error();
  EXPECT_EQ(*layout, (FolderLayout{"INBOX.", '.'}));

  // Below the prefix only; a made folder's missing parent is \Noselect.
  EXPECT_FALSE(c->create("Backup").ok());
  ASSERT_TRUE(c->create("INBOX.Archive.2023").ok());
  auto listed = c->list("", "*");
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::map<std::string, std::vector<std::string>> flags;
  for (const auto& e : *listed) flags[e.name] = e.flags;
  ASSERT_TRUE(flags.count("INBOX.Archive")) << ::testing::PrintToString(flags);
  EXPECT_THAT(flags["INBOX.Archive"], ::testing::Contains(::testing::AnyOf("\\Noselect", "\\NonExistent")));
  EXPECT_TRUE(flags.count("INBOX.Archive.2023"));
  EXPECT_FALSE(c->examine("INBOX.Archive").ok());
}

}  // namespace
}  // namespace corvane::session
