#include "message_headers.h"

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

}  // namespace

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
  MessageHeaders h;
  auto m = corvane::mime::MimeMessage::parse_head(naming_block(message, with_sender));
  if (m) read_sender_and_date(*m, h, with_sender);
  return h;
}

}  // namespace ravelin
