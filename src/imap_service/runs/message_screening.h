#pragma once
// Screening of the messages of a run: duplicates (by Message-ID, else folder
// and UID, over one set of keys for the whole run) and messages whose body
// structure carries an attachment mark.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/imap/body_structure.h"
#include "records/filter_settings.h"

namespace corvane::runs {

using records::FilterSettings;

// What the server answers for "(RFC822.HEADER BODYSTRUCTURE)"; either part may
// be missing. The body structure is kept written out as one text that holds
// every text value of the structure (see write_body_structure), which is
// all the attachment test looks at.
struct ScreeningAnswer {
  std::optional<std::string> header_section;
  std::optional<std::string> body_structure_text;
};

using SeenKeys = std::unordered_set<std::string>;

enum class ScreenVerdict { Keep, ScreenedOut };

// The Message-ID (mime::header_message_id), else folder "_" uid; nothing
// when there is no header section or it cannot be parsed.
std::optional<std::string> duplicate_key(const std::optional<std::string>& header_section,
                                         std::string_view folder, std::uint32_t uid);

// True when the structure's text, lower-cased, contains "mixed" or "attachment".
bool looks_like_attachment(std::string_view body_structure_text);

// Every text value of a body structure, through all parts, as one text.
std::string write_body_structure(const imap::BodyStructure& structure);

ScreenVerdict screen_message(const ScreeningAnswer& answer, std::string_view folder,
                             std::uint32_t uid, const FilterSettings& filters, SeenKeys& seen_keys);

}  // namespace corvane::runs
