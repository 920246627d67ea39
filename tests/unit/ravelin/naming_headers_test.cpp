// The quick reading of the naming fields, with the sender and without it,
// gives what the full reading gives, for every sample message and for header
// blocks built to trip it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "message_headers.h"

namespace ravelin {
namespace {

void expect_same_naming(const std::string& message, const std::string& what) {
  const MessageHeaders full = read_message_headers(message);
  const MessageHeaders quick = read_naming_headers(message);
  EXPECT_EQ(quick.subject, full.subject) << what;
  EXPECT_EQ(quick.from, full.from) << what;
  EXPECT_EQ(quick.from_name, full.from_name) << what;
  EXPECT_EQ(quick.from_address, full.from_address) << what;
  EXPECT_EQ(quick.date.has_value(), full.date.has_value()) << what;
  if (quick.date && full.date) {
    EXPECT_EQ(quick.date->unix_seconds, full.date->unix_seconds) << what;
    EXPECT_EQ(quick.date->offset_minutes, full.date->offset_minutes) << what;
  }
  // The sender's address alone, read without the parser where it can be.
  EXPECT_EQ(sender_address(message), full.from_address) << what;
  // Without the sender (names that do not hold it): the same subject and date.
  const MessageHeaders bare = read_naming_headers(message, false);
  EXPECT_EQ(bare.subject, full.subject) << what;
  EXPECT_EQ(bare.from_name, "") << what;
  EXPECT_EQ(bare.date.has_value(), full.date.has_value()) << what;
  if (bare.date && full.date) {
    EXPECT_EQ(bare.date->unix_seconds, full.date->unix_seconds) << what;
    EXPECT_EQ(bare.date->offset_minutes, full.date->offset_minutes) << what;
  }
}

TEST(RavelinNamingHeaders, TheSampleMessagesReadAlike) {
  std::size_t read = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(CORVANE_SOURCE_DIR) / "tests/fixtures/mime")) {
    if (entry.path().extension() != ".eml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    expect_same_naming(bytes.str(), entry.path().filename().string());
    ++read;
  }
  EXPECT_GE(read, 20u);
}

TEST(RavelinNamingHeaders, OddHeaderBlocksReadAlike) {
  const std::string body = "\r\nbody\r\n";
  const std::string cases[] = {
      "Subject: plain\r\nFrom: Ann <ann@example.com>\r\nDate: Tue, 2 Jan 2024 10:00:00 +0100" + body,
      // Fields read in a folded form, among others folded too.
      "Received: from a\r\n\tby b\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n =?utf-8?q?_aus_K=C3=B6ln?=\r\n"
      "X-Note: Subject: not this\r\n  Date: nor this\r\nFrom: =?iso-8859-1?q?J=F6rg?= <j@example.com>" + body,
      // Raw 8-bit text beside the charset of the body.
      "Content-Type: text/plain; charset=iso-8859-1\r\nSubject: Caf\xe9\r\nFrom: \xc9lise <e@example.com>" + body,
      // Two of a field: the reading picks the same one.
      "Subject: first\r\nTo: x@example.com\r\nSubject: second\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\n"
      "Date: Fri, 5 Jan 2024 00:00:00 +0000" + body,
      // Lines that begin no field: a bare word, a space before the colon,
      // a first line that is empty, a line with no line end before the body.
      "Subject: before\r\nnot a header line\r\nFrom: after <a@example.com>" + body,
      "Subject : spaced\r\nX-Other: y\r\nFrom: Bo <b@example.com>" + body,
      "\r\nSubject: after an empty first line\r\n\r\nbody\r\n",
      "\nSubject: lf only\n\nbody\n",
      "Subject: no body at all",
      "X-Only: fields that name nothing" + body,
      "",
      // A field name with a byte past ASCII does not begin a field.
      "X-\xc3\xa9t\xc3\xa9: v\r\nSubject: s\r\n" + body,
      // A continuation line at the very start.
      " continued\r\nSubject: s" + body,
      "From: group: a@example.com, b@example.com;\r\nSubject: group" + body,
      // From fields read where they stand, and the near misses the parser reads.
      "From: ann@example.com" + body,
      "From: Ann Example <Ann.Example+tag@Mail.Example.COM>" + body,
      "from:  Bo  <b_o-1%x@ex-ample.org>  " + body,
      "From: \"Ann, Example\" <ann@example.com>" + body,
      "From: Ann (work) <ann@example.com>" + body,
      "From: ann@example.com (Ann)" + body,
      "From: <ann@example.com>" + body,
      "From: Ann <ann@xn--bcher-kva.example>" + body,
      "From: Ann <ann@example.com>, Bo <b@example.com>" + body,
      "From: =?utf-8?q?Ann?= <ann@example.com>" + body,
      "From: Ann\r\n <ann@example.com>" + body,
      "From: Ann <ann@example.com>\r\nFrom: Bo <b@example.com>" + body,
      "From: Ann <ann..x@example.com>" + body,
      "From: Ann <ann@example..com>" + body,
      "From: Ann <\"a b\"@example.com>" + body,
      "From: Ann <ann@[192.0.2.1]>" + body,
      "From: Ann.Example <ann@example.com>" + body,
      "From: ann@example.com\r\nX-Bad line" + body,
      "From: ann@example.com",
      // Subjects and dates read where they stand, and the near misses.
      "Subject:  two  spaces  inside \t\r\nDate:  Tue, 2 Jan 2024 10:00:00 +0100  " + body,
      "Subject:no space\r\nDate:Tue, 2 Jan 2024 10:00:00 -0830" + body,
      "Subject:\r\nDate:\r\nFrom: a@example.com" + body,
      "Subject: \tlead tab\r\nDate: not a date at all" + body,
      "Subject: a =?utf-8?q?word?= inside\r\nDate: 2 Jan 2024 10:00 GMT" + body,
      "Subject: =? not encoded\r\nDate: Tue, 02 Jan 2024 10:00:00 EST" + body,
      "SUBJECT: caps\r\ndate: Tue, 2 Jan 2024 10:00:00 +0100\r\nsubject: again" + body,
      "Subject: s\r\nDate: Tue, 2 Jan 2024 10:00:00 +0100\r\nDate: Wed, 3 Jan 2024 10:00:00 +0100" + body,
      "Subject: s\nDate: Tue, 2 Jan 2024 25:61:00 +0100\n\nbody\n",
      "Subject: (comment) text; with: colons <and> \"quotes\"\r\nDate: Tue, 2 Jan 2024 10:00:00 +0100 (CET)" + body,
      "Subject: s\r\nDate: Tue, 2 Jan 2024 10:00:00 +0100\r\nX-Bad line" + body,
      "Subject: ctl \x01 byte" + body,
      "Date: Tue, 2 Jan 2024 10:00:00 +0100",
  };
  for (const auto& c : cases) expect_same_naming(c, c);
}

}  // namespace
}  // namespace ravelin
