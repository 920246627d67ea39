// The Date field read where it stands gives what GMime's reading of a parsed
// message gives, on every value it answers for, and leaves every other value
// to GMime.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/mime/mime_message.h"
#include "platform/mime/plain_date.h"

namespace corvane::mime {
namespace {

std::optional<MessageDate> gmime_reading(const std::string& value) {
  auto message = MimeMessage::parse("Date: " + value + "\r\nSubject: s\r\n\r\nbody\r\n");
  if (!message) return std::nullopt;
  return message->date();
}

void expect_same(const std::optional<MessageDate>& got, const std::optional<MessageDate>& want,
                 const std::string& value) {
  ASSERT_EQ(got.has_value(), want.has_value()) << value;
  if (!got) return;
  EXPECT_EQ(got->unix_seconds, want->unix_seconds) << value;
  EXPECT_EQ(got->offset_minutes, want->offset_minutes) << value;
}

TEST(PlainDate, CalendarDaysTimesAndZonesReadAsGMimeReadsThem) {
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* weekdays[] = {"", "Mon, ", "Sun, ", "Thu, "};  // not always the day's own
  const char* times[] = {"00:00:00", "23:59:59", "12:34", "07:08:09"};
  const char* zones[] = {"+0000", "-0000", "+0100", "-0800", "+0530", "+1400", "-1200", "-1459", "+1345"};
  std::size_t answered = 0, i = 0;
  for (int year : {1970, 1999, 2000, 2024, 2038, 2100, 2400, 9999})
    for (const char* month : months)
      for (int day : {1, 9, 28, 29, 30, 31})
        for (const char* time : times) {
          ++i;
          const std::string value = std::string(weekdays[i % 4]) + std::to_string(day) + " " + month + " " +
                                    std::to_string(year) + " " + time + " " + zones[i % 9];
          const auto plain = plain_date(value);
          // Days past a month's end are GMime's to read.
          if (!plain) continue;
          ++answered;
          expect_same(plain, gmime_reading(value), value);
          expect_same(date_of_value(value), gmime_reading(value), value);
        }
  EXPECT_GT(answered, 1000u);
}

TEST(PlainDate, OtherFormsAreLeftToGMime) {
  const std::string values[] = {
      "Tue,  2 Jan 2024 10:00:00 +0100",   // two spaces
      "Tue,2 Jan 2024 10:00:00 +0100",     // none after the comma
      " 2 Jan 2024 10:00:00 +0100",        // one before
      "2 Jan 2024 10:00:00 +0100 ",        // one after
      "2 Jan 24 10:00:00 +0100",           // a two-digit year
      "2 Jan 1969 10:00:00 +0100",         // before 1970
      "2 Jan 1900 10:00:00 +0100",
      "2 Jan 2024 10:00:00 GMT",           // a zone by name
      "2 Jan 2024 10:00:00 +0100 (CET)",   // a comment
      "2 jan 2024 10:00:00 +0100",         // a month in lower case
      "Tue 2 Jan 2024 10:00:00 +0100",     // no comma
      "2 Jan 2024 24:00:00 +0000",         // no such hour
      "2 Jan 2024 10:60:00 +0000",
      "2 Jan 2024 10:00:60 +0000",         // a leap second
      "29 Feb 2023 10:00:00 +0000",        // no such day
      "31 Apr 2024 10:00:00 +0000",
      "0 Jan 2024 10:00:00 +0000",
      "2 Jan 2024 10:00:00 +1500",         // past the zones in use
      "2 Jan 2024 10:00:00 +0160",
      "2 Jan 2024 10:00:00 +100",
      "2 Jan 2024 1:00:00 +0000",
      "2 Jan 2024 10:00 +0000 x",
      "Tuesday, 2 Jan 2024 10:00:00 +0100",
      "",
      "not a date",
  };
  for (const auto& value : values) {
    EXPECT_FALSE(plain_date(value)) << value;
    expect_same(date_of_value(value), gmime_reading(value), value);
  }
}

}  // namespace
}  // namespace corvane::mime
