#include "message_headers.h"

#include "platform/mime/mime_message.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

std::string text(const char* s) { return s ? corvane::utf8::mend(s) : std::string(); }

std::string text(const std::string& s) { return text(s.c_str()); }
std::string text(const std::optional<std::string>& s) { return s ? text(*s) : std::string(); }

}  // namespace

MessageHeaders read_message_headers(std::string_view message) {
  using corvane::mime::AddressField;
  MessageHeaders h;
  auto m = corvane::mime::MimeMessage::parse_head(message);
  if (!m) return h;
  h.subject = text(m->subject());
  h.message_id = text(m->message_id());
  h.from = text(m->address_text(AddressField::from));
  const std::vector<corvane::mime::MailAddress> from = m->addresses(AddressField::from);
  if (!from.empty()) {
    h.from_name = text(from.front().name);
    h.from_address = text(from.front().address);
    if (h.from_name.empty()) h.from_name = h.from_address;
  }
  h.to = text(m->address_text(AddressField::to));
  h.cc = text(m->address_text(AddressField::cc));
  h.date = m->date();
  return h;
}

}  // namespace ravelin
