// The response parser on byte strings: framing, every argument form, limits,
// and robustness against mangled input.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "platform/imap/response_parser.h"
#include "platform/imap/response_parser_check.h"

namespace corvane::imap {
namespace {

// Feeds the bytes whole when piece is 0, otherwise in slices of piece bytes, and takes every
// finished response after each slice. The input must hold only complete, valid responses: an error
// or a leftover byte fails the calling test.
std::vector<Response> parse_all(std::string_view bytes, std::size_t piece = 0, ParserLimits limits = {}) {
  ResponseParser p(limits);
  std::vector<Response> out;
  auto drain = [&] {
    for (;;) {
      auto r = p.next();
      EXPECT_TRUE(r.ok()) << r.error();
      // next() has three outcomes: an error, an empty optional when it needs more bytes, or a
      // response. The first two end this round, and the test for an error comes first because only
      // a good result may be opened.
      if (!r.ok() || !*r) return;
      out.push_back(std::move(**r));
    }
  };
  if (piece == 0) {
    p.feed(bytes);
    drain();
  } else {
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
      p.feed(bytes.substr(i, piece));
      drain();
    }
  }
  // Bytes still waiting here would mean that the parser framed the last response differently from
  // the way the test wrote it.
  EXPECT_EQ(p.pending(), 0u);
  return out;
}

TEST(ResponseParser, StatusResponsesKeepCodeAndText) {
  auto rs = parse_all(
      "* OK [CAPABILITY IMAP4rev1 LITERAL+] Dovecot ready.\r\n"
      "A1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"
      "A2 bad Missing argument {5}\r\n"
      "* BYE Logging out\r\n"
      "A3 OK\r\n");
  ASSERT_EQ(rs.size(), 5u);
  EXPECT_EQ(rs[0].kind, Response::Kind::Untagged);
  EXPECT_EQ(rs[0].status, "OK");
  // The code is kept without its brackets but otherwise as one unparsed string, and the text
  // starts after the space that follows the bracket.
  EXPECT_EQ(rs[0].code, "CAPABILITY IMAP4rev1 LITERAL+");
  EXPECT_EQ(rs[0].text, "Dovecot ready.");
  EXPECT_EQ(rs[1].tag, "A1");
  EXPECT_EQ(rs[1].status, "NO");
  EXPECT_EQ(rs[1].text, "Authentication failed.");
  // A status text that ends like a literal marker is not a literal.
  EXPECT_EQ(rs[2].status, "BAD");
  // Read as a literal, {5} would swallow the next five bytes, "* BYE", and every later response
  // would be framed wrongly.
  EXPECT_EQ(rs[2].text, "Missing argument {5}");
  EXPECT_EQ(rs[3].status, "BYE");
  EXPECT_EQ(rs[4].status, "OK");
  EXPECT_EQ(rs[4].text, "");
}

// The PERMANENTFLAGS code as a status response keeps it: the flags in
// order, "\*" among them; any other code, or a list that is not one list
// of atoms, gives nothing.
TEST(ResponseParser, PermanentFlagsCode) {
  using Flags = std::vector<std::string>;
  struct Case {
    const char* line;
    // An empty list and no list differ: "()" gives an empty Flags, because the server did answer
    // the question, while nullopt means that the code is no usable PERMANENTFLAGS list.
    std::optional<Flags> flags;
  };
  const Case cases[] = {
      {"* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] Flags permitted.\r\n",
       Flags{"\\Answered", "\\Flagged", "\\Deleted", "\\Seen", "\\Draft", "\\*"}},
      {"* OK [PERMANENTFLAGS (\\Seen \\Answered \\Flagged \\Deleted \\Draft)] Mailutils\r\n",
       Flags{"\\Seen", "\\Answered", "\\Flagged", "\\Deleted", "\\Draft"}},
      {"* OK [PERMANENTFLAGS ($Label1 Junk \\Seen)] ok\r\n", Flags{"$Label1", "Junk", "\\Seen"}},
      {"* OK [permanentflags ( \\Seen  )] ok\r\n", Flags{"\\Seen"}},
      {"* OK [PERMANENTFLAGS ()] No permanent flags permitted\r\n", Flags{}},
      {"* OK [FLAGS (\\Seen)] not this code\r\n", std::nullopt},
      {"* OK [PERMANENTFLAGSX (\\Seen)] another code\r\n", std::nullopt},
      {"* OK [PERMANENTFLAGS \\Seen] no list\r\n", std::nullopt},
      {"* OK [PERMANENTFLAGS (\\Seen (\\Draft))] nested\r\n", std::nullopt},
      {"* OK [UIDVALIDITY 7] ok\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto rs = parse_all(c.line);
    ASSERT_EQ(rs.size(), 1u);
    // The function gets the code as the parser stored it, so the case also covers that backslashes
    // and parentheses survive inside the brackets.
    EXPECT_EQ(permanent_flags_of(rs[0].code), c.flags);
  }
}

TEST(ResponseParser, DataResponsesWithEveryArgumentForm) {
  auto rs = parse_all(
      "* LIST (\\HasNoChildren \\Noselect) \"/\" \"Sent \\\"Old\\\" \\\\ Items\"\r\n"
      "* LIST () NIL {7}\r\nA\r\n\"(B)\r\n"
      "* 12 EXISTS\r\n"
      "* STATUS INBOX (MESSAGES 4294967296 UIDNEXT 9)\r\n"
      "* SEARCH 3 1 2\r\n"
      "* 3 FETCH (UID 7 BODY[HEADER.FIELDS (FROM TO)] {4}\r\nab\r\n FLAGS (\\Seen $Label) INTERNALDATE "
      "\"01-Jan-2024 10:00:00 +0000\" RFC822.SIZE 100)\r\n"
      "+ \r\n"
      "+\r\n");
  // A continuation counts as a response with or without the space after the plus, so the last two
  // lines give one each.
  ASSERT_EQ(rs.size(), 8u);
  EXPECT_EQ(rs[0].name, "LIST");
  ASSERT_EQ(rs[0].args.size(), 3u);
  EXPECT_EQ(rs[0].args[0].items.size(), 2u);
  EXPECT_EQ(rs[0].args[0].items[1].text, "\\Noselect");
  EXPECT_EQ(rs[0].args[1].text, "/");
  EXPECT_EQ(rs[0].args[2].text, "Sent \"Old\" \\ Items");
  EXPECT_TRUE(rs[1].args[1].is_nil());
  // The seven announced bytes are A, CR, LF, the quote, and "(B)". They are taken by count, so
  // neither the line break nor the quote or parentheses have a meaning there.
  EXPECT_EQ(rs[1].args[2].text, "A\r\n\"(B)");
  EXPECT_TRUE(rs[1].args[2].literal);
  // The number that stands before the name goes to its own field and is not among the arguments.
  EXPECT_EQ(rs[2].number, 12u);
  EXPECT_EQ(rs[2].name, "EXISTS");
  // 4294967296 is 2^32, one more than an unsigned 32-bit integer holds, so a narrower conversion
  // would show up here as 0.
  EXPECT_EQ(rs[3].args[1].items[1].as_number(), 4294967296u);
  EXPECT_EQ(rs[4].args.size(), 3u);
  ASSERT_EQ(rs[5].name, "FETCH");
  const auto& items = rs[5].args[0].items;
  // Names and values alternate in one flat list, five pairs in all, so values stand at the odd
  // indexes. The section name with its inner spaces and parentheses must stay one item, or every
  // later index would shift.
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[2].text, "BODY[HEADER.FIELDS (FROM TO)]");
  EXPECT_EQ(items[3].text, "ab\r\n");
  EXPECT_EQ(items[5].items[1].text, "$Label");
  EXPECT_EQ(items[7].text, "01-Jan-2024 10:00:00 +0000");
  EXPECT_EQ(rs[6].kind, Response::Kind::Continuation);
  EXPECT_EQ(rs[6].continuation, "");
  EXPECT_EQ(rs[7].kind, Response::Kind::Continuation);
}

TEST(ResponseParser, FramesTheSameWhateverThePieceSize) {
  std::string big(300000, 'x');
  // A line feed at every 77th byte makes the content look like line ends, so a parser that
  // searched for lines inside a literal would cut it short.
  for (std::size_t i = 0; i < big.size(); i += 77) big[i] = '\n';
  std::string stream = "* 1 FETCH (UID 5 RFC822 {" + std::to_string(big.size()) + "}\r\n" + big +
                       ")\r\n* 2 FETCH (UID 6 RFC822 {0}\r\n)\r\nA4 OK done\r\n";
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{8192}, std::size_t{0}}) {
    if (piece == 1 && stream.size() > 400000) continue;
    auto rs = parse_all(stream, piece);
    ASSERT_EQ(rs.size(), 3u) << piece;
    EXPECT_EQ(rs[0].args[0].items[3].text, big) << piece;
    // A literal of 0 bytes is complete as soon as its marker's line ends, and the closing
    // parenthesis follows directly.
    EXPECT_EQ(rs[1].args[0].items[3].text, "") << piece;
    EXPECT_EQ(rs[2].tag, "A4");
  }
}

