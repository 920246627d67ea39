/*
 * Checks how text becomes one quoted command argument and which number sets may stand in a
 * command, comparing refusals by their full error text.
 */
#include <gtest/gtest.h>

#include "platform/imap/quoting.h"

namespace corvane::imap {
namespace {

TEST(Quoting, EscapesBackslashAndQuoteAndRefusesLineBreaks) {
  EXPECT_EQ(*quote_argument("", "mailbox", "SELECT"), "\"\"");
  // Each quote and each backslash gains a backslash, while the space and the non-ASCII letter pass
  // unchanged.
  EXPECT_EQ(*quote_argument("p\"a\\ss ü", "password", "LOGIN"), "\"p\\\"a\\\\ss ü\"");
  auto lf = quote_argument("a\nb", "password", "LOGIN");
  ASSERT_FALSE(lf.ok());
  EXPECT_EQ(lf.error(), "Invalid character '\\n' in argument 'password' of command 'LOGIN'");
  auto cr = quote_argument("a\rb", "username", "LOGIN");
  EXPECT_EQ(cr.error(), "Invalid character '\\r' in argument 'username' of command 'LOGIN'");
}

TEST(Quoting, SequenceSets) {
  for (const char* good : {"1", "1:5", "3,7,9:10", "1:*", "*"}) EXPECT_TRUE(check_sequence_set(good, "FETCH").ok()) << good;
  // The entry with a line break would otherwise end its command and start a second one, A2 LOGOUT.
  for (const char* bad : {"1 2", "1:", ",1", "1,,2", "1:2:3x", "a", "1\r\nA2 LOGOUT", "1 BODY[]"})
    EXPECT_FALSE(check_sequence_set(bad, "FETCH").ok()) << bad;
  EXPECT_TRUE(check_page_uid_set("17").ok());
  EXPECT_TRUE(check_page_uid_set("1:4,9").ok());
  // The star that check_sequence_set accepts is refused here.
  auto star = check_page_uid_set("1:*");
  ASSERT_FALSE(star.ok());
  EXPECT_EQ(star.error(), "Invalid UID set '1:*'");
  EXPECT_EQ(check_page_uid_set("5 RFC822").error(), "Invalid UID set '5 RFC822'");
}

}  // namespace
}  // namespace corvane::imap
