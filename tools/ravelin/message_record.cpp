/*
 * Fills one export record from a raw message, parsing it once for headers and once for content.
 */
#include "message_record.h"

#include "message_content.h"
#include "message_headers.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

// Joins the local time and its offset, as in 2024-03-05T09:30:00+01:00.
std::string iso_date(const MessageDate& d) { return own_zone_time(d, "%Y-%m-%dT%H:%M:%S") + zone_offset(d, ":"); }

}  // namespace

MessageRecord message_record(std::string_view folder, std::uint64_t index, std::string_view message) {
  MessageHeaders h = read_message_headers(message);
  MessageRecord r;
  // The folder name and the body are mended here; the header fields come already decoded to UTF-8.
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
