#pragma once
// What a readable rendering of a message needs: its text and HTML bodies
// and its attachments, from the whole MIME tree.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mime/mime_message.h"
#include "platform/result.h"

namespace ravelin {

struct Attachment {
  std::string name;          // a safe file name, unique within the message
  std::string content_type;
  corvane::mime::MimePart part;  // valid while the MessageContent lives
};

struct MessageContent {
  std::optional<corvane::mime::MimeMessage> message;  // owns the parts
  std::optional<std::string> text;  // UTF-8
  std::optional<std::string> html;  // UTF-8
  std::vector<Attachment> attachments;
};

// A message that MIME cannot read gives its bytes, made valid UTF-8, as text.
MessageContent read_message_content(std::string_view bytes);

// The text body, else the HTML body as plain text, else empty; CRLF
// line ends become LF.
std::string readable_text(const MessageContent& content);

}  // namespace ravelin
