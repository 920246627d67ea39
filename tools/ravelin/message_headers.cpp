#include "message_headers.h"

#include <cctype>
#include <optional>

#include "platform/ascii_case.h"
#include "platform/mime/message_id.h"
#include "platform/mime/mime_message.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

std::string text(const char* s) { return s ? corvane::utf8::mend(s) : std::string(); }

std::string text(const std::string& s) { return text(s.c_str()); }
std::string text(const std::optional<std::string>& s) { return s ? text(*s) : std::string(); }

void read_sender_and_date(const corvane::mime::MimeMessage& m, MessageHeaders& h, bool with_sender = true) {
  using corvane::mime::AddressField;
  h.subject = text(m.subject());
  h.date = m.date();
  if (!with_sender) return;
  h.from = text(m.address_text(AddressField::from));
  const std::vector<corvane::mime::MailAddress> from = m.addresses(AddressField::from);
  if (!from.empty()) {
    h.from_name = text(from.front().name);
    h.from_address = text(from.front().address);
    if (h.from_name.empty()) h.from_name = h.from_address;
  }
}

// The Message-ID as the export files list it: the id within its angle
// brackets (whatever stands around them, such as a comment, left out), else
// the whole value.
std::string listed_message_id(std::string_view message) {
  const std::optional<std::string> value = corvane::mime::header_message_id(message);
  if (!value) return {};
  const std::size_t open = value->find('<');
  const std::size_t close = open == std::string::npos ? open : value->find('>', open + 1);
  if (close == std::string::npos) return text(*value);
  return text(value->substr(open + 1, close - open - 1));
}

// Whether a header field of this name is kept for the naming fields: those
// fields themselves, and those that can change how a header is read.
bool kept_for_naming(std::string_view name, bool with_sender) {
  if (with_sender && corvane::ascii::iequals(name, "from")) return true;
  for (std::string_view kept : {"subject", "date", "mime-version", "content-type"})
    if (corvane::ascii::iequals(name, kept)) return true;
  return false;
}

// The header block with the fields that name nothing left out, each with its
// continuation lines. Every line that does not begin a well-formed field
// ("name:" with a name of printable ASCII) is kept as it stands, so the
// parser meets the same block structure.
std::string naming_block(std::string_view message, bool with_sender) {
  std::string out;
  bool keeping = true;
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t end = message.find('\n', at);
    end = end == std::string_view::npos ? message.size() : end + 1;
    const std::string_view line = message.substr(at, end - at);
    // The empty line that ends the block; as the parser's own reading has it,
    // a first line is never that line.
    if (at > 0 && (line == "\n" || line == "\r\n")) break;
    if (line[0] != ' ' && line[0] != '\t') {
      const std::size_t colon = line.find(':');
      bool field = colon != std::string_view::npos && colon > 0;
      for (std::size_t i = 0; field && i < colon; ++i)
        field = static_cast<unsigned char>(line[i]) > 32 && static_cast<unsigned char>(line[i]) < 127;
      keeping = !field || kept_for_naming(line.substr(0, colon), with_sender);
    }
    if (keeping) out.append(line);
    at = end;
  }
  return out;
}

// The address of "local@domain" of the plain characters only.
bool plain_address(std::string_view a) {
  const std::size_t at = a.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= a.size() || a.find('@', at + 1) != std::string_view::npos)
    return false;
  const std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (char c : local)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("._%+-").find(c) == std::string_view::npos)
      return false;
  if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos) return false;
  for (char c : domain)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  // An international domain is decoded by the parser.
  std::string lower = corvane::ascii::lower(domain);
  return lower.find("xn--") == std::string::npos;
}

// The address of a plain From value, or nothing.
std::optional<std::string> plain_sender(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  const std::size_t open = value.find('<');
  if (open == std::string_view::npos) {
    if (!plain_address(value)) return std::nullopt;
    return std::string(value);
  }
  if (value.back() != '>' || value.find('<', open + 1) != std::string_view::npos) return std::nullopt;
  // The display name: words of letters, digits and spaces alone.
  for (char c : value.substr(0, open))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') return std::nullopt;
  const std::string_view address = value.substr(open + 1, value.size() - open - 2);
  if (!plain_address(address)) return std::nullopt;
  return std::string(address);
}