// A large literal is kept apart from the line buffer, which keeps no room
// for it afterwards; the lines around it and a second literal in the same
// response parse as usual.
TEST(ResponseParser, LargeLiteralLeavesTheBufferSmall) {
  // 6 MiB, which the loop below feeds in slices of 64 KiB, so the literal arrives over many calls
  // of feed().
  const std::string body(6u << 20, 'b');
  const std::string stream = "* 1 FETCH (UID 9 BODY[HEADER] {5}\r\nHead\n BODY[] {" + std::to_string(body.size()) +
                             "}\r\n" + body + " FLAGS (\\Seen))\r\nA1 OK done\r\n";
  ResponseParser p;
  std::vector<Response> out;
  for (std::size_t i = 0; i < stream.size(); i += 65536) {
    p.feed(std::string_view(stream).substr(i, 65536));
    for (;;) {
      auto r = p.next();
      ASSERT_TRUE(r.ok()) << r.error();
      if (!*r) break;
      out.push_back(std::move(**r));
    }
  }
  ASSERT_EQ(out.size(), 2u);
  const auto& items = out[0].args[0].items;
  // Four pairs: UID, the header section, the body and the flags. The small literal before the
  // large one and the list after it check that the switch between the two ways of storing keeps
  // the order.
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[3].text, "Head\n");
  EXPECT_EQ(items[5].text.size(), body.size());
  EXPECT_EQ(items[5].text, body);
  EXPECT_EQ(items[7].items[0].text, "\\Seen");
  // The capacity stays below 1 MiB although 6 MiB passed through, so the body's memory was not
  // left behind in the line buffer.
  EXPECT_LT(p.buffer_capacity(), std::size_t{1} << 20);
  EXPECT_EQ(p.pending(), 0u);
}

