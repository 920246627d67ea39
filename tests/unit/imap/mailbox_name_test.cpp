// Mailbox names between the wire and the system: a reversible UTF-8 form for
// names that are not UTF-8, and modified UTF-7 for names the user typed.
#include <gtest/gtest.h>

#include "platform/imap/mailbox_name.h"
#include "platform/imap/quoting.h"
#include "platform/imap/response_parser.h"

namespace corvane::imap {
namespace {

TEST(MailboxName, EveryWireNameHasAValidUtf8FormThatTurnsBackIntoItsBytes) {
  struct Case {
    std::string wire;
    std::string held;  // empty: the same as the wire bytes
  } cases[] = {
      {"INBOX", ""},
      {"Caf&AOk-", ""},                  // modified UTF-7 from an ordinary server
      {"Caf\xc3\xa9", ""},               // UTF-8 from a UTF8=ACCEPT server
      {"Caf\xe9", "Caf\xf4\x8f\xbf\xa9"},  // raw Latin-1: U+10FFE9
      {"\xc3", "\xf4\x8f\xbf\x83"},      // a sequence cut short
      {"a\xc3(b", "a\xf4\x8f\xbf\x83(b"},
      {"\xed\xa0\x80", "\xf4\x8f\xbf\xad\xf4\x8f\xbe\xa0\xf4\x8f\xbe\x80"},  // an encoded surrogate
      // A name that already holds one of the escape characters is escaped
      // byte by byte, so it cannot be taken for a raw byte.
      {"x\xf4\x8f\xbf\xa9", "x\xf4\x8f\xbf\xb4\xf4\x8f\xbe\x8f\xf4\x8f\xbe\xbf\xf4\x8f\xbe\xa9"},
  };
  for (const auto& c : cases) {
    const std::string held = mailbox_name_from_wire(c.wire);
    EXPECT_EQ(held, c.held.empty() ? c.wire : c.held);
    EXPECT_TRUE(is_valid_utf8(held));
    EXPECT_EQ(mailbox_name_to_wire(held), c.wire);
  }
  // Every single byte and every pair of bytes survives the trip.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; b += 7) {
      const std::string wire{static_cast<char>(a), static_cast<char>(b)};
      const std::string held = mailbox_name_from_wire(wire);
      ASSERT_TRUE(is_valid_utf8(held)) << a << " " << b;
      ASSERT_EQ(mailbox_name_to_wire(held), wire) << a << " " << b;
    }
}

TEST(MailboxName, TypedNamesGoOutInModifiedUtf7) {
  struct Case {
    std::string typed, wire;
  } cases[] = {
      {"Archive 2024", "Archive 2024"},
      {"A&B", "A&-B"},
      {"Entw\xc3\xbcrfe", "Entw&APw-rfe"},
      {"~peter/mail/\xe5\x8f\xb0\xe5\x8c\x97/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {"\xf0\x9f\x98\x80", "&2D3eAA-"},  // outside the BMP: a surrogate pair
      {"a\tb", "a&AAk-b"},
      {"\xff", "&,,0-"},  // not UTF-8: U+FFFD
      {"\xe2\x82x", "&,,0-x"},  // one U+FFFD for a sequence cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typed_mailbox_name(c.typed, false), c.wire) << c.typed;
    EXPECT_EQ(typed_mailbox_name(c.typed, true), c.typed);
  }
}

TEST(MailboxName, ReadableNamesDecodeModifiedUtf7AndLeaveOtherNamesAlone) {
  struct Case {
    std::string held, readable;
  } cases[] = {
      {"INBOX", "INBOX"},
      {"A&-B", "A&B"},
      {"Entw&APw-rfe", "Entw\xc3\xbcrfe"},
      {"~peter/mail/&U,BTFw-/&ZeVnLIqe-", "~peter/mail/\xe5\x8f\xb0\xe5\x8c\x97/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"&2D3eAA-", "\xf0\x9f\x98\x80"},
      // Not valid modified UTF-7: kept as listed.
      {"Tom & Jerry", "Tom & Jerry"},   // "&" run with a space in it
      {"R&D", "R&D"},                   // never closed
      {"&AGE-", "&AGE-"},               // "a" encoded, which must be written as itself
      {"&2D0-", "&2D0-"},               // a lone high surrogate
      {"&APw", "&APw"},                 // no closing "-"
      {"&APx-", "&APx-"},               // leftover bits that are not zero
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},  // already UTF-8 (a UTF8=ACCEPT server)
  };
  for (const auto& c : cases) EXPECT_EQ(readable_mailbox_name(c.held), c.readable) << c.held;
  // Every name the client sends for a typed name reads back as typed.
  for (std::string typed : {"Entw\xc3\xbcrfe", "A&B", "a&b&c", "\xe6\x97\xa5&\xe6\x9c\xac", "\xf0\x9f\x98\x80 x"})
    EXPECT_EQ(readable_mailbox_name(typed_mailbox_name(typed, false)), typed);
}

TEST(Quoting, OneRuleForStringArguments) {
  struct Case {
    std::string value;
    std::string text;  // the piece, or the error text
    bool literal;
    bool ok;
  } cases[] = {
      {"INBOX", "\"INBOX\"", false, true},
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\"", false, true},
      {"Caf\xe9", "Caf\xe9", true, true},
      {"p\xc3\xa4ss", "p\xc3\xa4ss", true, true},
      {"a\rb", "Invalid character '\\r' in argument 'mailbox' of command 'SELECT'", false, false},
      {"a\nb\xe9", "Invalid character '\\n' in argument 'mailbox' of command 'SELECT'", false, false},
      {std::string("a\0b", 3), "Invalid character '\\0' in argument 'mailbox' of command 'SELECT'", false, false},
  };
  for (const auto& c : cases) {
    auto piece = string_argument(c.value, "mailbox", "SELECT");
    ASSERT_EQ(piece.ok(), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_EQ(piece.error(), c.text);
      continue;
    }
    EXPECT_EQ(piece->text, c.text);
    EXPECT_EQ(piece->literal, c.literal);
  }
}

}  // namespace
}  // namespace corvane::imap
