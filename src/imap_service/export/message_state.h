#pragma once
// What the source tells of a message besides its bytes: its flags and the
// time the server received it. The converter writes them where each format
// keeps a message's state, so readers show mail as read, answered or flagged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::exporting {

struct MessageState {
  std::optional<std::vector<std::string>> flags;  // IMAP flags and keywords; none when not known
  std::optional<std::int64_t> internal_date;      // seconds since 1970, UTC

  bool operator==(const MessageState&) const = default;
};

// An IMAP date-time ("17-Jul-1996 02:44:25 -0700", the day may be led by a
// blank) as seconds since 1970, UTC; none when it does not read.
std::optional<std::int64_t> parse_internal_date(std::string_view text);

}  // namespace corvane::exporting
