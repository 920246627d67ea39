// The Subject, Message-ID, address and Date fields of the MIME fixtures and
// of header blocks with oddities.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../session_browse/fixture.h"
#include "platform/mime/message_id.h"
#include "platform/mime/mime_message.h"

namespace corvane::mime {
namespace {

using testing::mime_fixture;

// An expected From entry. It has no place for group members, so a From that holds a group cannot
// be described with it.
struct Mailbox {
  std::string name, address;
};

// What one fixture must read as. A missing Subject, Message-ID or date is nullopt, while an
// address list with nothing in it is the empty string.
struct FieldsCase {
  const char* fixture;
  std::optional<std::string> subject;
  std::optional<std::string> message_id;  // as header_message_id reads it
  std::string from, to, cc;         // the lists as they read
  std::vector<Mailbox> from_list;   // From as name + address pairs
  std::optional<std::int64_t> date; // the moment; none when unreadable or missing
  // Minutes east of UTC as the Date field wrote them: 1704272400 with 60 is 09:00 UTC, written as
  // 10:00. It is compared only when a date is expected, so the 0 in rows without one checks
  // nothing.
  int offset_minutes;
};

// The address_groups row shows how text and pairs differ: a name holding a comma is quoted in the
// list's text but bare in the pair, and a group reads as its name, a colon, its members and a
// semicolon, even when it has no members.
const FieldsCase kFieldsCases[] = {
    {"alternative", "Alternative", std::nullopt, "Ada <ada@example.com>", "bob@example.com", "",
     {{"Ada", "ada@example.com"}}, 1704186000, 0},
    {"encoded_words", "Gr\u00fc\u00dfe aus K\u00f6ln \u20ac", std::nullopt,
     "J\u00fcrgen M\u00fcller <juergen@example.com>", "", "", {{"J\u00fcrgen M\u00fcller", "juergen@example.com"}},
     1704272400, 60},
    {"no_content_type", "Plain old mail", std::nullopt, "Ada <ada@example.com>", "", "",
     {{"Ada", "ada@example.com"}}, 1704366000, 0},
    {"body_without_blank_line", "No empty line", std::nullopt, "Ada <ada@example.com>", "bob@example.com", "",
     {{"Ada", "ada@example.com"}}, std::nullopt, 0},
    {"address_groups", "Groups", "<groups.1@example.com>", "\"Doe, Jane\" <jane@example.com>",
     "Team: ann@example.com, B\u00e9a Dupr\u00e9 <bea@example.com>;, carl@example.com", "undisclosed-recipients: ;",
     {{"Doe, Jane", "jane@example.com"}}, std::nullopt, 0},
};

// Checks all of a row but its Message-ID, which is read from the raw bytes and not from the parsed
// message. A failed ASSERT here leaves only this helper; the calling test goes on.
void expect_fields(const MimeMessage& m, const FieldsCase& c) {
  EXPECT_EQ(m.subject(), c.subject);
  EXPECT_EQ(m.address_text(AddressField::from), c.from);
  EXPECT_EQ(m.address_text(AddressField::to), c.to);
  EXPECT_EQ(m.address_text(AddressField::cc), c.cc);
  const std::vector<MailAddress> from = m.addresses(AddressField::from);
  // Must stop on a mismatch, since the loop indexes the expected list by the parsed list's size.
  ASSERT_EQ(from.size(), c.from_list.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    EXPECT_EQ(from[i].name, c.from_list[i].name);
    EXPECT_EQ(from[i].address, c.from_list[i].address);
    EXPECT_TRUE(from[i].members.empty());
  }
  const std::optional<MessageDate> date = m.date();
  // Both or neither must hold a date; past this line, a parsed date means that c.date can be
  // dereferenced too.
  ASSERT_EQ(date.has_value(), c.date.has_value());
  if (date) {
    EXPECT_EQ(date->unix_seconds, *c.date);
    EXPECT_EQ(date->offset_minutes, c.offset_minutes);
  }
}

// Both parses are held to the same row, so a field that parse_head reads differently from parse
// fails here.
TEST(MimeMessageFields, FixturesReadTheSameWholeOrByTheirHeadAlone) {
  for (const FieldsCase& c : kFieldsCases) {
    SCOPED_TRACE(c.fixture);
    const std::string raw = mime_fixture(c.fixture);
    EXPECT_EQ(header_message_id(raw), c.message_id);
    auto whole = MimeMessage::parse(raw);
    ASSERT_TRUE(whole);
    expect_fields(*whole, c);
    auto head = MimeMessage::parse_head(raw);
    ASSERT_TRUE(head);
    expect_fields(*head, c);
  }
}

// A group counts as one entry of the list: the comma between its members does not split it, so To
// has two entries, the group and carl, not three.
TEST(MimeMessageFields, GroupsKeepTheirMembersInOrder) {
  auto m = MimeMessage::parse(mime_fixture("address_groups"));
  ASSERT_TRUE(m);
  const std::vector<MailAddress> to = m->addresses(AddressField::to);
  ASSERT_EQ(to.size(), 2u);
  EXPECT_EQ(to[0].name, "Team");
  // A group has a name but no address of its own; its mailboxes are in members.
  EXPECT_EQ(to[0].address, "");
  ASSERT_EQ(to[0].members.size(), 2u);
  EXPECT_EQ(to[0].members[0].name, "");
  EXPECT_EQ(to[0].members[0].address, "ann@example.com");
  EXPECT_EQ(to[0].members[1].name, "B\u00e9a Dupr\u00e9");
  EXPECT_EQ(to[0].members[1].address, "bea@example.com");
  EXPECT_EQ(to[1].name, "");
  EXPECT_EQ(to[1].address, "carl@example.com");

  const std::vector<MailAddress> cc = m->addresses(AddressField::cc);
  // A group without members still makes an entry, unlike a missing field, whose list is empty.
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(cc[0].name, "undisclosed-recipients");
  EXPECT_TRUE(cc[0].members.empty());
}

TEST(MimeMessageFields, MissingFieldsAreNoneOrEmpty) {
  // Text that does not start with a header is no message at all.
  EXPECT_FALSE(MimeMessage::parse_head("no headers at all"));
  // Empty input parses as a message without fields. In the second text the blank line ends the
  // head, so the Subject and From after it are body and must not be found.
  for (const char* raw : {"", "X-Other: 1\r\n\r\nSubject: in the body\r\nFrom: a@b\r\n"}) {
    SCOPED_TRACE(raw);
    auto m = MimeMessage::parse_head(raw);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->subject(), std::nullopt);
    EXPECT_EQ(header_message_id(raw), std::nullopt);
    EXPECT_TRUE(m->addresses(AddressField::from).empty());
    EXPECT_EQ(m->address_text(AddressField::to), "");
    EXPECT_EQ(m->date(), std::nullopt);
  }
}

TEST(MimeMessageFields, DatesInTheirOwnZone) {
  struct DateCase {
    const char* field;
    std::optional<std::int64_t> unix_seconds;
    int offset_minutes;
  };
  // The moment is in UTC and the offset is kept beside it: 23:30 at -0500 is 04:30 UTC the next
  // day, 1704256200 with -300. The zone name EST must give the same pair as the numeric form.
  const DateCase cases[] = {
      {"Tue, 02 Jan 2024 23:30:00 -0500", 1704256200, -300},
      {"2 Jan 2024 23:30:00 +0530", 1704218400, 330},
      {"Tue, 2 Jan 2024 23:30:00 EST", 1704256200, -300},
      {"not a date", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.field);
    auto m = MimeMessage::parse_head(std::string("Date: ") + c.field + "\r\n\r\n");
    ASSERT_TRUE(m);
    const std::optional<MessageDate> date = m->date();
    ASSERT_EQ(date.has_value(), c.unix_seconds.has_value());
    if (!date) continue;
    EXPECT_EQ(date->unix_seconds, *c.unix_seconds);
    EXPECT_EQ(date->offset_minutes, c.offset_minutes);
  }
}

// The lines here end in a bare LF, which both the parser and header_message_id must accept.
TEST(MimeMessageFields, UndeclaredEightBitAndBareAddresses) {
  const std::string raw = "Subject: caf\xe9\nFrom: x@y\nMessage-ID: <a.b@c>\n\nbody";
  auto m = MimeMessage::parse_head(raw);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->subject(), "caf\xc3\xa9");  // read as Latin-1
  EXPECT_EQ(header_message_id(raw), "<a.b@c>");
  EXPECT_EQ(m->address_text(AddressField::from), "x@y");
  const std::vector<MailAddress> from = m->addresses(AddressField::from);
  ASSERT_EQ(from.size(), 1u);
  EXPECT_EQ(from[0].name, "");
  EXPECT_EQ(from[0].address, "x@y");
}

}  // namespace
}  // namespace corvane::mime
