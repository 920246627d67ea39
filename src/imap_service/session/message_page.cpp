/*
 * Builds one page of message summaries, newest sequence numbers first. fetch_emails picks the
 * road; for IMAP, fetch_imap_page opens a session, selects the folder to learn its message count,
 * has page_range turn offset and limit into sequence numbers, and passes each fetched record
 * through summary_of. Any failing step, LOGOUT included, fails the whole page.
 */
#include "imap_service/session/message_page.h"

#include <cmath>
#include <cstdio>

#include "imap_service/session/imap_connect.h"
#include "imap_service/session/graph_requests.h"
#include "imap_service/session/mail_provider.h"
#include "platform/mime/mime_message.h"
#include "platform/utf8/utf8.h"

namespace corvane::session {

// Units are powers of 1024 and only whole bytes go without a decimal: 1023 gives "1023 B", 1536
// "1.5 KB" and 1048576 "1.0 MB".
std::string format_size(std::uint32_t bytes) {
  char buf[32];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof buf, "%u B", bytes);
  } else if (bytes < 1048576) {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  }
  return buf;
}

// Counts back from the highest sequence number: n 100, offset 20, limit 30 gives 51 to 80, while
// offset 80 gives 1 to 20. The tests come before the subtractions because unsigned values would
// wrap below zero.
std::optional<SequenceRange> page_range(std::uint32_t n, std::uint32_t offset, std::uint32_t limit) {
  if (n == 0 || offset >= n || limit == 0) return std::nullopt;
  std::uint32_t end = n - offset;
  std::uint32_t start = end >= limit ? end - limit + 1 : 1;
  return SequenceRange{start, end};
}

// A record without a header, or with one that does not parse, gives none and the caller skips it,
// so a page can hold fewer entries than its range.
std::optional<records::EmailSummary> summary_of(const imap::FetchRecord& record) {
  if (!record.header) return std::nullopt;
  auto parsed = mime::MimeMessage::parse(*record.header);
  if (!parsed.ok()) return std::nullopt;
  records::EmailSummary s;
  s.id = std::to_string(record.uid ? *record.uid : record.seq);
  s.from = utf8::mend(parsed->header("from").value_or("Unknown"));
  s.subject = utf8::mend(parsed->header("subject").value_or("(No Subject)"));
  s.date = utf8::mend(parsed->header("date").value_or(""));
  std::uint64_t size = record.size.value_or(0);
  // Sizes beyond 32 bits are clamped, since the cast alone would wrap them to a small number; they
  // read "4096.0 MB".
  s.size = format_size(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
  return s;
}

Result<std::vector<records::EmailSummary>> fetch_imap_page(const AccountConfig& account, const Settings& settings,
                                                           const std::string& folder, std::uint32_t offset,
                                                           std::uint32_t limit) {
  auto session = open_session(account, settings);
  if (!session.ok()) return session.failure();
  auto& s = **session;
  auto info = s.select(folder);
  if (!info.ok()) return info.failure();
  std::vector<records::EmailSummary> page;
  // An empty folder or an offset past its end sends no FETCH and returns an empty page after
  // LOGOUT.
  if (auto range = page_range(info->exists, offset, limit)) {
    auto records = s.fetch(std::to_string(range->start) + ":" + std::to_string(range->end),
                           "(UID RFC822.HEADER RFC822.SIZE)");
    if (!records.ok()) return records.failure();
    // The range is asked for in ascending order; walking the records backwards puts the last one
    // first.
    for (auto it = records->rbegin(); it != records->rend(); ++it)
      if (auto summary = summary_of(*it)) page.push_back(std::move(*summary));
  }
  if (auto out = logout(s); !out.ok()) return out.failure();
  return page;
}

Result<std::vector<records::EmailSummary>> fetch_emails(const AccountConfig& account, const Settings& settings,
                                                        const BrowseRoads& roads, const std::string& folder,
                                                        std::uint32_t offset, std::uint32_t limit) {
  // The virtual road receives neither offset nor limit, unlike the other two.
  if (is_virtual_folder(folder)) {
    if (!roads.virtual_items) return make_error("Virtual folders are not available in this build");
    return roads.virtual_items(settings, account, folder);
  }
  if (uses_graph_road(account)) {
    if (!roads.graph_messages) return make_error("Microsoft Graph mail is not available in this build");
    return roads.graph_messages(settings, account, folder, offset, limit);
  }
  return fetch_imap_page(account, settings, folder, offset, limit);
}

}  // namespace corvane::session
