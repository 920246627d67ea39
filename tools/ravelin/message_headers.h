#pragma once
// The header fields that name and describe a message in the export files,
// read from its header block alone (the body is never parsed for them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravelin {

struct MessageDate {
  std::int64_t unix_seconds = 0;
  int offset_minutes = 0;  // the zone the Date header was written in
};

struct MessageHeaders {
  // Decoded texts in UTF-8; empty when the header is missing.
  std::string subject;
  std::string from;            // as it reads: "Name <address>"
  std::string from_name;       // the display name, else the address
  std::string from_address;    // the address alone
  std::string to;
  std::string cc;
  std::string message_id;
  std::optional<MessageDate> date;
};

// Never fails: a header block that cannot be read gives empty fields.
MessageHeaders read_message_headers(std::string_view message);

// The header block: the bytes up to the first empty line.
std::string_view header_block(std::string_view message);

// "YYYY-MM-DD" in the date's own zone.
std::string calendar_date(const MessageDate& d);
// "Www Mmm dd hh:mm:ss yyyy" in UTC, as mbox From_ lines have it.
std::string asctime_utc(std::int64_t unix_seconds);

}  // namespace ravelin
