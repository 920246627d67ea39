#pragma once
// The header fields that name and describe a message in the export files,
// read from its header block alone (the body is never parsed for them).
#include <optional>
#include <string>
#include <string_view>

#include "message_date.h"

namespace ravelin {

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

}  // namespace ravelin