TEST(ResponseParser, RefusesMalformedAndOversizedInput) {
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"* LIST (\\Seen \"/\" INBOX\r\n", "Unable to parse response: unterminated list"},
      {"* LIST () \"/ INBOX\r\n", "Unable to parse response: unterminated quoted string"},
      {"A1 MAYBE fine\r\n", "Unable to parse response: unknown completion 'MAYBE'"},
      {"* 1 FETCH (RFC822 {99999999999}\r\n",
       "Message too large: the server announced 99999999999 bytes, more than the 1000000 bytes a message may have"},
      {"* 1 FETCH (RFC822 {99999999999999999999}\r\n", "Unable to parse response: literal too large"},
      {"* 1 FETCH (RFC822 {9}\r\nabc)\r\n", ""},  // needs more data: no error yet
      {std::string(2000, 'a'), "Unable to parse response: line too long"},
      {"* SEARCH 1 2\r\n junk", ""},
      {"* 1 FETCH " + std::string(500, '(') + "\r\n", "Unable to parse response: lists nested too deeply"},
  };
  // The bounds decide which check a case meets. The 2000 letters pass the line bound without any
  // line end, while the 500 parentheses make a line of 512 bytes, which fits and so reaches the
  // nesting check. 99999999999 is a valid 64-bit number above the literal bound; the twenty nines
  // do not fit in 64 bits and get the other error.
  ParserLimits limits;
  limits.max_line_bytes = 1000;
  limits.max_literal_bytes = 1000000;
  for (const auto& c : cases) {
    ResponseParser p(limits);
    p.feed(c.bytes);
    auto r = p.next();
    // An empty error only asks that next() does not fail. It covers both an unfinished literal,
    // which gives no response yet, and a finished line followed by the start of another.
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.bytes;
    } else {
      ASSERT_FALSE(r.ok()) << c.bytes;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ResponseParser, OnlyMessageItemsTakeBigLiterals) {
  struct Case {
    std::string text;
    bool message;
  } cases[] = {
      {"* 1 FETCH (UID 5 RFC822", true},
      {"* 1 FETCH (RFC822.TEXT ", true},
      {"* 1 FETCH (UID 5 BODY[]", true},
      {"* 1 FETCH (BODY[1.2]<0>", true},
      {"* 1 FETCH (binary[2]", true},
      {"* 1 FETCH (RFC822.HEADER", false},
      {"* 1 FETCH (BODY[HEADER]", false},
      {"* 1 FETCH (BODY[HEADER.FIELDS (TO FROM)]", false},
      {"* 1 FETCH (BODY[2.MIME]", false},
      {"* 1 FETCH (ENVELOPE (\"Mon\" ", false},
      {"* LIST () \"/\" ", false},
      {"RFC822X", false},
  };
  // The function judges by the text in front of a literal marker. Whole messages and body parts
  // count, also in lower case, with a partial offset such as <0>, or with a trailing space; header
  // and MIME sections do not.
  for (const auto& c : cases) EXPECT_EQ(message_item_before(c.text), c.message) << c.text;

  // With a 1000-byte bound on text, a 5000-byte message passes where a
  // 5000-byte folder name or header section does not.
  ParserLimits limits;
  limits.max_line_bytes = 1000;
  limits.max_literal_bytes = 100000;
  const std::string big(5000, 'x');
  // ok tells which bound applies: 5000 bytes fit the 100000 for message content but not the 1000
  // for text. The two mixed cases show the counting: 600 + 600 = 1200 bytes of header text is
  // refused, while 600 of header and 5000 of message are counted apart and pass.
  struct Framing {
    std::string bytes;
    bool ok;
  } framings[] = {
      {"* 1 FETCH (UID 5 RFC822 {5000}\r\n" + big + ")\r\n", true},
      {"* 1 FETCH (UID 5 BODY[1]<0> ~{5000}\r\n" + big + ")\r\n", true},
      {"* 1 FETCH (UID 5 RFC822.HEADER {5000}\r\n" + big + ")\r\n", false},
      {"* LIST () \"/\" {5000}\r\n" + big + "\r\n", false},
      {"* STATUS {5000}\r\n" + big + " (MESSAGES 1)\r\n", false},
      // Small literals add up within one response.
      {"* 1 FETCH (BODY[HEADER] {600}\r\n" + std::string(600, 'h') + " BODY[1.MIME] {600}\r\n" +
           std::string(600, 'm') + ")\r\n",
       false},
      {"* 1 FETCH (BODY[HEADER] {600}\r\n" + std::string(600, 'h') + " BODY[1] {5000}\r\n" + big + ")\r\n",
       true},
  };
  for (const auto& f : framings) {
    // A new parser for each case, so that neither an error nor bytes left over from one case reach
    // the next.
    ResponseParser p(limits);
    p.feed(f.bytes);
    auto r = p.next();
    ASSERT_EQ(r.ok(), f.ok) << f.bytes.substr(0, 40);
    if (f.ok) {
      EXPECT_TRUE(r->has_value());
    } else {
      EXPECT_EQ(r.error(), "Unable to parse response: literal too large");
    }
  }
}

