// The migration's mail session over the IMAP client, against the private
// Dovecot: what the source is asked (read-only, peeked) and what the target
// is given (flags and internal date).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "dovecot_mailbox.h"
#include "imap_service/migration/imap_mail_session.h"
#include "imap_service/migration/migration_loop.h"
#include "platform/imap/client.h"

namespace corvane::migration {
namespace {

using corvane::testing::DovecotServer;
using corvane::testing::DovecotUser;
using corvane::testing::sign_in;

std::vector<std::string> flags_of(imap::ImapSession& s, const std::string& folder, std::uint32_t uid) {
  EXPECT_TRUE(s.examine(folder).ok());
  auto r = s.uid_fetch(std::to_string(uid), "(FLAGS)");
  EXPECT_TRUE(r.ok());
  for (auto& rec : *r)
    if (rec.uid == uid && rec.flags) return *rec.flags;
  return {};
}

TEST(ImapMailSession, PeeksAtTheSourceAndCopiesFlagsAndDate) {
  auto& d = DovecotServer::instance();
  auto users = d.add_users({"msrc", "mdst"});
  const DovecotUser &src = users[0], &dst = users[1];
  const std::string first = testing::make_test_message("one");
  const std::string second = testing::make_test_message("two");
  d.seed(src, "INBOX",
         {{first, "", "02-Mar-2023 08:09:10 +0100"}, {second, "\\Flagged $Work", "03-Mar-2023 00:00:01 +0000"}});

  auto source = make_imap_mail_session(sign_in(src));
  ASSERT_TRUE(source->examine("INBOX").ok());
  auto uids = source->uid_search("ALL");
  ASSERT_TRUE(uids.ok());
  ASSERT_EQ(uids->size(), 2u);
  std::vector<std::uint32_t> all = *uids;
  auto m1 = source->fetch_message(all[0], std::span<const std::uint32_t>(all).subspan(1));
  auto m2 = source->fetch_message(all[1], {});
  ASSERT_TRUE(m1.ok() && m2.ok());
  ASSERT_TRUE(*m1 && *m2);
  EXPECT_EQ((*m1)->bytes, first);
  // Dovecot keeps the instant and answers it in UTC.
  EXPECT_EQ((*m1)->internal_date, "02-Mar-2023 07:09:10 +0000");
  EXPECT_EQ((*m2)->bytes, second);
  EXPECT_EQ(flags_for_copy((*m2)->flags), (std::vector<std::string>{"\\Flagged", "$Work"}));

  auto missing = source->fetch_message(all[1] + 100, {});
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  // Fetched ahead in one batch: a UID the server no longer has is "no body".
  const std::vector<std::uint32_t> order = {all[0], all[1] + 50, all[1]};
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto m = source->fetch_message(order[i], std::span<const std::uint32_t>(order).subspan(i + 1));
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->has_value(), i != 1) << i;
    if (i == 2) EXPECT_EQ((*m)->bytes, second);
  }
  auto screening = source->fetch_screening(all[0]);
  ASSERT_TRUE(screening.ok() && screening->has_value());
  EXPECT_EQ((*screening)->header_section->substr(0, 6), "From: ");
  EXPECT_EQ(*(*screening)->body_structure_text, "(text plain charset utf-8 7bit)");
  ASSERT_TRUE(source->logout().ok());

  // Nothing became seen in the source.
  auto check = sign_in(src);
  auto after = flags_of(*check, "INBOX", all[0]);
  EXPECT_EQ(std::count(after.begin(), after.end(), "\\Seen"), 0);

  auto target = make_imap_mail_session(sign_in(dst));
  ASSERT_TRUE(target->create_folder("Backup").ok());
  ASSERT_TRUE(target->append("Backup", (*m2)->bytes, flags_for_copy((*m2)->flags), (*m2)->internal_date).ok());
  auto readback = sign_in(dst);
  EXPECT_EQ(flags_for_copy(flags_of(*readback, "Backup", 1)), (std::vector<std::string>{"\\Flagged", "$Work"}));
  auto rec = readback->uid_fetch("1", "(INTERNALDATE BODY.PEEK[])");
  ASSERT_TRUE(rec.ok() && !rec->empty());
  EXPECT_EQ(*(*rec)[0].internal_date, "03-Mar-2023 00:00:01 +0000");
  EXPECT_EQ(*(*rec)[0].message, second);
}

TEST(ImapMailSession, ParentsWithoutMailAreMarkedUnselectable) {
  auto& d = DovecotServer::instance();
  DovecotUser u = d.add_user("mlist");
  d.create_mailbox(u, "Projects/2024");
  auto s = make_imap_mail_session(sign_in(u));
  auto listed = s->list_folders();
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::map<std::string, bool> selectable;
  for (auto& e : *listed) selectable[e.name] = e.selectable;
  EXPECT_TRUE(selectable.at("INBOX"));
  EXPECT_TRUE(selectable.at("Projects/2024"));
  ASSERT_TRUE(selectable.count("Projects"));
  EXPECT_FALSE(selectable.at("Projects"));
}

}  // namespace
}  // namespace corvane::migration
