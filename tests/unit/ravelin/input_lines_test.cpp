/*
 * Checks what the export program reads and writes. Each input line is a JSON object that
 * read_input_line turns into an init, convert or done line, or into BadLine if anything about it
 * is wrong. Status lines go the other way as one JSON object per line. The last tests cover the
 * header values taken from a message, which must come out as valid UTF-8 even when the message is
 * malformed.
 */
#include <gtest/gtest.h>

#include "message_headers.h"
#include "protocol.h"

namespace ravelin {
namespace {

// Takes a string that is not const because the reader gets a writable buffer. Callers keep that
// string alive while they look at the result.
InputLine read(std::string& text) { return read_input_line(text.data(), text.size()); }

TEST(RavelinInput, InitLineSettings) {
  // The split size is the largest 64-bit unsigned number. Reading it through a double would round
  // it up to 2^64, which no longer fits.
  std::string line =
      R"({"action":"init","combineIntoSingleFile":true,"folderName":"Migration_Export","format":"mbox",)"
      R"("namingConvention":"Date_Subject","outputPath":"/out/é","splitPstMbox":true,"splitSizeBytes":18446744073709551615})";
  auto parsed = read(line);
  // get_if gives null when the line was read as another kind, so the check has to stop the test
  // before the settings are used.
  auto* init = std::get_if<InitLine>(&parsed);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->settings.format, "mbox");
  EXPECT_EQ(init->settings.output_path, "/out/é");
  EXPECT_EQ(init->settings.naming_convention, "Date_Subject");
  EXPECT_TRUE(init->settings.combine_into_single_file);
  EXPECT_TRUE(init->settings.split_mbox);
  EXPECT_EQ(init->settings.split_size_bytes, 18446744073709551615u);
}

TEST(RavelinInput, ConvertLinesDecodedInPlace) {
  struct Case {
    std::string line;
    std::string folder;
    std::string item;
  };
  const Case cases[] = {
      {R"({"action":"convert","emlBase64":"aGVsbG8=","folder":"INBOX"})", "INBOX", "hello"},
      {R"( { "folder" : "A\/B" , "emlBase64" : "" , "action" : "convert" } )" "\r", "A/B", ""},
      {R"({"action":"convert","emlBase64":"AAEC","folder":"\"\\\u0001\u00e9\ud83d\ude00\ud800x"})",
       "\"\\\x01é😀\xef\xbf\xbdx", std::string("\0\1\2", 3)},
      {R"({"action":"convert","extra":{"nested":["}",{"a":1}]},"emlBase64":"YQ==","folder":"f"})", "f", "a"},
  };
  // The loop copies each case because the table is const and the reader wants a writable text.
  for (auto c : cases) {
    auto parsed = read(c.line);
    auto* convert = std::get_if<ConvertLine>(&parsed);
    ASSERT_NE(convert, nullptr) << c.line;
    EXPECT_EQ(convert->folder, c.folder);
    EXPECT_EQ(convert->item, c.item);
  }
}

TEST(RavelinInput, TheMessageStateMemberIsOptional) {
  struct Case {
    std::string state;  // the member's JSON, empty for none
    // nullopt means the flags are not known, while an empty list means the message is known to
    // have none.
    std::optional<std::vector<std::string>> flags;
    std::optional<std::int64_t> internal_date;
  };
  // A member of the wrong type counts as unknown and does not spoil the line. Inside the flags
  // array, entries that are not strings are skipped and the others stay. 1.5 is no whole number,
  // so the date stays unknown, while -1 is a valid date.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {R"({"flags":["\\Seen","$Forwarded","\u00e9"],"internalDate":1709280000})",
       std::vector<std::string>{"\\Seen", "$Forwarded", "é"}, 1709280000},
      {R"({"flags":[]})", std::vector<std::string>{}, std::nullopt},
      {R"({"internalDate":-1,"other":{"x":[1]}})", std::nullopt, -1},
      {R"({"flags":"\\Seen","internalDate":"1709280000"})", std::nullopt, std::nullopt},  // other forms: unknown
      {R"({"flags":["\\Seen",7,null],"internalDate":1.5})", std::vector<std::string>{"\\Seen"}, std::nullopt},
      {R"("read")", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The comma belongs to the optional member, so the row without a state gives a line with no
    // trailing comma.
    std::string line = R"({"action":"convert","emlBase64":"aGk=","folder":"INBOX")" +
                       (c.state.empty() ? "" : ",\"state\":" + c.state) + "}";
    auto parsed = read(line);
    auto* convert = std::get_if<ConvertLine>(&parsed);
    ASSERT_NE(convert, nullptr) << c.state;
    EXPECT_EQ(convert->item, "hi");
    EXPECT_EQ(convert->folder, "INBOX");
    EXPECT_EQ(convert->state.flags, c.flags) << c.state;
    EXPECT_EQ(convert->state.internal_date, c.internal_date) << c.state;
  }
}

