// The header fields a message is named and listed by, as GMime reads them.
#include <gmime/gmime.h>

#include "platform/mime/gmime_owners.h"
#include "platform/mime/mime_message.h"
#include "platform/mime/plain_date.h"

namespace corvane::mime {
namespace {

GMimeMessage* message_of(void* p) { return static_cast<GMimeMessage*>(p); }

std::optional<std::string> text_or_none(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

InternetAddressList* list_of(GMimeMessage* m, AddressField field) {
  switch (field) {
    case AddressField::from: return g_mime_message_get_from(m);
    case AddressField::to: return g_mime_message_get_to(m);
    case AddressField::cc: return g_mime_message_get_cc(m);
  }
  return nullptr;
}

std::vector<MailAddress> addresses_of(InternetAddressList* list) {
  std::vector<MailAddress> out;
  if (list == nullptr) return out;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    MailAddress entry;
    if (const char* name = internet_address_get_name(a)) entry.name = name;
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      if (const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))) entry.address = addr;
    } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
      entry.members = addresses_of(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

std::optional<std::string> MimeMessage::subject() const {
  return text_or_none(g_mime_message_get_subject(message_of(message_.get())));
}

std::vector<MailAddress> MimeMessage::addresses(AddressField field) const {
  return addresses_of(list_of(message_of(message_.get()), field));
}

std::string MimeMessage::address_text(AddressField field) const {
  InternetAddressList* list = list_of(message_of(message_.get()), field);
  if (list == nullptr || internet_address_list_length(list) == 0) return {};
  // Not encoded: the names stay in UTF-8 as they were decoded.
  detail::GText text(internet_address_list_to_string(list, nullptr, FALSE));
  return text ? std::string(text.get()) : std::string();
}

std::optional<MessageDate> date_of_value(const std::string& value) {
  // The common form is read without GMime's objects (a time zone and a
  // date made and freed for every message).
  if (auto plain = plain_date(value)) return plain;
  detail::ensure_gmime();
  GDateTime* d = g_mime_utils_header_decode_date(value.c_str());
  if (d == nullptr) return std::nullopt;
  MessageDate out{g_date_time_to_unix(d), static_cast<int>(g_date_time_get_utc_offset(d) / G_TIME_SPAN_MINUTE)};
  g_date_time_unref(d);
  return out;
}

std::optional<MessageDate> MimeMessage::date() const {
  // The message keeps the date; it is not the caller's to free.
  GDateTime* d = g_mime_message_get_date(message_of(message_.get()));
  if (d == nullptr) return std::nullopt;
  return MessageDate{g_date_time_to_unix(d), static_cast<int>(g_date_time_get_utc_offset(d) / G_TIME_SPAN_MINUTE)};
}

}  // namespace corvane::mime
