#pragma once
// The virtual folders' roads of the browsing commands: fetch_emails and
// fetch_email_details for a folder whose name begins with "virtual_".
#include "imap_service/session/browse_roads.h"

namespace corvane::virtual_folders {

void add_virtual_roads(session::BrowseRoads& roads);

}  // namespace corvane::virtual_folders
