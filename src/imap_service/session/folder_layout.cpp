#include "imap_service/session/folder_layout.h"

#include "platform/ascii_case.h"

namespace corvane::session {

namespace {

// A delimiter as a layout holds it: none for NIL, "/" for one the system
// cannot use (RFC 3501 allows one character only).
std::optional<char> delimiter_of(const std::optional<std::string>& listed) {
  if (!listed) return std::nullopt;
  if (listed->size() == 1) return listed->front();
  return '/';
}

}  // namespace

Result<FolderLayout> read_folder_layout(imap::ImapSession& session) {
  return read_folder_layout(session, session.namespaces());
}

Result<FolderLayout> read_folder_layout(imap::ImapSession& session,
                                        const Result<std::optional<imap::Namespaces>>& namespaces) {
  FolderLayout layout;
  if (!namespaces && !session.connected()) return namespaces.failure();
  if (namespaces && *namespaces && !(*namespaces)->personal.empty()) {
    const imap::NamespaceEntry& personal = (*namespaces)->personal.front();
    layout.personal_prefix = personal.prefix;
    layout.delimiter = delimiter_of(personal.delimiter);
    return layout;
  }
  // An empty pattern asks for the delimiter and the root, nothing else.
  auto listed = session.list("", "\"\"");
  if (!listed) {
    if (!session.connected()) return listed.failure();
    return layout;
  }
  if (!listed->empty()) layout.delimiter = delimiter_of(listed->front().delimiter);
  return layout;
}

bool is_inbox(std::string_view name) { return ascii::iequals(name, "INBOX"); }

bool below_personal_prefix(std::string_view name, const FolderLayout& layout) {
  const std::string_view prefix = layout.personal_prefix;
  if (prefix.empty() || name.size() < prefix.size()) return false;
  std::size_t folded = 0;
  if (ascii::iequals(prefix.substr(0, 5), "INBOX") &&
      (prefix.size() == 5 || (layout.delimiter && prefix[5] == *layout.delimiter))) {
    folded = 5;
  }
  if (!ascii::iequals(name.substr(0, folded), prefix.substr(0, folded)) ||
      name.substr(folded, prefix.size() - folded) != prefix.substr(folded)) {
    return false;
  }
  // A prefix that does not end with the delimiter ("INBOX") names a level
  // of its own, not the beginning of every name that starts alike.
  if (!layout.delimiter || prefix.back() == *layout.delimiter || name.size() == prefix.size()) return true;
  return name[prefix.size()] == *layout.delimiter;
}

std::vector<std::string> folder_levels(std::string_view name, const FolderLayout& layout) {
  if (is_inbox(name)) return {std::string(name)};
  std::string_view rest = name;
  if (below_personal_prefix(name, layout) && name.size() > layout.personal_prefix.size())
    rest.remove_prefix(layout.personal_prefix.size());
  if (!layout.delimiter) return {std::string(rest)};
  std::vector<std::string> levels;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rest.find(*layout.delimiter, start);
    const std::string_view level = rest.substr(start, end == std::string_view::npos ? end : end - start);
    if (!level.empty()) levels.emplace_back(level);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (levels.empty()) levels.emplace_back(name);
  return levels;
}

}  // namespace corvane::session
