#pragma once
// What a LIST answer says a folder is for: the SPECIAL-USE attributes
// (RFC 6154, with \Important of RFC 8457) and the older names of Gmail's
// XLIST, told in one spelling, and the bare levels of the hierarchy.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::imap {

// The attributes of a LIST entry that say what the folder is, each once, in
// the order listed: \All, \Sent, \Trash, \Junk, \Drafts, \Flagged,
// \Important and \Noselect, in that spelling whatever the letter case.
// XLIST's \AllMail, \Starred and \Spam are \All, \Flagged and \Junk;
// \NonExistent (RFC 5258) is \Noselect. The others (\HasChildren,
// XLIST's \Inbox) are left out.
std::vector<std::string> folder_roles(const std::vector<std::string>& attributes);

// Whether a list of roles (as folder_roles gives them) holds `role`.
bool has_role(const std::vector<std::string>& roles, std::string_view role);

}  // namespace corvane::imap
