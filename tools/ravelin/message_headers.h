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

// Only what a message's file is named and dated by: subject, the sender
// (from, from_name, from_address) and date, read as read_message_headers
// reads them; the other fields stay empty. Faster: the fields nothing here
// needs are not parsed, nor the sender without with_sender.
MessageHeaders read_naming_headers(std::string_view message, bool with_sender = true);

// The sender's address alone (from_address as read_message_headers reads
// it). A From field of the plain forms, "addr@example.com" or "Name
// <addr@example.com>" in ASCII without quotes, comments, encoded words or
// an international domain, among fields that are all well formed, is read
// where it stands; any other goes through the parser.
std::string sender_address(std::string_view message);

}  // namespace ravelin
