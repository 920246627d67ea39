#pragma once
// The roads an export of the application takes: IMAP sessions of mail
// access, the virtual-folder steps and the Microsoft Graph export.
#include "imap_service/export/export_fetch.h"
#include "lib/settings.h"

namespace corvane::exporting {

ExportRoads application_export_roads(const Settings& settings);

}  // namespace corvane::exporting
