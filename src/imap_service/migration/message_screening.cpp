/*
 * Decides from a message's header section and body structure text whether it is kept. The
 * duplicate test comes first and leaves its key in the caller's seen_keys, so messages are
 * compared only if they are screened with the same set; the attachment test follows. A part that
 * is absent screens nothing out.
 */
#include "imap_service/migration/message_screening.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace corvane::migration {

namespace {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GOwned = std::unique_ptr<T, GObjectUnref>;

// GMime must be initialised before its other calls; call_once makes threads that arrive together
// wait until the first has done it.
void ensure_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The decoded value of the first Message-ID field of a header section;
// nothing when the section does not parse or has no such field.
std::optional<std::string> message_id_of(const std::string& section, bool& parsed) {
  ensure_gmime();
  // Tells the two empty answers apart: false means the section did not parse, true that it gave no
  // usable Message-ID. duplicate_key builds a substitute key only for the second.
  parsed = false;
  GOwned<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(section.data(), section.size()));
  GOwned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GOwned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return std::nullopt;
  parsed = true;
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
  int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* name = g_mime_header_get_name(header);
    if (!name || !equals_ignore_case(name, "message-id")) continue;
    // The value as it stands after the colon and its blanks, folding undone
    // and encoded words decoded, but not trimmed: GMime's decoded value
    // drops trailing blanks, so the raw value is read instead.
    const char* raw = g_mime_header_get_raw_value(header);
    if (!raw) return std::nullopt;
    std::string value;
    for (const char* p = raw; *p; ++p)
      if (*p != '\r' && *p != '\n') value.push_back(*p);
    // " \t<a@b>" becomes "<a@b>". For a value of blanks only, find_first_not_of gives npos and
    // erase empties the string.
    value.erase(0, value.find_first_not_of(" \t"));
    if (value.find("=?") != std::string::npos) {
      // GLib allocates the decoded text, so it has to go back through g_free, on the early return
      // as well.
      std::unique_ptr<char, decltype(&g_free)> decoded(g_mime_utils_header_decode_text(nullptr, value.c_str()),
                                                       g_free);
      if (!decoded) return std::nullopt;
      return std::string(decoded.get());
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> duplicate_key(const std::optional<std::string>& header_section,
                                         std::string_view folder, std::uint32_t uid) {
  if (!header_section) return std::nullopt;
  bool parsed = false;
  auto id = message_id_of(*header_section, parsed);
  if (!parsed) return std::nullopt;
  if (id) return id;
  // A message without a Message-ID gets a key of its own, such as "INBOX_7" for UID 7 of INBOX, so
  // two of them are not taken for duplicates of each other.
  std::string key(folder);
  key += '_';
  key += std::to_string(uid);
  return key;
}

// Searches the lower-cased text for the two words without parsing its nesting, so "MIXED" and
// "mixed" count alike.
bool looks_like_attachment(std::string_view body_structure_text) {
  std::string lower(body_structure_text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("mixed") != std::string::npos || lower.find("attachment") != std::string::npos;
}

ScreenVerdict screen_message(const ScreeningAnswer& answer, std::string_view folder,
                             std::uint32_t uid, const FilterSettings& filters, SeenKeys& seen_keys) {
  if (filters.remove_duplicates) {
    if (auto key = duplicate_key(answer.header_section, folder, uid)) {
      // insert reports false in second when the key was there already: the first message with a
      // key passes this test, later ones are screened out.
      if (!seen_keys.insert(std::move(*key)).second) return ScreenVerdict::ScreenedOut;
    }
  }
  if (filters.exclude_attachments && answer.body_structure_text &&
      looks_like_attachment(*answer.body_structure_text)) {
    return ScreenVerdict::ScreenedOut;
  }
  return ScreenVerdict::Keep;
}

}  // namespace corvane::migration