TEST(RavelinInput, LongTextsKeepEscapesAndRefuseControlBytesAtEveryOffset) {
  // Texts are scanned sixteen or eight bytes at a time: an escape, a quote or
  // a control byte at any offset of a block is seen, and bytes just above the
  // controls (space, DEL, bytes of UTF-8) are not taken for them.
  const std::string encoded = "eHh4" + std::string(76, 'A') + "eA==";  // "xxx", 57 zero bytes, "x"
  const std::string expected = "xxx" + std::string(57, '\0') + "x";
  // Forty offsets put the bytes that matter at every place of a sixteen-byte block at least twice.
  for (std::size_t at = 0; at < 40; ++at) {
    const std::string plain(at, 'f');
    std::string escaped = R"({"action":"convert","emlBase64":")" + encoded + R"(","folder":")" + plain +
                          " \x7f" R"(é\"é\u00e9)" + plain + R"("})";
    auto parsed = read(escaped);
    auto* convert = std::get_if<ConvertLine>(&parsed);
    ASSERT_NE(convert, nullptr) << at;
    EXPECT_EQ(convert->folder, plain + " \x7fé\"éé" + plain) << at;
    EXPECT_EQ(convert->item, expected) << at;

    // 0x1f is the last control byte before the space, so it would slip through a comparison that
    // is off by one. JSON allows none of the three unescaped in a string.
    for (char control : {'\x01', '\x1f', '\n'}) {
      std::string bad = R"({"action":"convert","emlBase64":"","folder":")" + plain + control + plain + R"("})";
      EXPECT_TRUE(std::holds_alternative<BadLine>(read(bad))) << at << " " << int(control);
    }
  }
}

TEST(RavelinInput, LinesThatAreNotProtocolLines) {
  // The \n in the raw Base64 row is a JSON escape, so the decoded text holds a line feed, which is
  // refused. The action is matched by case, a convert line needs its emlBase64 member, and neither
  // a second object nor other text may follow the first.
  const std::string cases[] = {
      "",
      "[]",
      R"({"action":"convert","emlBase64":"aGVsbG8","folder":"x"})",   // not a multiple of four
      R"({"action":"convert","emlBase64":"aG=sbG8=","folder":"x"})",  // padding inside
      R"({"action":"convert","emlBase64":"aGVs\nbG8=","folder":"x"})",
      R"({"action":"convert","folder":"x"})",
      R"({"action":"CONVERT","emlBase64":"","folder":"x"})",
      R"({"action":"done"} {"action":"done"})",
      R"({"action":"done")",
      "\xef\xbb\xbf{\"action\":\"done\"}",
      R"({"action":"init","format":"eml","outputPath":"/x"} trailing)",
      R"({"action":"convert","emlBase64":"","folder":"bad \x escape"})",
  };
  for (auto c : cases) {
    auto parsed = read(c);
    EXPECT_TRUE(std::holds_alternative<BadLine>(parsed)) << c;
  }
  // A blank after the colon is fine, so a done line need not be compact.
  std::string done = "{\"action\": \"done\"}";
  auto parsed = read(done);
  EXPECT_TRUE(std::holds_alternative<DoneLine>(parsed));
}

