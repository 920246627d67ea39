#include "message_headers.h"

#include <gmime/gmime.h>

#include <ctime>
#include <memory>
#include <mutex>

#include "platform/mime/mime_message.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, Unref>;
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
struct DateUnref {
  void operator()(GDateTime* d) const {
    if (d) g_date_time_unref(d);
  }
};

std::string text(const char* s) { return s ? corvane::utf8::mend(s) : std::string(); }

std::string addresses(InternetAddressList* list) {
  if (list == nullptr || internet_address_list_length(list) == 0) return {};
  std::unique_ptr<gchar, GFree> s(internet_address_list_to_string(list, nullptr, FALSE));
  return text(s.get());
}

}  // namespace

std::string_view header_block(std::string_view message) {
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '\n') continue;
    if (i + 1 < message.size() && message[i + 1] == '\n') return message.substr(0, i + 1);
    if (i + 2 < message.size() && message[i + 1] == '\r' && message[i + 2] == '\n') return message.substr(0, i + 1);
  }
  return message;
}

MessageHeaders read_message_headers(std::string_view message) {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
  MessageHeaders h;
  std::string head(header_block(message));
  head += "\n";
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(head.data(), head.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GPtr<GMimeMessage> m(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!m) return h;
  h.subject = text(g_mime_message_get_subject(m.get()));
  h.message_id = text(g_mime_message_get_message_id(m.get()));
  InternetAddressList* from = g_mime_message_get_from(m.get());
  h.from = addresses(from);
  if (from && internet_address_list_length(from) > 0) {
    InternetAddress* first = internet_address_list_get_address(from, 0);
    h.from_name = text(internet_address_get_name(first));
    if (INTERNET_ADDRESS_IS_MAILBOX(first))
      h.from_address = text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
    if (h.from_name.empty()) h.from_name = h.from_address;
  }
  h.to = addresses(g_mime_message_get_to(m.get()));
  h.cc = addresses(g_mime_message_get_cc(m.get()));
  if (GDateTime* d = g_mime_message_get_date(m.get())) {
    h.date = MessageDate{g_date_time_to_unix(d), static_cast<int>(g_date_time_get_utc_offset(d) / G_TIME_SPAN_MINUTE)};
  }
  return h;
}

std::string calendar_date(const MessageDate& d) {
  std::time_t t = static_cast<std::time_t>(d.unix_seconds + std::int64_t{d.offset_minutes} * 60);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string asctime_utc(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return buf;
}

}  // namespace ravelin
