// The IMAP client's session operations against the private Dovecot: what the
// browsing commands, migrations and exports send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dovecot_server.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"

namespace corvane::imap {
namespace {

using testing::DovecotServer;

// Takes one signed-in session through folder creation, appends, searches, fetches, listing and
// logout against a real server. The helper opens a plain TCP connection, hands the stream over to
// the client and logs in. The steps of the test build on each other: the two messages appended to
// a new folder get UIDs 1 and 2, and the later searches, fetches and counts rest on those numbers
// and on the flags given at the append.
std::unique_ptr<ImapClient> signed_in(const testing::DovecotUser& user) {
  auto& d = DovecotServer::instance();
  auto addr = net::resolve_first("127.0.0.1", d.plain_port());
  auto fd = net::connect_tcp(*addr, "127.0.0.1", d.plain_port(), {});
  EXPECT_TRUE(fd.ok()) << fd.error();
  auto client = std::make_unique<ImapClient>(
      std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd))));
  auto s = client->login(user.name, user.password);
  EXPECT_TRUE(s.ok()) << s.error();
  return client;
}

TEST(ImapClientDovecot, AppendThenReadBackEverythingAMigrationNeeds) {
  auto& d = DovecotServer::instance();
  auto user = d.add_user("mig");
  auto c = signed_in(user);
  auto made = c->create("Archive/2024");
  ASSERT_TRUE(made.ok()) << made.error();
  auto again = c->create("Archive/2024");
  ASSERT_FALSE(again.ok());
  // rfind from position 0 can match only at the start, so this asks for the prefix that marks a NO
  // answer from the server.
  EXPECT_EQ(again.error().rfind("No Response: ", 0), 0u) << again.error();

  const std::string plain = testing::make_test_message("First", "A <a@example.com>", "one\r\n");
  const std::string mixed =
      "From: b@example.com\r\nSubject: Second =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
      "--b1\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\nContent-Disposition: attachment; "
      "filename=\"r.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b1--\r\n";
  // This message is stored as read and with a date of its own; the next gets neither flags nor a
  // date. That is why UNSEEN finds only UID 2 below.
  ASSERT_TRUE(c->append("Archive/2024", plain, {"\\Seen", "\\Flagged"}, std::string("02-Mar-2023 08:09:10 +0100")).ok());
  ASSERT_TRUE(c->append("Archive/2024", mixed, {}, std::nullopt).ok());
  EXPECT_TRUE(c->has_capability("LITERAL+"));

  auto info = c->examine("Archive/2024");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->exists, 2u);
  EXPECT_TRUE(info->read_only);
  EXPECT_TRUE(info->uid_validity);
  // Opens the folder again for writing. The later check that a fetch leaves mail unread depends on
  // it, since a read-only folder would keep its flags in any case.
  auto sel = c->select("Archive/2024");
  ASSERT_TRUE(sel.ok());
  EXPECT_FALSE(sel->read_only);
  EXPECT_EQ(sel->uid_next, 3u);

  auto all = c->uid_search("ALL");
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(*all, (std::vector<std::uint32_t>{1, 2}));
  auto unseen = c->uid_search("UNSEEN");
  EXPECT_EQ(*unseen, (std::vector<std::uint32_t>{2}));
  auto since = c->uid_search("SINCE 1-Jan-2030");
  EXPECT_TRUE(since->empty());
  // String values, 7-bit and 8-bit (a literal under CHARSET UTF-8), as the
  // server matches them.
  struct Search {
    // "Grüße" stands in the second subject only in encoded form, so the server has to decode it to
    // find UID 2. "Größe" differs in one letter and must find nothing, as a successful empty
    // answer.
    const char* key;
    std::string value;
    std::vector<std::uint32_t> uids;
  } searches[] = {{"SUBJECT", "First", {1}}, {"FROM", "b@example", {2}}, {"SUBJECT", "Grüße", {2}},
                  {"SUBJECT", "Größe", {}}};
  for (const auto& s : searches) {
    // IMAP joins search keys with AND, so ALL followed by a key and its value narrows to that key.
    SearchCriteria criteria("ALL");
    criteria.add_keys(s.key).add_value(s.value);
    auto found = c->uid_search(criteria);
    ASSERT_TRUE(found.ok()) << s.value << ": " << found.error();
    EXPECT_EQ(*found, s.uids) << s.value;
  }

  auto recs = c->uid_fetch("1:2", "(UID FLAGS INTERNALDATE RFC822.SIZE BODYSTRUCTURE BODY.PEEK[])");
  ASSERT_TRUE(recs.ok()) << recs.error();
  ASSERT_EQ(recs->size(), 2u);
  const auto& first = (*recs)[0];
  EXPECT_EQ(first.uid, 1u);
  EXPECT_EQ(first.message, plain);
  EXPECT_EQ(first.size, plain.size());
  EXPECT_EQ(first.internal_date, "02-Mar-2023 07:09:10 +0000");  // the same moment, as Dovecot writes it
  // A superset, because the server may add flags such as \Recent.
  EXPECT_THAT(*first.flags, ::testing::IsSupersetOf({"\\Seen", "\\Flagged"}));
  const auto& second = (*recs)[1];
  ASSERT_TRUE(second.body_structure);
  ASSERT_EQ(second.body_structure->parts.size(), 2u);
  EXPECT_EQ(second.body_structure->parts[1].disposition_param("filename"), "r.pdf");
  EXPECT_EQ(second.message, mixed);
  // BODY.PEEK[] leaves the message unread.
  EXPECT_EQ(*c->uid_search("UNSEEN"), (std::vector<std::uint32_t>{2}));

  // These are sequence numbers, not UIDs; they agree here because nothing was removed from the
  // folder.
  auto headers = c->fetch("1:2", "(UID RFC822.HEADER RFC822.SIZE)");
  ASSERT_TRUE(headers.ok());
  EXPECT_EQ(headers->at(1).header->rfind("From: b@example.com\r\n", 0), 0u);

  auto lst = c->list("", "*");
  ASSERT_TRUE(lst.ok());
  bool found = false;
  for (const auto& e : *lst)
    if (e.name == "Archive/2024") found = e.delimiter == "/";
  EXPECT_TRUE(found);
  auto st = c->status("Archive/2024", "(MESSAGES UIDNEXT)");
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(st->items["MESSAGES"], 2u);
  // A failed SELECT leaves no folder open in IMAP, so steps that need one have to come before
  // this.
  EXPECT_EQ(c->select("Missing").error().rfind("No Response: ", 0), 0u);

  auto out = c->logout();
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, LogoutOutcome::Ok);
}

}  // namespace
}  // namespace corvane::imap
