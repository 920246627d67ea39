#include "message_record.h"

#include <cstdio>
#include <ctime>

#include "message_content.h"
#include "message_headers.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

std::string iso_date(const MessageDate& d) {
  std::time_t t = static_cast<std::time_t>(d.unix_seconds + std::int64_t{d.offset_minutes} * 60);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char day[32];
  std::strftime(day, sizeof day, "%Y-%m-%dT%H:%M:%S", &tm);
  int off = d.offset_minutes < 0 ? -d.offset_minutes : d.offset_minutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", d.offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
  return std::string(day) + zone;
}

}  // namespace

MessageRecord message_record(std::string_view folder, std::uint64_t index, std::string_view message) {
  MessageHeaders h = read_message_headers(message);
  MessageRecord r;
  r.folder = corvane::utf8::mend(folder);
  r.index = index;
  if (h.date) r.date = iso_date(*h.date);
  r.from = h.from;
  r.to = h.to;
  r.cc = h.cc;
  r.subject = h.subject;
  r.message_id = h.message_id;
  r.size = message.size();
  MessageContent content = read_message_content(message);
  for (const auto& a : content.attachments) r.attachments.push_back(a.name);
  r.text_body = corvane::utf8::mend(readable_text(content));
  return r;
}

}  // namespace ravelin
