// The one-at-a-time forms of the session's pipelining operations, which a
// session without pipelining (a stand-in) gets: each command runs whole when
// it is sent and its answers are read later by the tag it answered.
#include <gtest/gtest.h>

#include "platform/imap/session.h"

namespace corvane::imap {
namespace {

// Answers UID FETCH with one record per UID of a comma list, and APPEND
// by the mailbox name; records what it ran.
class PlainSession : public ImapSession {
 public:
  std::vector<std::string> ran;

  Result<std::vector<ListEntry>> list(std::string_view, std::string_view) override { return make_error("unused"); }
  Result<MailboxStatus> status(std::string_view, std::string_view) override { return make_error("unused"); }
  Result<MailboxInfo> select(std::string_view) override { return make_error("unused"); }
  Result<MailboxInfo> examine(std::string_view) override { return make_error("unused"); }
  Result<std::vector<std::uint32_t>> uid_search(const SearchCriteria&) override { return make_error("unused"); }
  Result<std::vector<FetchRecord>> fetch(std::string_view, std::string_view) override { return make_error("unused"); }
  Result<std::vector<FetchRecord>> uid_fetch(std::string_view set, std::string_view items) override {
    ran.push_back("UID FETCH " + std::string(set) + " " + std::string(items));
    if (set == "66") return make_error("No Response: gone");
    std::vector<FetchRecord> records;
    for (std::size_t at = 0; at < set.size();) {
      const std::size_t end = std::min(set.find(',', at), set.size());
      FetchRecord r;
      r.uid = static_cast<std::uint32_t>(std::stoul(std::string(set.substr(at, end - at))));
      r.message = "body " + std::to_string(*r.uid);
      records.push_back(std::move(r));
      at = end + 1;
    }
    return records;
  }
  Status create(std::string_view) override { return make_error("unused"); }
  Status append(std::string_view mailbox, std::string_view message, const std::vector<std::string>&,
                const std::optional<std::string>&) override {
    ran.push_back("APPEND " + std::string(mailbox) + " " + std::string(message));
    if (mailbox == "Full") return make_error("No Response: over quota");
    return {};
  }
  Result<LogoutOutcome> logout() override { return LogoutOutcome::Ok; }
};

TEST(SessionForms, AppendsRunWhenSentAndAnswerByTagInAnyOrder) {
  PlainSession s;
  auto first = s.send_append("INBOX", "one", {}, std::nullopt);
  auto refused = s.send_append("Full", "two", {}, std::nullopt);
  ASSERT_TRUE(first.ok() && refused.ok());
  EXPECT_NE(*first, *refused);
  EXPECT_EQ(s.ran, (std::vector<std::string>{"APPEND INBOX one", "APPEND Full two"}));
  auto refusal = s.await_completion(*refused);
  ASSERT_FALSE(refusal.ok());
  EXPECT_EQ(refusal.error(), "No Response: over quota");
  EXPECT_TRUE(s.await_completion(*first).ok());
  // Each completion is read once.
  EXPECT_FALSE(s.await_completion(*first).ok());
  EXPECT_FALSE(s.await_completion("A1").ok());
}

TEST(SessionForms, FetchAnswersItsRecordsThenItsCompletion) {
  PlainSession s;
  auto tag = s.send_uid_fetch("3,5", "(BODY.PEEK[])");
  auto failing = s.send_uid_fetch("66", "(BODY.PEEK[])");
  ASSERT_TRUE(tag.ok() && failing.ok());
  for (std::uint32_t uid : {3u, 5u}) {
    auto got = s.next_fetched(*tag);
    ASSERT_TRUE(got.ok());
    ASSERT_FALSE(got->done);
    ASSERT_TRUE(got->record);
    EXPECT_EQ(got->record->uid, uid);
    EXPECT_EQ(got->record->message, "body " + std::to_string(uid));
  }
  auto done = s.next_fetched(*tag);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done->done);
  EXPECT_TRUE(done->status.ok());
  EXPECT_FALSE(s.next_fetched(*tag).ok());

  // A command that fails is answered as its completion, not as a lost session.
  auto refused = s.next_fetched(*failing);
  ASSERT_TRUE(refused.ok());
  EXPECT_TRUE(refused->done);
  ASSERT_FALSE(refused->status.ok());
  EXPECT_EQ(refused->status.error(), "No Response: gone");
}

TEST(SessionForms, NoGroupsNoCapabilitiesAlwaysConnected) {
  PlainSession s;
  auto grouped = s.supports("MULTIAPPEND");
  ASSERT_TRUE(grouped.ok());
  EXPECT_FALSE(*grouped);
  EXPECT_FALSE(s.has_capability("MULTIAPPEND"));
  EXPECT_FALSE(s.begin_append_group("INBOX").ok());
  EXPECT_FALSE(s.add_to_append_group("m", {}, std::nullopt).ok());
  EXPECT_FALSE(s.end_append_group().ok());
  EXPECT_TRUE(s.connected());
  s.interrupt();
  EXPECT_TRUE(s.ran.empty());
}

}  // namespace
}  // namespace corvane::imap
