#pragma once
// How an account lays out its folder names: the prefix of its personal
// namespace (RFC 2342; "INBOX." on Courier and on Dovecot set up like it,
// nothing on most servers) and its hierarchy delimiter. A run reads it once
// per account, so names can be taken apart into levels and put together
// again on another server.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imap/session.h"
#include "platform/result.h"

namespace corvane::session {

struct FolderLayout {
  // Every personal folder but INBOX begins with it; often it ends with the
  // delimiter ("INBOX.").
  std::string personal_prefix;
  // None for a server without a hierarchy.
  std::optional<char> delimiter = '/';
  bool operator==(const FolderLayout&) const = default;
};

// The first personal namespace of a server that offers NAMESPACE; else no
// prefix and the delimiter of LIST "" "". A server that says nothing usable
// keeps the defaults ("/", no prefix); only a lost connection is an error.
Result<FolderLayout> read_folder_layout(imap::ImapSession& session);
// The same, from the answer to a NAMESPACE sent earlier (or nothing for a
// server that does not offer it): LIST "" "" is asked only where that
// answer names no personal namespace.
Result<FolderLayout> read_folder_layout(imap::ImapSession& session,
                                        const Result<std::optional<imap::Namespaces>>& namespaces);

// Whether the name is INBOX, whose name no server lets differ in case.
bool is_inbox(std::string_view name);

// Whether the name lies in the personal namespace below its prefix (the
// prefix's INBOX compared without case, as servers compare it).
bool below_personal_prefix(std::string_view name, const FolderLayout& layout);

// The levels of a folder name: INBOX is one level of its own; the personal
// prefix is left out; the rest is split at the delimiter, empty levels
// passed over. A name without levels to split is one level.
std::vector<std::string> folder_levels(std::string_view name, const FolderLayout& layout);

}  // namespace corvane::session