// Walks a header block of well-formed fields in ASCII, a line at a time:
// `field(name, value)` for each field's first line, `folded()` for each
// line that continues a field; either answers false to give the block up.
// True once the blank line after at least one field is reached; false for
// any other block (one without its end, a line that is no field).
template <typename Field, typename Folded>
bool walk_plain_fields(std::string_view message, const Field& field, const Folded& folded) {
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t end = message.find('\n', at);
    if (end == std::string_view::npos) return false;  // a block without its end
    std::string_view line = message.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return at != 0;
    for (char c : line)
      if (static_cast<unsigned char>(c) >= 127 || (static_cast<unsigned char>(c) < 32 && c != '\t')) return false;
    if (line.front() == ' ' || line.front() == '\t') {
      if (at == 0 || !folded()) return false;
    } else {
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return false;
      for (std::size_t i = 0; i < colon; ++i)
        if (static_cast<unsigned char>(line[i]) <= 32) return false;
      if (!field(line.substr(0, colon), line.substr(colon + 1))) return false;
    }
    at = end + 1;
  }
  return false;
}

// The From value of a header block of well-formed fields with one From
// field on one line; nothing for any other block.
std::optional<std::string_view> plain_from_field(std::string_view message) {
  std::optional<std::string_view> from;
  bool in_from = false;
  const bool plain = walk_plain_fields(
      message,
      [&](std::string_view name, std::string_view value) {
        in_from = corvane::ascii::iequals(name, "from");
        if (!in_from) return true;
        if (from) return false;
        from = value;
        return true;
      },
      [&] { return !in_from; });
  if (!plain) return std::nullopt;
  return from;
}

// The Subject and Date values of a header block of well-formed fields, each
// on one line, in ASCII, with at most one Subject and one Date; nothing for
// any other block.
struct PlainNamingFields {
  std::optional<std::string_view> subject;
  std::optional<std::string_view> date;
};

std::optional<PlainNamingFields> plain_naming_fields(std::string_view message) {
  PlainNamingFields out;
  const bool plain = walk_plain_fields(
      message,
      [&](std::string_view name, std::string_view value) {
        std::optional<std::string_view>* slot = nullptr;
        if (corvane::ascii::iequals(name, "subject")) slot = &out.subject;
        else if (corvane::ascii::iequals(name, "date")) slot = &out.date;
        if (!slot) return true;
        if (*slot) return false;
        *slot = value;
        return true;
      },
      [] { return false; });  // folded: the parser reads it
  if (!plain) return std::nullopt;
  return out;
}

std::string_view trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Subject and date read where they stand, for a plain block whose subject
// holds no encoded word; nothing for any other, which the parser reads.
std::optional<MessageHeaders> plain_subject_and_date(std::string_view message) {
  const auto fields = plain_naming_fields(message);
  if (!fields) return std::nullopt;
  MessageHeaders h;
  if (fields->subject) {
    const std::string_view subject = trimmed(*fields->subject);
    if (subject.find("=?") != std::string_view::npos) return std::nullopt;
    h.subject = std::string(subject);
  }
  if (fields->date) h.date = corvane::mime::date_of_value(std::string(trimmed(*fields->date)));
  return h;
}

}  // namespace

std::string sender_address(std::string_view message) {
  if (auto field = plain_from_field(message))
    if (auto address = plain_sender(*field)) return std::move(*address);
  return read_naming_headers(message).from_address;
}

MessageHeaders read_message_headers(std::string_view message) {
  using corvane::mime::AddressField;
  MessageHeaders h;
  auto m = corvane::mime::MimeMessage::parse_head(message);
  if (!m) return h;
  read_sender_and_date(*m, h);
  h.message_id = listed_message_id(message);
  h.to = text(m->address_text(AddressField::to));
  h.cc = text(m->address_text(AddressField::cc));
  return h;
}

MessageHeaders read_naming_headers(std::string_view message, bool with_sender) {
  if (!with_sender)
    if (auto quick = plain_subject_and_date(message)) return std::move(*quick);
  MessageHeaders h;
  auto m = corvane::mime::MimeMessage::parse_head(naming_block(message, with_sender));
  if (m) read_sender_and_date(*m, h, with_sender);
  return h;
}

}  // namespace ravelin
