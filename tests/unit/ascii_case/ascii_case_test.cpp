/*
 * Pins down that case folding changes the ASCII letters and no other bytes, that the comparison
 * follows the same rule, and that a virtual folder is known by a case-sensitive prefix.
 */
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include "records/virtual_folder_id.h"

namespace corvane {
namespace {

TEST(AsciiCase, OnlyLettersOfAsciiFold) {
  struct Case {
    std::string text, lower, upper;
  };
  // The row with a NUL gives its length, 3, since a string made from the bare literal would end
  // after "A".
  const Case cases[] = {
      {"UIDNEXT 5", "uidnext 5", "UIDNEXT 5"},
      {"\\NoSelect", "\\noselect", "\\NOSELECT"},
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"", "", ""},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of A-Z and a-z stay
      {"\xC3\x84rger \xC3\xA4", "\xC3\x84rger \xC3\xA4", "\xC3\x84RGER \xC3\xA4"},  // UTF-8 bytes stay
      {std::string("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii::lower(c.text), c.lower) << c.text;
    EXPECT_EQ(ascii::upper(c.text), c.upper) << c.text;
  }
}

TEST(AsciiCase, EqualsIgnoringCase) {
  EXPECT_TRUE(ascii::iequals("Message-ID", "message-id"));
  EXPECT_TRUE(ascii::iequals(".PNG", ".png"));
  EXPECT_TRUE(ascii::iequals("", ""));
  EXPECT_FALSE(ascii::iequals("message-id", "message-i"));
  // These pairs differ only by 0x20, as "A" and "a" do (0x84 and 0xA4, "[" 0x5B and "{" 0x7B), so
  // a comparison that just ignored that bit would fail here.
  EXPECT_FALSE(ascii::iequals("\xC3\x84", "\xC3\xA4"));
  EXPECT_FALSE(ascii::iequals("[", "{"));
}

TEST(VirtualFolderId, ThePrefixByteForByte) {
  EXPECT_TRUE(records::is_virtual_folder("virtual_"));
  EXPECT_TRUE(records::is_virtual_folder("virtual_calendar"));
  EXPECT_FALSE(records::is_virtual_folder("Virtual_calendar"));
  EXPECT_FALSE(records::is_virtual_folder("virtual"));
  EXPECT_FALSE(records::is_virtual_folder("INBOX/virtual_x"));
}

}  // namespace
}  // namespace corvane
