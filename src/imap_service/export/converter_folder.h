#pragma once
// The folder text of a convert line. The converter makes one path level of
// each "/"-separated part, so a folder's levels are taken at its own
// server's delimiter, below the personal prefix: INBOX.Projects.2024 of a
// Courier account is exported as Projects/2024, the same tree that the
// folder Projects/2024 of a Dovecot account gives.
#include <string>

#include "imap_service/session/folder_layout.h"

namespace corvane::exporting {

// The folder's levels joined with "/", a level's own "/" turned into "_";
// INBOX, a virtual folder id and every name of a "/" server without a
// prefix go as they are.
std::string converter_folder(const std::string& folder, const session::FolderLayout& layout);

}  // namespace corvane::exporting
