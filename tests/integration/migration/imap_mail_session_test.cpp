// The migration's source and target over the IMAP client, against the
// private Dovecot: what the source is asked (read-only, peeked) and what the
// target is given (flags and internal date).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "dovecot_mailbox.h"
#include "imap_service/migration/imap_target_store.h"
#include "imap_service/migration/migration_loop.h"
#include "imap_service/runs/imap_message_source.h"
#include "platform/imap/client.h"

namespace corvane::migration {
namespace {

using corvane::testing::DovecotServer;
using corvane::testing::DovecotUser;
using corvane::testing::sign_in;

// EXAMINE opens the folder read-only, so looking at the flags cannot change them. The UID is
// checked again because a server may send FETCH data for other messages too. An empty result means
// either no flags or no matching record.
std::vector<std::string> flags_of(imap::ImapSession& s, const std::string& folder, std::uint32_t uid) {
  EXPECT_TRUE(s.examine(folder).ok());
  auto r = s.uid_fetch(std::to_string(uid), "(FLAGS)");
  EXPECT_TRUE(r.ok());
  for (auto& rec : *r)
    if (rec.uid == uid && rec.flags) return *rec.flags;
  return {};
}

using Handed = std::vector<std::pair<std::uint32_t, std::optional<runs::SourceMessage>>>;

// The messages of `uids` as the source hands them on.
Handed fetch(runs::MessageSource& source, const std::vector<std::uint32_t>& uids) {
  Handed handed;
  Status s = source.fetch_messages(uids, {kMessageItems, 0},
                                   [&](std::uint32_t uid, std::optional<runs::SourceMessage> m) {
                                     // A UID without a message is kept as a pair with an empty
                                     // second, so callers can tell "answered with nothing" from
                                     // "never answered".
                                     handed.emplace_back(uid, std::move(m));
                                     return Status{};
                                   });
  EXPECT_TRUE(s.ok()) << (s ? "" : s.error());
  return handed;
}

TEST(ImapMailSession, PeeksAtTheSourceAndCopiesFlagsAndDate) {
  auto& d = DovecotServer::instance();
  auto users = d.add_users({"msrc", "mdst"});
  const DovecotUser &src = users[0], &dst = users[1];
  const std::string first = testing::make_test_message("one");
  const std::string second = testing::make_test_message("two");
  // The two dates test different things: 08:09:10 +0100 must come back as 07:09:10 +0000, while
  // the second is already in UTC and must survive the copy to the target unchanged.
  d.seed(src, "INBOX",
         {{first, "", "02-Mar-2023 08:09:10 +0100"}, {second, "\\Flagged $Work", "03-Mar-2023 00:00:01 +0000"}});

  auto source = runs::make_imap_message_source(sign_in(src));
  ASSERT_TRUE(source->examine("INBOX").ok());
  auto uids = source->uid_search("ALL");
  ASSERT_TRUE(uids.ok());
  ASSERT_EQ(uids->size(), 2u);
  std::vector<std::uint32_t> all = *uids;
  Handed both = fetch(*source, all);
  ASSERT_EQ(both.size(), 2u);
  ASSERT_TRUE(both[0].second && both[1].second);
  // These refer into `both`, which must stay alive: m2 is still read for the append after the
  // source has logged out.
  const runs::SourceMessage &m1 = *both[0].second, &m2 = *both[1].second;
  EXPECT_EQ(m1.bytes, first);
  // Dovecot keeps the instant and answers it in UTC.
  EXPECT_EQ(m1.internal_date, "02-Mar-2023 07:09:10 +0000");
  EXPECT_EQ(m2.bytes, second);
  EXPECT_EQ(flags_for_copy(m2.flags), (std::vector<std::string>{"\\Flagged", "$Work"}));

  // With only two messages, a UID 100 past the second names nothing; for UIDs 1 and 2 this asks
  // for 102. One callback is still expected.
  Handed missing = fetch(*source, {all[1] + 100});
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_FALSE(missing[0].second.has_value());
  // A UID the server no longer has is "no body".
  const std::vector<std::uint32_t> order = {all[0], all[1] + 50, all[1]};
  // The list is deliberately not ascending: UIDs 1 and 2 give 1, 52, 2. The results must follow
  // the order asked for, with the gap in its own place.
  Handed three = fetch(*source, order);
  ASSERT_EQ(three.size(), 3u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(three[i].first, order[i]);
    EXPECT_EQ(three[i].second.has_value(), i != 1) << i;
  }
  EXPECT_EQ(three[2].second->bytes, second);
  auto screening = source->fetch_screening(std::vector<std::uint32_t>{all[0]}, kScreeningItems);
  ASSERT_TRUE(screening.ok() && screening->size() == 1);
  EXPECT_EQ((*screening)[0].answer.header_section->substr(0, 6), "From: ");
  // The expected text has no quotes, nested lists or sizes, unlike a BODYSTRUCTURE answer on the
  // wire.
  EXPECT_EQ(*(*screening)[0].answer.body_structure_text, "(text plain charset utf-8 7bit)");
  ASSERT_TRUE(source->logout().ok());

  // Nothing became seen in the source.
  auto check = sign_in(src);
  // This message was seeded without flags, so \Seen could only come from the fetches above; a
  // plain BODY[] fetch in a read-write folder would set it.
  auto after = flags_of(*check, "INBOX", all[0]);
  EXPECT_EQ(std::count(after.begin(), after.end(), "\\Seen"), 0);

  auto target = make_imap_target_store(sign_in(dst));
  ASSERT_TRUE(target->create_folder("Backup").ok());
  ASSERT_TRUE(target->append("Backup", m2.bytes, flags_for_copy(m2.flags), m2.internal_date).ok());
  auto readback = sign_in(dst);
  // The first message in a newly created folder gets UID 1. This call also leaves Backup selected
  // on `readback`, which the next fetch needs.
  EXPECT_EQ(flags_for_copy(flags_of(*readback, "Backup", 1)), (std::vector<std::string>{"\\Flagged", "$Work"}));
  auto rec = readback->uid_fetch("1", "(INTERNALDATE BODY.PEEK[])");
  ASSERT_TRUE(rec.ok() && !rec->empty());
  EXPECT_EQ(*(*rec)[0].internal_date, "03-Mar-2023 00:00:01 +0000");
  EXPECT_EQ(*(*rec)[0].message, second);
}

TEST(ImapMailSession, ParentsWithoutMailAreMarkedUnselectable) {
  auto& d = DovecotServer::instance();
  DovecotUser u = d.add_user("mlist");
  // Only the child is created, so Projects exists merely as a level in the hierarchy.
  d.create_mailbox(u, "Projects/2024");
  auto s = runs::make_imap_message_source(sign_in(u));
  auto listed = s->list_folders();
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::map<std::string, bool> selectable;
  for (auto& e : *listed) selectable[e.name] = runs::can_be_opened(e);
  EXPECT_TRUE(selectable.at("INBOX"));
  EXPECT_TRUE(selectable.at("Projects/2024"));
  // Checked before at(), which would throw if the parent were not listed at all.
  ASSERT_TRUE(selectable.count("Projects"));
  EXPECT_FALSE(selectable.at("Projects"));
}

}  // namespace
}  // namespace corvane::migration