TEST(RavelinInput, StatusLinesAreCompactJsonWithValidUtf8) {
  EXPECT_EQ(ready_line(), "{\"status\":\"ready\"}\n");
  // The line feed inside the message is escaped and the only real one ends the line, so a reader
  // can split the output at line feeds.
  EXPECT_EQ(error_line("Format x is \"odd\"\n"), "{\"message\":\"Format x is \\\"odd\\\"\\n\",\"status\":\"error\"}\n");
  EXPECT_EQ(warning_line("bad \xff"), "{\"message\":\"bad \xef\xbf\xbd\",\"status\":\"warning\"}\n");
}

TEST(RavelinInput, HeadersOfMessagesWithOddities) {
  // Encoded words are decoded in both fields. The From line after the blank line is body text and
  // must not replace the sender.
  auto h = read_message_headers(
      "From: =?UTF-8?B?SsO8cmdlbg==?= <j@example.com>\r\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n"
      "Date: Tue, 02 Jan 2024 23:30:00 -0500\r\n\r\nFrom: not a header\r\n");
  EXPECT_EQ(h.subject, "Grüße");
  EXPECT_EQ(h.from_name, "Jürgen");
  EXPECT_EQ(h.from_address, "j@example.com");
  ASSERT_TRUE(h.date);
  // 23:30 at -0500 is 04:30 UTC on the next day. calendar_date keeps the sender's own day, while
  // asctime_utc gives the third.
  EXPECT_EQ(calendar_date(*h.date), "2024-01-02");
  EXPECT_EQ(asctime_utc(h.date->unix_seconds), "Wed Jan  3 04:30:00 2024");

  // Text without any header gives empty values and no date, not a failure.
  auto bare = read_message_headers("no headers at all");
  EXPECT_EQ(bare.subject, "");
  EXPECT_FALSE(bare.date);
  auto raw = read_message_headers("Subject: caf\xe9\nFrom: x@y\n\nbody");
  EXPECT_EQ(raw.subject, "caf\xc3\xa9");  // an undeclared 8-bit header read as Latin-1
  // A sender without a display name is listed under the address.
  EXPECT_EQ(raw.from_name, "x@y");
}

// The export files list the id within its angle brackets, read by the
// one reader of the field (the first field, unfolded).
TEST(RavelinInput, TheMessageIdIsListedWithoutItsAngleBrackets) {
  // The text between the brackets is taken wherever they stand in the value, so a comment on
  // either side goes away. Without a closed pair the whole value stays, which is why the unclosed
  // row keeps its "<". An empty field gives an empty string here, not nullopt. The byte E9 becomes
  // the replacement character, whereas the same byte in a subject is read as Latin-1.
  const std::pair<const char*, const char*> cases[] = {
      {"Message-ID: <a.b@example.com>\r\n\r\nbody", "a.b@example.com"},
      {"message-id:\r\n <folded@example.com>\r\n\r\n", "folded@example.com"},
      {"Message-ID: <a@example.com> (a comment)\r\n\r\n", "a@example.com"},
      {"Message-ID: (a comment) <a@example.com>\r\n\r\n", "a@example.com"},
      {"Message-ID: bare@example.com\r\n\r\n", "bare@example.com"},
      {"Message-ID: <unclosed@example.com\r\n\r\n", "<unclosed@example.com"},
      {"Message-ID: <first@example.com>\r\nMessage-ID: <second@example.com>\r\n\r\n", "first@example.com"},
      {"Message-ID: \r\n\r\n", ""},
      {"Subject: s\r\n\r\nMessage-ID: <in-the-body@example.com>\r\n", ""},
      {"Message-ID: <caf\xe9@example.com>\r\n\r\n", "caf\xef\xbf\xbd@example.com"},  // mended to UTF-8
  };
  for (const auto& [message, listed] : cases) EXPECT_EQ(read_message_headers(message).message_id, listed) << message;
}

}  // namespace
}  // namespace ravelin
