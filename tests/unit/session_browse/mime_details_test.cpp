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

// The stored JSON files may end in a line break, which the compact JSON does not have. Only the
// end is cut, so a difference inside the text still shows.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TEST(MessageDetails, FixturesGiveTheirExpectedJson) {
  for (const char* name : {"alternative", "mixed_attachments", "inline_image", "pdf_type_name", "attached_message",
                           "encoded_words", "iso_8859_1", "shift_jis", "broken_base64", "no_content_type",
                           "hostile_names", "invalid_utf8", "unknown_charset", "broken_shift_jis",
                           "forwarded_messages"}) {
    auto details = details_of_message(mime_fixture(name));
    ASSERT_TRUE(details.ok()) << name << ": " << details.error();
    // Compared as text and not as parsed JSON, so the order of the keys and the escaping are fixed
    // too.
    EXPECT_EQ(records::to_compact_json(*details), trimmed(read_fixture_file(std::string("mime/") + name + ".json")))
        << name;
  }
}

// The message has four parts: two plain texts and two images without names. The first text becomes
// the body although it is marked as an attachment with a file name, and is then not listed as one.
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

// The result has two layers. An empty outer value means that no part has the name; an inner error
// means that the part was found but its content cannot be decoded. A part with no content,
// "empty.bin", is found and gives zero bytes.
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