// A message, or the parts of one in one answer, past the bound is refused
// when announced, with a text that says so; the bound itself passes.
TEST(ResponseParser, MessageLiteralsShareOneBound) {
  // The parts of one answer are summed, so the second 600 is reported as 1200. Bounds appear as
  // plain bytes or in a larger unit, as 2048 becomes 2 KiB. The default is met one byte past 1
  // GiB, and at 5 GiB, which would wrap to 1 GiB in 32 bits.
  struct Case {
    std::optional<std::uint64_t> bound;  // none: the default
    std::string bytes;
    std::string error;                   // empty: one whole response
  } cases[] = {
      {1000, "* 1 FETCH (RFC822 {1000}\r\n" + std::string(1000, 'x') + ")\r\n", ""},
      {1000, "* 1 FETCH (RFC822 {1001}\r\n",
       "Message too large: the server announced 1001 bytes, more than the 1000 bytes a message may have"},
      {1000, "* 1 FETCH (BODY[1] {600}\r\n" + std::string(600, 'x') + " BODY[2] {600}\r\n",
       "Message too large: the server announced 1200 bytes, more than the 1000 bytes a message may have"},
      // Each answer has a bound of its own.
      {1000, "* 1 FETCH (RFC822 {600}\r\n" + std::string(600, 'x') + ")\r\n* 2 FETCH (RFC822 {600}\r\n" +
                 std::string(600, 'y') + ")\r\n",
       ""},
      {2048, "* 1 FETCH (BINARY[1] {4096}\r\n",
       "Message too large: the server announced 4096 bytes, more than the 2 KiB a message may have"},
      {std::nullopt, "* 1 FETCH (UID 9 RFC822 {1073741825}\r\n",
       "Message too large: the server announced 1073741825 bytes, more than the 1 GiB a message may have"},
      {std::nullopt, "* 1 FETCH (UID 9 RFC822 {5368709120}\r\n",
       "Message too large: the server announced 5368709120 bytes, more than the 1 GiB a message may have"},
  };
  for (const auto& c : cases) {
    ParserLimits limits;
    if (c.bound) limits.max_literal_bytes = *c.bound;
    ResponseParser p(limits);
    p.feed(c.bytes);
    // The second call reaches the second answer where there is one; otherwise it must report that
    // it needs more bytes, not an error. A refused case already fails on the first call, because
    // its literals stand in one answer.
    for (int answers = 0; answers < 2; ++answers) {
      auto r = p.next();
      if (!c.error.empty()) {
        ASSERT_FALSE(r.ok()) << c.bytes.substr(0, 40);
        EXPECT_EQ(r.error(), c.error);
        // Nothing of the announced size was taken.
        EXPECT_LT(p.pending(), 2000u);
        break;
      }
      ASSERT_TRUE(r.ok()) << r.error();
      if (answers == 0) {
        EXPECT_TRUE(r->has_value());
      }
    }
  }
}

