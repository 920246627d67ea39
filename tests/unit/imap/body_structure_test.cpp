/*
 * Feeds FETCH answers as raw text through parse_response and hands the nested list that follows
 * BODYSTRUCTURE to parse_body_structure. The tests then check the tree of parts that comes out,
 * the leftover texts gathered on each part, and the error for lists that are no body structure.
 * Both stages return a result that must be checked before it is dereferenced, hence the ASSERT
 * after each.
 */
#include <gtest/gtest.h>

#include "platform/imap/body_structure.h"
#include "platform/imap/response_parser.h"

namespace corvane::imap {
namespace {

TEST(BodyStructure, MultipartWithAttachmentAndAttachedMessage) {
  auto r = parse_response(
      "* 1 FETCH (BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 10 1 NIL NIL NIL NIL)"
      "(\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 300 NIL (\"attachment\" (\"filename\" "
      "\"b.pdf\")) NIL NIL)"
      "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 50 (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL) "
      "(\"text\" \"html\" NIL NIL NIL \"7bit\" 5 1) 3)"
      " \"mixed\" (\"boundary\" \"xx\") NIL NIL))\r\n");
  ASSERT_TRUE(r.ok()) << r.error();
  // The FETCH list alternates names and values: items[0] is the word BODYSTRUCTURE, items[1] its
  // value.
  auto bs = parse_body_structure(r->args[0].items[1]);
  ASSERT_TRUE(bs.ok()) << bs.error();
  EXPECT_TRUE(bs->is_multipart());
  EXPECT_EQ(bs->subtype, "mixed");
  EXPECT_EQ(bs->param("boundary"), "xx");
  ASSERT_EQ(bs->parts.size(), 3u);
  // The server sent "TEXT" and "CHARSET" in capitals; the type comes back in lower case and the
  // parameter is found by its lower-case name.
  EXPECT_EQ(bs->parts[0].type, "text");
  EXPECT_EQ(bs->parts[0].param("charset"), "utf-8");
  EXPECT_EQ(bs->parts[1].size, 300u);
  EXPECT_EQ(bs->parts[1].disposition, "attachment");
  EXPECT_EQ(bs->parts[1].disposition_param("filename"), "b.pdf");
  EXPECT_EQ(bs->parts[1].param("name"), "a.pdf");
  // An attached message holds its body as its one child, found after the envelope and before the
  // line count 3.
  ASSERT_EQ(bs->parts[2].parts.size(), 1u);
  EXPECT_EQ(bs->parts[2].parts[0].subtype, "html");
}

TEST(BodyStructure, KeepsEveryOtherTextOfThePart) {
  auto r = parse_response(
      "* 1 FETCH (BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1 \"md5sum\" NIL (\"en\" \"x-lang\") "
      "\"http://loc\" \"more\")"
      "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 50 (\"Mon, 1 Jan 2024\" \"Inner subject\" "
      "((\"Bob\" NIL \"bob\" \"example.com\")) NIL NIL NIL NIL NIL NIL \"<id@x>\") "
      "(\"text\" \"html\" NIL NIL NIL \"7bit\" 5 1) 3 NIL NIL \"fr\")"
      " \"alternative\" (\"boundary\" \"xx\") NIL \"de\" \"http://top\"))\r\n");
  ASSERT_TRUE(r.ok()) << r.error();
  auto bs = parse_body_structure(r->args[0].items[1]);
  ASSERT_TRUE(bs.ok()) << bs.error();
  EXPECT_EQ(bs->other_texts, (std::vector<std::string>{"de", "http://top"}));
  ASSERT_EQ(bs->parts.size(), 2u);
  // Texts stand in the order sent, with the language list flattened and NIL adding nothing; type,
  // subtype and encoding are not among them.
  EXPECT_EQ(bs->parts[0].other_texts, (std::vector<std::string>{"md5sum", "en", "x-lang", "http://loc", "more"}));
  // The envelope's texts come first, nested addresses included, then the language that follows the
  // line count.
  EXPECT_EQ(bs->parts[1].other_texts,
            (std::vector<std::string>{"Mon, 1 Jan 2024", "Inner subject", "Bob", "bob", "example.com", "<id@x>", "fr"}));
}

// Structures a server may send that are no body structure: each is refused
// with the parser's text, also where the fault sits deep inside a multipart.
TEST(BodyStructure, InvalidStructuresAreRefused) {
  const std::string malformed = "Unable to parse response: malformed body structure";
  std::string deep = "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)";
  // Each pass wraps the structure in one more valid multipart, so after 52 passes depth is the
  // only thing wrong with it.
  for (int i = 0; i < 52; ++i) deep = "(" + deep + " \"mixed\")";
  const struct {
    const char* what;
    std::string structure;
    std::string error;
  } cases[] = {
      {"an atom", "NIL", malformed},
      {"a string", "\"text\"", malformed},
      {"an empty list", "()", malformed},
      {"a single part of six fields", "(\"text\" \"plain\" NIL NIL NIL \"7bit\")", malformed},
      {"a multipart with an empty part", "(() \"mixed\")", malformed},
      {"a short part inside a multipart",
       "((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)(\"image\" \"png\" NIL) \"mixed\")", malformed},
      {"a short part two levels down", "(((\"text\" \"plain\") \"alternative\") \"mixed\")", malformed},
      {"multiparts nested past the bound", deep, "Unable to parse response: body structure nested too deeply"},
  };
  for (const auto& c : cases) {
    auto r = parse_response("* 1 FETCH (BODYSTRUCTURE " + c.structure + ")\r\n");
    // The response itself must parse in each case, which shows that the refusal comes from
    // parse_body_structure and not from the step before.
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    auto bs = parse_body_structure(r->args[0].items[1]);
    ASSERT_FALSE(bs.ok()) << c.what;
    EXPECT_EQ(bs.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace corvane::imap
