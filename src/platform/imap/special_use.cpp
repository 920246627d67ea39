/*
 * Maps the attributes of a folder listing to a fixed set of roles. Each attribute is looked up in
 * a table that folds letter case and synonyms into one spelling, and a role already collected is
 * not added again.
 */
#include "platform/imap/special_use.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/ascii_case.h"

namespace corvane::imap {

namespace {

// An attribute as sent, in either letter case, and the role it names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kRoles{{
    {"\\All", "\\All"},
    {"\\AllMail", "\\All"},
    {"\\Sent", "\\Sent"},
    {"\\Trash", "\\Trash"},
    {"\\Junk", "\\Junk"},
    {"\\Spam", "\\Junk"},
    {"\\Drafts", "\\Drafts"},
    {"\\Flagged", "\\Flagged"},
    {"\\Starred", "\\Flagged"},
    {"\\Important", "\\Important"},
    {"\\Noselect", "\\Noselect"},
    {"\\NonExistent", "\\Noselect"},
}};

std::optional<std::string_view> role_of(std::string_view attribute) {
  for (const auto& [sent, role] : kRoles)
    if (ascii::iequals(attribute, sent)) return role;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> folder_roles(const std::vector<std::string>& attributes) {
  std::vector<std::string> roles;
  for (const std::string& attribute : attributes) {
    const auto role = role_of(attribute);
    // \Spam and \Junk both give \Junk, so a folder marked with both gets one entry. An attribute
    // outside the table adds nothing.
    if (role && !has_role(roles, *role)) roles.emplace_back(*role);
  }
  return roles;
}

bool has_role(const std::vector<std::string>& roles, std::string_view role) {
  // The match is exact in letter case: \Flagged can be found, \flagged and \Starred cannot.
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

}  // namespace corvane::imap
