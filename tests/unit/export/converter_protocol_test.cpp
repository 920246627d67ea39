/*
 * Pins the exact lines exchanged with the converter, one JSON object per line, and the reading of
 * what it answers. Outgoing lines are compared byte for byte, including key order, escaping and
 * the closing newline. Large messages are written in pieces through a callback, and the tests join
 * them again to show that the cut leaves no trace. Incoming status lines and date texts are parsed
 * strictly, with anything malformed giving no value.
 */
#include "imap_service/export/converter_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base64/base64.h"

namespace corvane::exporting {
namespace {

TEST(ConverterProtocol, InitLineBytes) {
  records::FilterSettings filters;
  filters.combine_into_single_file = true;
  filters.naming_convention = "Subject_Date";
  filters.split_pst_mbox = false;
  // One more than the largest signed 32-bit number, so a narrower type on the way to the line
  // would show up as a different value.
  filters.split_size_bytes = 2147483648ull;
  // The path mixes quotes, a backslash, a tab and a non-ASCII letter: the first three must be
  // escaped, while the letter stays as its UTF-8 bytes.
  const auto line = init_line(init_message_for("mbox", "/home/me/Exports \"2024\"\\ä\t/", filters));
  EXPECT_EQ(line,
            "{\"action\":\"init\",\"combineIntoSingleFile\":true,\"folderName\":\"Migration_Export\","
            "\"format\":\"mbox\",\"namingConvention\":\"Subject_Date\","
            "\"outputPath\":\"/home/me/Exports \\\"2024\\\"\\\\\xC3\xA4\\t/\",\"splitPstMbox\":false,"
            "\"splitSizeBytes\":2147483648}\n");
}

TEST(ConverterProtocol, ConvertLineBytes) {
  struct Case {
    std::string item;
    std::string folder;
    std::string line;
  };
  // The bytes FF FE 3F encode to "//4/", which shows that slashes are left unescaped in the JSON
  // text. An empty message still gives a complete line.
  const Case cases[] = {
      {"Hi", "INBOX", "{\"action\":\"convert\",\"emlBase64\":\"SGk=\",\"folder\":\"INBOX\"}\n"},
      {"", "Sent", "{\"action\":\"convert\",\"emlBase64\":\"\",\"folder\":\"Sent\"}\n"},
      {"\xFF\xFE?", "a\"b\\c/d\x01 Ölfässer",
       "{\"action\":\"convert\",\"emlBase64\":\"//4/\",\"folder\":\"a\\\"b\\\\c/d\\u0001 Ölfässer\"}\n"},
      {"x", "virtual_calendar", "{\"action\":\"convert\",\"emlBase64\":\"eA==\",\"folder\":\"virtual_calendar\"}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_line(c.item, c.folder), c.line) << c.folder;
}

TEST(ConverterProtocol, ALargeItemIsWrittenInPiecesThatJoinIntoOneLine) {
  // Sizes around the piece limit: one byte below it and exactly at it give one piece, one byte
  // above gives two, and five pieces plus two bytes give six.
  for (std::size_t size : {kConvertPieceBytes - 1, kConvertPieceBytes, kConvertPieceBytes + 1, 5 * kConvertPieceBytes + 2}) {
    std::string item(size, '\0');
    for (std::size_t i = 0; i < size; ++i) item[i] = static_cast<char>(i * 7 + 3);
    std::string joined;
    std::size_t pieces = 0, largest = 0;
    ASSERT_TRUE(write_convert_line(item, "INBOX", {}, [&](std::string_view piece) -> Status {
      joined.append(piece);
      ++pieces;
      largest = std::max(largest, piece.size());
      return {};
    }));
    EXPECT_EQ(joined, "{\"action\":\"convert\",\"emlBase64\":\"" + base64::encode(item) + "\",\"folder\":\"INBOX\"}\n");
    EXPECT_EQ(pieces, (size + kConvertPieceBytes - 1) / kConvertPieceBytes) << size;
    // Base64 turns three bytes into four characters, and the 64 leave room for the JSON text
    // around the data.
    EXPECT_LE(largest, kConvertPieceBytes * 4 / 3 + 64);
  }
  // The first refused piece ends the line.
  int calls = 0;
  // Three pieces' worth of data, but the callback runs once: its error ends the writing and is
  // handed back unchanged.
  auto refused = write_convert_line(std::string(3 * kConvertPieceBytes, 'a'), "F", {}, [&](std::string_view) -> Status {
    ++calls;
    return make_error("Broken pipe");
  });
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Broken pipe");
  EXPECT_EQ(calls, 1);
}

// The state of a message whose flags are known.
MessageState with_flags(std::vector<std::string> flags, std::optional<std::int64_t> internal_date = std::nullopt) {
  MessageState state;
  state.flags = std::move(flags);
  state.internal_date = internal_date;
  return state;
}

TEST(ConverterProtocol, AKnownMessageStateFollowsTheFolderAsTheStateMember) {
  struct Case {
    MessageState state;
    std::string tail;
  };
  // The state member appears only when something is known. A byte that is not valid UTF-8 becomes
  // the replacement character, so one odd flag does not spoil the line.
  const Case cases[] = {
      {{}, "\"folder\":\"INBOX\"}\n"},
      {with_flags({}), "\"folder\":\"INBOX\",\"state\":{\"flags\":[]}}\n"},
      {with_flags({"\\Seen", "\\Answered", "$Forwarded", "bad\xff\"q"}, 1709280000),
       "\"folder\":\"INBOX\",\"state\":{\"flags\":[\"\\\\Seen\",\"\\\\Answered\",\"$Forwarded\","
       "\"bad\xEF\xBF\xBD\\\"q\"],\"internalDate\":1709280000}}\n"},
      {{std::nullopt, -86400}, "\"folder\":\"INBOX\",\"state\":{\"internalDate\":-86400}}\n"},
  };
  for (const auto& c : cases) {
    const std::string line = convert_line("hi", "INBOX", c.state);
    EXPECT_EQ(line, "{\"action\":\"convert\",\"emlBase64\":\"aGk=\"," + c.tail) << line;
  }
}

TEST(ConverterProtocol, InternalDatesAsSecondsSince1970) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> seconds;
  };
  // The first three texts name the same moment: 23:30 at -0830 is 08:00 UTC on the next day. One
  // second before 1970 gives -1, a valid result, so failure needs its own empty value.
  const Case cases[] = {
      {"01-Mar-2024 08:00:00 +0000", 1709280000},
      {" 1-Mar-2024 10:00:00 +0200", 1709280000},
      {"29-Feb-2024 23:30:00 -0830", 1709280000},
      {"17-Jul-1996 02:44:25 -0700", 837596665},
      {"31-Dec-1969 23:59:59 +0000", -1},
      {"30-Feb-2024 08:00:00 +0000", std::nullopt},
      {"01-Foo-2024 08:00:00 +0000", std::nullopt},
      {"01-Mar-2024 24:00:00 +0000", std::nullopt},
      {"01-Mar-2024 08:00:00 0000", std::nullopt},
      {"01-Mar-2024 08:00:00 +0000 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_internal_date(c.text), c.seconds) << c.text;
}

TEST(ConverterProtocol, DoneLineIsTheFixed19Bytes) {
  EXPECT_EQ(kDoneLine.size(), 19u);
  EXPECT_EQ(kDoneLine, "{\"action\": \"done\"}\n");
}

TEST(ConverterProtocol, StatusLines) {
  using S = SidecarStatusLine::Status;
  struct Case {
    std::string line;
    std::optional<S> status;
    std::optional<std::string> message;
  };
  // A message that is not a string is dropped while the status is kept, but an unknown status, a
  // second object or a leading byte order mark refuses the whole line.
  const Case cases[] = {
      {R"({"status":"ready"})", S::Ready, std::nullopt},
      {"{\"status\":\"ready\"}\r\n", S::Ready, std::nullopt},
      {" \t{\"status\" : \"ready\", \"extra\": [1]}\n ", S::Ready, std::nullopt},
      {R"({"status":"error","message":"disk full"})", S::Error, "disk full"},
      {R"({"status":"warning","message":12})", S::Warning, std::nullopt},
      {R"({"status":"warning","message":null})", S::Warning, std::nullopt},
      {"{\"status\":\"error\",\"message\":\"bad \xFF byte\"}", S::Error, "bad \xEF\xBF\xBD byte"},
      {R"({"status":"READY"})", std::nullopt, std::nullopt},
      {R"({"status":"ready"}{"status":"ready"})", std::nullopt, std::nullopt},
      {R"({"status":["ready"]})", std::nullopt, std::nullopt},
      {"\xEF\xBB\xBF{\"status\":\"ready\"}", std::nullopt, std::nullopt},
      {R"(["status","ready"])", std::nullopt, std::nullopt},
      {R"({"message":"no status"})", std::nullopt, std::nullopt},
      {R"({"status":"done"})", std::nullopt, std::nullopt},
      {"ready", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"{\"status\":\"ready\"} // comment", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_status_line(c.line);
    ASSERT_EQ(parsed.has_value(), c.status.has_value()) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->status, *c.status) << c.line;
    EXPECT_EQ(parsed->message, c.message) << c.line;
  }
}

}  // namespace
}  // namespace corvane::exporting
