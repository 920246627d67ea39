#pragma once
// The export of a Microsoft 365 account over Microsoft Graph: the ids of
// every message of the chosen mail folders (all pages) and of every item of
// the chosen virtual folders are collected first, then each is fetched and
// handed to the progress step in that order, the run-control state read
// before every one. A virtual item that cannot be fetched is handed on with
// empty content and noted in passed_over (with every sub-list a virtual
// listing passed over) when it is given; a message that cannot be fetched
// ends the export.
#include <string>
#include <vector>

#include "imap_service/export/export_progress.h"
#include "imap_service/runs/run_control.h"
#include "imap_service/session/account_config.h"
#include "app_context/settings.h"
#include "imap_service/virtual/passed_over.h"
#include "platform/result.h"

namespace corvane::exporting {

// folders empty: the four virtual folders, then every Graph mail folder.
Status export_via_graph(const Settings& settings, const session::AccountConfig& account,
                        const std::vector<std::string>& folders, const MigrationManager& run_control,
                        const ExportProgress& progress, virtual_folders::PassedOver* passed_over = nullptr);

}  // namespace corvane::exporting
