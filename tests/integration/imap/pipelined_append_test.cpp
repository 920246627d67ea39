// Pipelined commands against the private Dovecot: several APPENDs in flight,
// completions read in order, a refused one among them reported on its own;
// the EXAMINE and UID SEARCH of several folders in flight together.
#include <gtest/gtest.h>

#include "dovecot_server.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"

namespace corvane::imap {
namespace {

using testing::DovecotServer;

// A new user of the private Dovecot, signed in over plain IMAP.
std::unique_ptr<ImapClient> signed_in(const std::string& name) {
  auto& d = DovecotServer::instance();
  auto user = d.add_user(name);
  auto addr = net::resolve_first("127.0.0.1", d.plain_port());
  auto fd = net::connect_tcp(*addr, "127.0.0.1", d.plain_port(), {});
  if (!fd.ok()) return nullptr;
  auto c = std::make_unique<ImapClient>(
      std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd))));
  if (!c->login(user.name, user.password).ok()) return nullptr;
  return c;
}

TEST(ImapClientPipelining, AppendsInFlightCompleteInOrder) {
  auto client = signed_in("pipe");
  ASSERT_TRUE(client);
  ImapClient& c = *client;
  ASSERT_TRUE(c.create("Box").ok());

  std::vector<std::string> tags;
  for (int i = 0; i < 6; ++i) {
    const std::string box = i == 3 ? "Missing" : "Box";
    auto tag = c.send_append(box, testing::make_test_message("m" + std::to_string(i)), {"\\Seen"},
                             std::string("01-Jan-2024 10:00:00 +0000"));
    ASSERT_TRUE(tag.ok()) << tag.error();
    tags.push_back(*tag);
  }
  // A command run meanwhile keeps the completions that arrive before its own.
  auto info = c.status("Box", "(MESSAGES)");
  ASSERT_TRUE(info.ok()) << info.error();
  for (int i = 0; i < 6; ++i) {
    auto s = c.await_completion(tags[i]);
    if (i == 3) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().rfind("No Response: ", 0), 0u) << s.error();
    } else {
      EXPECT_TRUE(s.ok()) << i << ": " << s.error();
    }
  }
  EXPECT_FALSE(c.await_completion(tags[0]).ok());  // each completion is read once
  auto n = c.status("Box", "(MESSAGES)");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n->items.at("MESSAGES"), 5u);
}

TEST(ImapClientPipelining, FoldersSurveyedTogetherAnswerAsOneByOne) {
  auto client = signed_in("survey");
  ASSERT_TRUE(client);
  ImapClient& c = *client;
  ASSERT_TRUE(c.create("Box").ok());
  for (const char* subject : {"one", "Grüße", "three"})
    ASSERT_TRUE(c.append("Box", testing::make_test_message(subject), {}, std::nullopt).ok());
  ASSERT_TRUE(c.append("INBOX", testing::make_test_message("in"), {}, std::nullopt).ok());

  SearchCriteria greeting("SUBJECT");
  greeting.add_value("Grüße");
  // More folders than the survey keeps in flight, one missing among them.
  std::vector<FolderSearch> folders;
  for (std::size_t i = 0; i < ImapClient::kSurveyInFlight; ++i) {
    folders.push_back({"Box", i % 2 ? greeting : SearchCriteria("ALL")});
    folders.push_back({i == 5 ? "Missing" : "INBOX", "ALL"});
  }
  auto outcomes = c.examine_and_search(folders);
  ASSERT_EQ(outcomes.size(), folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(i);
    if (folders[i].folder == "Missing") {
      ASSERT_FALSE(outcomes[i].opened.ok());
      EXPECT_EQ(outcomes[i].opened.error().rfind("No Response: ", 0), 0u);
      continue;
    }
    ASSERT_TRUE(outcomes[i].opened.ok()) << outcomes[i].opened.error();
    ASSERT_TRUE(outcomes[i].uids.ok()) << outcomes[i].uids.error();
    const auto expected = folders[i].folder == "INBOX"              ? std::vector<std::uint32_t>{1}
                          : folders[i].criteria == SearchCriteria("ALL") ? std::vector<std::uint32_t>{1, 2, 3}
                                                                          : std::vector<std::uint32_t>{2};
    EXPECT_EQ(*outcomes[i].uids, expected);
  }
  // The session goes on as before.
  auto n = c.status("Box", "(MESSAGES)");
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(n->items.at("MESSAGES"), 3u);
}

}  // namespace
}  // namespace corvane::imap
