// The message walk and the attachment search on the MIME fixtures.
#include <gtest/gtest.h>

#include "fixture.h"
#include "imap_service/session/attachments.h"
#include "imap_service/session/message_details.h"
#include "imap_service/session/message_page.h"

namespace corvane::session {
namespace {

using testing::mime_fixture;
using testing::read_fixture_file;

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TEST(MessageDetails, FixturesGiveTheirExpectedJson) {
  for (const char* name : {"alternative", "mixed_attachments", "inline_image", "pdf_type_name", "attached_message",
                           "encoded_words", "iso_8859_1", "shift_jis", "broken_base64", "no_content_type",
                           "hostile_names", "invalid_utf8", "unknown_charset", "broken_shift_jis"}) {
    auto details = details_of_message(mime_fixture(name));
    ASSERT_TRUE(details.ok()) << name << ": " << details.error();
    EXPECT_EQ(records::to_compact_json(*details), trimmed(read_fixture_file(std::string("mime/") + name + ".json")))
        << name;
  }
}

TEST(MessageDetails, FirstBodiesWinAndLaterOnesAreNotAttachments) {
  const std::string raw =
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n"
      "Content-Disposition: attachment; filename=first.txt\r\n\r\none\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
      "two\r\n--b\r\nContent-Type: image/jpeg\r\n\r\nx\r\n--b\r\nContent-Type: image/jpeg\r\n\r\ny\r\n--b--\r\n";
  auto d = details_of_message(raw);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->body_text, "one");
  // "two" is a later text body without a name: neither a body nor an attachment.
  ASSERT_EQ(d->attachments.size(), 2u);
  EXPECT_EQ(d->attachments[0].filename, "unnamed_attachment");
  EXPECT_EQ(d->attachments[1].filename, "unnamed_attachment");
}

TEST(FindAttachment, MatchesByDispositionNameFirstAndRefusesUndecodableParts) {
  auto hostile = mime::MimeMessage::parse(mime_fixture("hostile_names"));
  ASSERT_TRUE(hostile.ok());
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // none: not found
  } cases[] = {{"..\\..\\x.bat", "echo hi"}, {"/etc/passwd", "root:x:0:0"}, {"x.pdf", "%PDF"},
               {"y.pdf", std::nullopt},     {"REPORT.TXT", std::nullopt}, {"empty.bin", ""},
               {"unnamed_attachment", std::nullopt}};
  for (const auto& c : cases) {
    auto found = find_attachment(hostile->root(), c.name);
    ASSERT_EQ(found.has_value(), c.bytes.has_value()) << c.name;
    if (found) {
      ASSERT_TRUE(found->ok()) << c.name;
      EXPECT_EQ(found->value(), *c.bytes) << c.name;
    }
  }
  auto broken = mime::MimeMessage::parse(mime_fixture("broken_base64"));
  auto found = find_attachment(broken->root(), "broken.bin");
  ASSERT_TRUE(found);
  ASSERT_FALSE(found->ok());
  EXPECT_EQ(found->error(), "Attachment could not be decoded: broken.bin");
}

TEST(MessageSummary, HeadersAreDecodedAndDefaulted) {
  struct Case {
    std::string header;
    std::string from, subject, date;
  } cases[] = {
      {"From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j@example.com>\r\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n"
       "Date: Wed, 3 Jan 2024 10:00:00 +0100\r\n\r\n",
       "Jürgen Müller <j@example.com>", "Grüße", "Wed, 3 Jan 2024 10:00:00 +0100"},
      {"FROM: first@example.com\r\nfrom: second@example.com\r\nSubject:\r\n\r\n", "first@example.com", "", ""},
      {"X-Other: 1\r\n\r\n", "Unknown", "(No Subject)", ""},
      {"Subject: folded\r\n  subject line\r\n\r\n", "Unknown", "folded  subject line", ""},
  };
  for (const auto& c : cases) {
    imap::FetchRecord r;
    r.seq = 4;
    r.header = c.header;
    r.size = 1536;
    auto s = summary_of(r);
    ASSERT_TRUE(s) << c.header;
    EXPECT_EQ(s->id, "4");
    EXPECT_EQ(s->from, c.from);
    EXPECT_EQ(s->subject, c.subject);
    EXPECT_EQ(s->date, c.date);
    EXPECT_EQ(s->size, "1.5 KB");
  }
  imap::FetchRecord no_header;
  no_header.uid = 9;
  EXPECT_FALSE(summary_of(no_header));
}

}  // namespace
}  // namespace corvane::session
