#pragma once
// The roads an export of the application takes: IMAP sessions of mail
// access, the virtual-folder steps and the Microsoft Graph export. The
// settings must outlive the roads.
#include "imap_service/export/export_fetch.h"
#include "app_context/settings.h"

namespace corvane::exporting {

// The virtual folders' list and item fetch over the providers' REST roots.
VirtualFolderSteps virtual_folder_steps(const Settings& settings);

ExportRoads application_export_roads(const Settings& settings);

}  // namespace corvane::exporting
