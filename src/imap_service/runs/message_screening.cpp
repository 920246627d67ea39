/*
 * Decides whether a message of a run is kept, from its header section and its body structure
 * written out as text. The duplicate test comes first and records the key in the caller's set, so
 * a message that the attachment test then drops still counts as seen for later copies. Both tests
 * run only when their filter is on.
 */
#include "imap_service/runs/message_screening.h"

#include "platform/ascii_case.h"
#include "platform/mime/message_id.h"
#include "platform/mime/mime_message.h"

namespace corvane::runs {

namespace {

void write_params(const imap::Params& params, std::string& out) {
  for (const auto& [name, value] : params) {
    out += ' ';
    out += name;
    out += ' ';
    out += value;
  }
}

// Recurses depth first, nesting each part in its own parentheses; absent fields leave no
// placeholder, so a multipart may read "(multipart mixed (text plain 7bit))".
void write_structure(const imap::BodyStructure& s, std::string& out) {
  out += '(';
  out += s.type;
  out += ' ';
  out += s.subtype;
  write_params(s.params, out);
  if (s.id) out += ' ' + *s.id;
  if (s.description) out += ' ' + *s.description;
  if (!s.encoding.empty()) out += ' ' + s.encoding;
  if (s.disposition) out += ' ' + *s.disposition;
  write_params(s.disposition_params, out);
  for (const auto& text : s.other_texts) out += ' ' + text;
  for (const auto& part : s.parts) {
    out += ' ';
    write_structure(part, out);
  }
  out += ')';
}

}  // namespace

std::optional<std::string> duplicate_key(const std::optional<std::string>& header_section,
                                         std::string_view folder, std::uint32_t uid) {
  if (!header_section) return std::nullopt;
  // Text that does not read as a header section keys nothing.
  if (!mime::MimeMessage::parse(*header_section)) return std::nullopt;
  if (auto id = mime::header_message_id(*header_section)) return id;
  // Without a Message-ID the key is the message's own place: folder "INBOX" and UID 42 give
  // "INBOX_42", which matches only that same message met again.
  std::string key(folder);
  key += '_';
  key += std::to_string(uid);
  return key;
}

bool looks_like_attachment(std::string_view body_structure_text) {
  const std::string lower = ascii::lower(body_structure_text);
  return lower.find("mixed") != std::string::npos || lower.find("attachment") != std::string::npos;
}

ScreenVerdict screen_message(const ScreeningAnswer& answer, std::string_view folder,
                             std::uint32_t uid, const FilterSettings& filters, SeenKeys& seen_keys) {
  if (filters.remove_duplicates) {
    if (auto key = duplicate_key(answer.header_section, folder, uid)) {
      // insert reports false in second when the key was already there, so the first copy is kept.
      if (!seen_keys.insert(std::move(*key)).second) return ScreenVerdict::ScreenedOut;
    }
  }
  // A message without a structure text passes this test.
  if (filters.exclude_attachments && answer.body_structure_text &&
      looks_like_attachment(*answer.body_structure_text)) {
    return ScreenVerdict::ScreenedOut;
  }
  return ScreenVerdict::Keep;
}

std::string write_body_structure(const imap::BodyStructure& structure) {
  std::string out;
  write_structure(structure, out);
  return out;
}

}  // namespace corvane::runs