// Characters that file systems refuse and control characters become one underscore each, runs of
// white space become one space, and dots and spaces at both ends go. What is left empty gets the
// fallback name. In the last case 206 bytes are cut to 200, which leaves 195 letters and 5 dots,
// and the dots are then trimmed as well.
TEST(AttachedMessages, SubjectsMakeFileNames) {
  struct Case {
    std::string subject, name;
  } cases[] = {
      {"Quarterly report", "Quarterly report.eml"},
      {"Re: Q3 / draft", "Re_ Q3 _ draft.eml"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i.eml"},
      {"  Tabs\tand\r\n  folded   lines  ", "Tabs and folded lines.eml"},
      {"bell\x07\x7f", "bell__.eml"},
      {"...hidden..", "hidden.eml"},
      {"", "No Subject.eml"},
      {" . . ", "No Subject.eml"},
      {"caf\xE9", "caf\xEF\xBF\xBD.eml"},  // Latin-1 left in a header: mended
      // Cut at 200 bytes, then the dots at its new end go too.
      {std::string(195, 'x') + std::string(10, '.') + "y", std::string(195, 'x') + ".eml"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_of_subject(c.subject), c.name) << c.subject;
  // A long subject stops at 200 bytes, never inside a character.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  // The x takes 1 byte and each accented letter 2, so 99 letters reach byte 199. The next one
  // would end at 201 and is left out whole. The ".eml" comes on top of the limit.
  EXPECT_EQ(file_name_of_subject("x" + accents), "x" + accents.substr(0, 198) + ".eml");
}

TEST(AttachedMessages, AreFoundByTheNameTheyAreListedUnder) {
  auto message = mime::MimeMessage::parse(mime_fixture("forwarded_messages"));
  ASSERT_TRUE(message.ok());
  struct Case {
    // `section` is the part's number in the message as IMAP counts it, and `starts` the first
    // header expected in the bytes.
    std::string name, section, starts;
  } cases[] = {{"Re_ Q3 report _ draft \xE2\x9C\x93.eml", "2", "From: Bob"},
               {"No Subject.eml", "3", "From: Carl"},
               {"named.eml", "4", "From: Dora"}};
  for (const auto& c : cases) {
    std::string section;
    // The optional last argument receives the section of the part that matched.
    auto found = find_attachment(message->root(), c.name, &section);
    ASSERT_TRUE(found && found->ok()) << c.name;
    EXPECT_EQ(section, c.section) << c.name;
    // What comes back is the attached message itself, beginning with its own headers, and not the
    // headers of the part around it.
    EXPECT_EQ(found->value().rfind(c.starts, 0), 0u) << c.name;
  }
  // A name that is the subject of an attached message that has a name of its own.
  EXPECT_FALSE(find_attachment(message->root(), "Ignored for the name.eml"));
}

// Bodies are decoded piece by piece; the result is the same whichever piece
// a group of letters or the padding falls in.
TEST(PartDecoding, PiecewiseDecodingKeepsTheStrictRules) {
  std::string long_letters;
  std::string long_bytes;
  // Makes 120000 letters, well over one piece of 65536, with a line break after each group of
  // four. The breaks do not count as letters, so the groups do not line up with the raw text.
  for (int i = 0; i < 30000; ++i) {
    long_letters += "QUJD\r\n";
    long_bytes += "ABC";
  }
  // 65532 letters, then a padded group ending exactly where a piece of
  // 65536 letters ends, then more: data after the padding.
  std::string padded_at_piece_end;
  // 65532 / 4 = 16383 whole groups. The padded group then fills letters 65533 to 65536, and the
  // last group opens the next piece. A decoder that forgot the padding between pieces would accept
  // it.
  for (int i = 0; i < 65532 / 4; ++i) padded_at_piece_end += "QUJD";
  padded_at_piece_end += "QUI=QUJD";
  // White space inside a group is skipped, but data after padding, a group of three letters, one
  // letter with three signs of padding and a foreign character each spoil the whole body. No part
  // of it is returned, even if earlier groups were good. An empty body is valid and decodes to
  // nothing.
  struct Case {
    std::string encoding, body;
    std::optional<std::string> decoded;  // none: cannot be decoded
  } cases[] = {
      {"base64", "QUJD\r\nREVG\r\n", "ABCDEF"},
      {"base64", "QU I=\r\n", "AB"},
      {"base64", "QUI=\r\nQUI=\r\n", std::nullopt},
      {"base64", "QUJ\r\n", std::nullopt},
      {"base64", "Q===\r\n", std::nullopt},
      {"base64", "QUJD*\r\n", std::nullopt},
      {"base64", "", ""},
      {"base64", long_letters, long_bytes},
      {"base64", long_letters + "QUI=\r\n", long_bytes + "AB"},
      {"base64", padded_at_piece_end, std::nullopt},
      {"quoted-printable", "caf=C3=A9 =\r\nsoft\r\n", "caf\xC3\xA9 soft\r\n"},
      {"7bit", "as it is\r\n", "as it is\r\n"},
  };
  for (const auto& c : cases) {
    const std::string raw = "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: " + c.encoding +
                            "\r\n\r\n" + c.body;
    auto message = mime::MimeMessage::parse(raw);
    ASSERT_TRUE(message.ok());
    const mime::MimePart part = message->root();
    // Some bodies are far too long for a failure message, so the label shows only their first 24
    // characters.
    const std::string label = c.encoding + " " + c.body.substr(0, 24);
    ASSERT_EQ(part.decoded_bytes(), c.decoded) << label;
    // The size must agree with the decoded bytes, and is missing in the same cases.
    EXPECT_EQ(part.decoded_size(), c.decoded ? std::optional<std::uint64_t>(c.decoded->size()) : std::nullopt)
        << label;
  }
}

// A missing From or Subject gets a default, but a Subject that is there without a value stays
// empty. Header names match in any case, and the first of two From lines wins. Unfolding takes out
// only the line break, so both spaces that began the second line stay in "folded  subject line".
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
    // The id is the sequence number written as text.
    EXPECT_EQ(s->id, "4");
    EXPECT_EQ(s->from, c.from);
    EXPECT_EQ(s->subject, c.subject);
    EXPECT_EQ(s->date, c.date);
    EXPECT_EQ(s->size, "1.5 KB");
  }
  // A record without a header yields no summary at all, not one filled with the defaults.
  imap::FetchRecord no_header;
  no_header.uid = 9;
  EXPECT_FALSE(summary_of(no_header));
}

}  // namespace
}  // namespace corvane::session
