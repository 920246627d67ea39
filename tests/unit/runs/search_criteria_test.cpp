/*
 * Checks how FilterSettings turn into the text of an IMAP search: which clauses appear, in what
 * order, and how dates and quoted values are written. Most tests compare the whole text from
 * build_search_criteria, and one hands the criteria on to imap::search_pieces to see how a
 * non-ASCII value is sent. The date helpers are tested by themselves at the end.
 */
#include "imap_service/runs/search_criteria.h"

#include <gtest/gtest.h>

namespace corvane::runs {
namespace {

using namespace std::chrono;

FilterSettings dated(std::optional<std::string> from, std::optional<std::string> to) {
  FilterSettings f;
  f.is_date_filter_enabled = true;
  f.date_from = std::move(from);
  f.date_to = std::move(to);
  return f;
}

TEST(SearchCriteria, NoFiltersIsAll) { EXPECT_EQ(build_search_criteria(FilterSettings{}).text(), "ALL"); }

TEST(SearchCriteria, FullExampleKeepsClauseOrderAndTrims) {
  FilterSettings f = dated("2024-01-05", "2024-02-01");
  f.search_from = "  Alice \t";
  f.search_to = "";
  f.search_subject = "report";
  EXPECT_EQ(build_search_criteria(f).text(),
            "ALL SINCE 05-Jan-2024 BEFORE 01-Feb-2024 FROM \"Alice\" SUBJECT \"report\"");
}

TEST(SearchCriteria, DateClausesOnlyWhenEnabledAndParsable) {
  struct Case {
    std::optional<std::string> from, to;
    bool enabled;
    std::string expected;
  };
  // Each date is judged alone, so a bad one drops only its own clause: month 13 loses SINCE while
  // BEFORE stays. 30 February is refused but 29 February 2024 is a real day, a trailing x spoils a
  // date, and 2024-7-4 is accepted and written with two digits as 04-Jul-2024.
  const Case cases[] = {
      {"2024-01-05", "2024-02-01", false, "ALL"},
      {"2024-13-01", "2024-03-31", true, "ALL BEFORE 31-Mar-2024"},
      {"05/01/2024", std::nullopt, true, "ALL"},
      {"", "", true, "ALL"},
      {"2024-02-30", "2023-12-09", true, "ALL BEFORE 09-Dec-2023"},
      {"2024-02-29", std::nullopt, true, "ALL SINCE 29-Feb-2024"},
      {"2024-06-01x", "2024-7-4", true, "ALL BEFORE 04-Jul-2024"},
  };
  for (const auto& c : cases) {
    FilterSettings f = dated(c.from, c.to);
    f.is_date_filter_enabled = c.enabled;
    EXPECT_EQ(build_search_criteria(f).text(), c.expected) << c.from.value_or("-") << " " << c.to.value_or("-");
  }
}

TEST(SearchCriteria, QuotesBackslashesAndLineBreaksInSearchText) {
  FilterSettings f;
  f.search_from = "a\"b\\c";
  // CR and LF are dropped, not escaped, since an IMAP quoted string cannot hold them and a line
  // break would end the command line.
  f.search_to = "x\r\ny";
  f.search_subject = " \u00a0\u3000 ";  // only Unicode blanks: no clause
  EXPECT_EQ(build_search_criteria(f).text(), "ALL FROM \"a\\\"b\\\\c\" TO \"xy\"");
}

TEST(SearchCriteria, NonAsciiTextGoesOutAsUtf8AndUnicodeBlanksAreTrimmed) {
  FilterSettings f;
  f.search_subject = "\u2003Grüße\u00a0";
  EXPECT_EQ(build_search_criteria(f).text(), "ALL SUBJECT \"Grüße\"");
  // On the wire the 8-bit value goes as a literal, under CHARSET UTF-8.
  auto pieces = imap::search_pieces(build_search_criteria(f), "UID SEARCH");
  ASSERT_TRUE(pieces.ok()) << pieces.error();
  ASSERT_FALSE(pieces->empty());
  std::string line;
  // Joining all pieces but the last keeps the test independent of where the plain text is split;
  // only the final piece may be a literal.
  for (std::size_t i = 0; i + 1 < pieces->size(); ++i) {
    EXPECT_FALSE((*pieces)[i].literal) << i;
    line += (*pieces)[i].text;
  }
  EXPECT_EQ(line, "CHARSET UTF-8 ALL SUBJECT ");
  EXPECT_TRUE(pieces->back().literal);
  EXPECT_EQ(pieces->back().text, "Grüße");
}

TEST(DeltaClause, UsesTheUtcDay) {
  // At 23:30 UTC it is already 1 July in zones east of Greenwich, so a conversion to local time
  // would show there as 01-Jul.
  auto t = sys_days{2024y / June / 30} + 23h + 30min;
  EXPECT_EQ(delta_clause(t), "SINCE 30-Jun-2024");
  EXPECT_EQ(delta_clause(sys_days{2025y / January / 1}), "SINCE 01-Jan-2025");
}

TEST(ImapDate, EnglishMonthsWhateverTheLocale) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (unsigned m = 1; m <= 12; ++m) {
    EXPECT_EQ(imap_date(year{2024} / month{m} / day{7}), std::string("07-") + names[m - 1] + "-2024");
  }
}

}  // namespace
}  // namespace corvane::runs
