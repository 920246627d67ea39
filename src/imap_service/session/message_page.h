#pragma once
// fetch_emails: one page of message summaries, newest first over IMAP.
#include <cstdint>
#include <string>
#include <vector>

#include "imap_service/session/account_config.h"
#include "imap_service/session/browse_roads.h"
#include "platform/imap/session.h"
#include "records/result_records.h"

namespace corvane::session {

// 512 -> "512 B", 1536 -> "1.5 KB", 1310720 -> "1.2 MB" (one digit, ties to even).
std::string format_size(std::uint32_t bytes);

// The page window over n messages counted from the newest: the sequence
// range start:end, or none for an empty page.
struct SequenceRange {
  std::uint32_t start = 0, end = 0;
};
std::optional<SequenceRange> page_range(std::uint32_t exists, std::uint32_t offset, std::uint32_t limit);

// One summary from a FETCH record's header block; none when the record has
// no header block or it cannot be parsed.
std::optional<records::EmailSummary> summary_of(const imap::FetchRecord& record);

Result<std::vector<records::EmailSummary>> fetch_imap_page(const AccountConfig& account, const Settings& settings,
                                                           const std::string& folder, std::uint32_t offset,
                                                           std::uint32_t limit);

// The whole command: virtual road, Graph road, or IMAP.
Result<std::vector<records::EmailSummary>> fetch_emails(const AccountConfig& account, const Settings& settings,
                                                        const BrowseRoads& roads, const std::string& folder,
                                                        std::uint32_t offset, std::uint32_t limit);

}  // namespace corvane::session
