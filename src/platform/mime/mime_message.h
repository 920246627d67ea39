#pragma once
// A parsed MIME message over GMime. The message owns its whole GMime tree;
// parts are views that stay valid while the message lives. No GObject
// reference counting escapes this layer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace corvane::mime {

class MimePart {
 public:
  // type/subtype in lower case without parameters: "text/plain" for a part
  // without Content-Type, "message/rfc822" for such a part in a digest.
  std::string content_type() const;
  // A parameter of the first Content-Disposition or of the Content-Type,
  // decoded (RFC 2231 and encoded words); none when absent.
  std::optional<std::string> disposition_param(const char* name) const;
  std::optional<std::string> content_type_param(const char* name) const;
  // The Content-Disposition's value in lower case ("inline", "attachment");
  // none without the header.
  std::optional<std::string> disposition() const;
  // The Content-ID without its angle brackets; none without one.
  std::optional<std::string> content_id() const;
  // The members of a multipart, in order. Empty for every other part: an
  // attached message is not entered.
  std::vector<MimePart> children() const;
  // True for a multipart or an attached message: a part whose content is an
  // entity of its own, written back by GMime rather than kept as it came.
  bool is_container() const;
  // The body with its transfer encoding undone; none when it cannot be
  // decoded (for example base64 that is not base64). A container's content
  // is GMime's writing of it, with the line ends the message came with.
  std::optional<std::string> decoded_bytes() const;
  // The number of bytes decoded_bytes() gives, counted as the body is
  // decoded piece by piece: the bytes themselves are never held.
  std::optional<std::uint64_t> decoded_size() const;
  // The decoded body converted from its declared charset to UTF-8 (see
  // to_utf8); none when its transfer encoding cannot be undone.
  std::optional<std::string> text_utf8() const;
  // For an attached message (message/rfc822): its decoded Subject, the
  // empty text when it has none. None for every other part.
  std::optional<std::string> attached_message_subject() const;

  // crlf: the message came with CR LF line ends, so a container is written
  // out with them too and keeps the size it has on the server.
  MimePart(void* object, bool crlf) : object_(object), crlf_(crlf) {}

 private:
  void* object_;  // GMimeObject*, owned by the message
  bool crlf_;
};

// A mailbox of an address field, or a group with its mailboxes.
struct MailAddress {
  std::string name;                  // the display name, decoded; empty without one
  std::string address;               // the address alone; empty for a group
  std::vector<MailAddress> members;  // a group's mailboxes, in order
};

// The moment a Date field names, and the zone it was written in.
struct MessageDate {
  std::int64_t unix_seconds = 0;
  int offset_minutes = 0;
};

// The moment a Date field's value names, read as a parsed message's date()
// reads it; nothing for a value that names none.
std::optional<MessageDate> date_of_value(const std::string& value);

enum class AddressField { from, to, cc };

class MimeMessage {
 public:
  // Parses the bytes as one message with its part tree; the message keeps a
  // copy of them. Text on failure: "Failed to parse MIME message".
  static Result<MimeMessage> parse(std::string_view bytes);
  // The same, taking the bytes over: the parts read them where they stand,
  // so a message is held once however large it is.
  static Result<MimeMessage> parse_owned(std::string bytes);
  // Parses the header block alone, up to the first empty line: the body is
  // never read, however large it is, and the message has an empty body.
  static Result<MimeMessage> parse_head(std::string_view message);

  // The top part (for a message without MIME structure, its single body).
  MimePart root() const;
  // The decoded value (encoded words decoded, folded lines joined) of the
  // first header with this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;

  // The decoded Subject; none without one.
  std::optional<std::string> subject() const;
  // The mailboxes and groups of the field, in order.
  std::vector<MailAddress> addresses(AddressField field) const;
  // The same list written out for reading, decoded: "Name <address>" and
  // the bare address of each mailbox, "Name: members;" for a group, ", "
  // between them. Empty when the field is missing or names no one.
  std::string address_text(AddressField field) const;
  // The Date; none when it is missing or cannot be read.
  std::optional<MessageDate> date() const;

  struct Owner {
    void operator()(void* obj) const;
  };
  // The message bytes under GMime's memory stream, which reads them in place.
  struct Bytes;
  struct BytesOwner {
    void operator()(Bytes* bytes) const;
  };

 private:
  static Result<MimeMessage> parse_held(std::unique_ptr<Bytes, BytesOwner> bytes);

  // Declared first, so the GMime tree that reads them goes before them.
  std::unique_ptr<Bytes, BytesOwner> bytes_;
  std::unique_ptr<void, Owner> message_;  // GMimeMessage*
  bool crlf_ = false;
};

// Converts text in the named charset to UTF-8, leniently, so ordinary mail
// always shows: a sequence that is not valid in the charset becomes U+FFFD;
// text without a charset, or with a label iconv does not know, is taken as
// UTF-8 when valid, else as ISO-8859-1.
std::optional<std::string> to_utf8(std::string_view bytes, const std::optional<std::string>& charset);
// The same, handing back the bytes themselves, without a copy, when they are
// UTF-8 already.
std::optional<std::string> to_utf8(std::string&& bytes, const std::optional<std::string>& charset);

}  // namespace corvane::mime