// Deterministic mutations of real answers: the parser never crashes or
// hangs, and what it answers does not depend on how the bytes were cut into
// pieces on their way from the server (the fuzz target checks the same on
// arbitrary bytes).
TEST(ResponseParser, SurvivesMangledAnswers) {
  // Even rounds mangle the first text, one answer with deeply nested lists and a literal; odd
  // rounds mangle the second, which holds three responses of different kinds.
  const std::string seeds[] = {
      "* 1 FETCH (UID 5 BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 10 1)"
      "(\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 300 NIL (\"attachment\" (\"filename\" "
      "\"a.pdf\"))) \"mixed\") RFC822 {3}\r\nabc)\r\n",
      "* LIST (\\HasChildren) \".\" {3}\r\nabc\r\nA1 OK [READ-ONLY] done\r\n+ dGVzdA==\r\n",
  };
  // The fixed seed gives the same edits on each run, so the round number in a failure is enough to
  // repeat it.
  std::mt19937 gen(42);
  ParserLimits limits;
  // Small bounds keep refusals within reach of the edits: three nines inserted into {3} can make
  // {9993}, which is past 4096.
  limits.max_line_bytes = 4096;
  limits.max_literal_bytes = 4096;
  for (int round = 0; round < 20000; ++round) {
    std::string s = seeds[round % 2];
    int edits = 1 + static_cast<int>(gen() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = gen() % s.size();
      switch (gen() % 3) {
        case 0: s[at] = static_cast<char>(gen() % 256); break;
        // Removes one to five bytes, or fewer at the end of the string, where erase stops by
        // itself.
        case 1: s.erase(at, 1 + gen() % 5); break;
        // The index runs from 0 to 12: twelve characters that matter to the grammar, and at 12 the
        // NUL that ends the string literal.
        default: s.insert(at, 1, "(){}\"\\\r\n 9+*"[gen() % 13]); break;
      }
      // The next edit takes its position modulo the size, which must not be 0.
      if (s.empty()) s = "x";
    }
    std::vector<std::size_t> cuts;
    const std::size_t step = 1 + gen() % 16;
    // The first cut falls at a random place below step and the others follow at equal distance:
    // with step 4 and a start of 2 the cuts are 2, 6, 10 and so on.
    for (std::size_t at = gen() % step; at < s.size(); at += step) cuts.push_back(at);
    auto fault = split_fault(s, cuts, limits);
    // The message is built only when the assertion fails, so the optional is opened only when it
    // holds a fault.
    ASSERT_EQ(fault, std::nullopt) << "round " << round << ", pieces of " << step << " bytes\n" << *fault;
  }
}

// The transcript the check compares: each response as it came, then the
// bytes still waiting, or the error that stopped the parser.
TEST(ResponseParser, TranscriptListsResponsesAndHowTheParserStopped) {
  ParserLimits limits;
  const std::string answer = "* 2 EXISTS\r\nA1 OK done\r\n* 3 EXI";
  // The cuts fall inside the first line and, as that line has 12 bytes, three bytes into the
  // second. The fields begin with kind, tag, status, code, text and number, where a dash stands
  // for no number. The unfinished "* 3 EXI" leaves 7 bytes.
  EXPECT_EQ(parse_transcript(answer, {3, 15}, limits),
            (std::vector<std::string>{"0|||||2|EXISTS||", "1|A1|OK||done|-|||", "pending 7"}));
  limits.max_line_bytes = 8;
  // The line is longer than 8 bytes, so the parser stops before any response. The error is then
  // the only entry, with no pending count after it.
  const auto cut_short = parse_transcript("* 1 FETCH (UID 5)\r\n", {}, limits);
  ASSERT_EQ(cut_short.size(), 1u);
  EXPECT_EQ(cut_short[0].rfind("error: ", 0), 0u) << cut_short[0];
}

}  // namespace
}  // namespace corvane::imap
