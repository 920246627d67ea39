#pragma once
// The roads an export of the application takes: IMAP sessions of mail
// access, the virtual-folder steps and the Microsoft Graph export. The
// settings must outlive the roads.
#include "imap_service/export/export_fetch.h"
#include "app_context/settings.h"
#include "imap_service/virtual/passed_over.h"

namespace corvane::exporting {

// The virtual folders' list and item fetch over the providers' REST roots.
// What they pass over (a folder that cannot be listed, a refused sub-list,
// an item that cannot be had) is noted in passed_over when it is given.
VirtualFolderSteps virtual_folder_steps(const Settings& settings, virtual_folders::PassedOver* passed_over = nullptr);

ExportRoads application_export_roads(const Settings& settings, virtual_folders::PassedOver* passed_over = nullptr);

}  // namespace corvane::exporting
