#pragma once
// The reading half of an export: every selected message, and every item of
// the selected virtual folders, handed one at a time, folder by folder, to
// the export's progress step. Over IMAP: the walk over the source (one
// read-only session for the run; a first pass counts the matching messages
// of every folder, a second fetches them, small ones many to a UID FETCH
// with several commands in flight by their sizes, with duplicate and
// attachment screening, a third hands on the virtual folders'
// items, then LOGOUT) with the progress step as its sink. The source is
// opened again when its connection drops, and the walk goes on where it
// was, so the converter's files go on too. Microsoft 365
// accounts that sign in with OAuth take the Graph road instead.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap_service/export/export_progress.h"
#include "imap_service/runs/message_source.h"
#include "imap_service/runs/reconnect_policy.h"
#include "imap_service/runs/passed_over_messages.h"
#include "imap_service/runs/run_control.h"
#include "imap_service/session/account_config.h"
#include "platform/result.h"
#include "records/filter_settings.h"

namespace corvane::exporting {

// The steps of the virtual folders (calendar, contacts, tasks, notes) of an
// export over IMAP, implemented by the virtual-folder service.
struct VirtualFolderSteps {
  // The ids of the items of a virtual folder, in list order.
  std::function<Result<std::vector<std::string>>(const session::AccountConfig&, const std::string& folder)>
      list_items;
  // One item's text (iCalendar, vCard or plain text).
  std::function<Result<std::string>(const session::AccountConfig&, const std::string& folder,
                                    const std::string& item_id)>
      fetch_item;
};

// The whole export of an account over Microsoft Graph.
using GraphExport = std::function<Status(const session::AccountConfig&, const std::vector<std::string>& folders,
                                         const records::FilterSettings&, const MigrationManager&,
                                         const ExportProgress&)>;

// Connects and signs in to the account over IMAP: the run's source.
using SourceOpener = std::function<Result<std::unique_ptr<runs::MessageSource>>(const session::AccountConfig&)>;

struct ExportRoads {
  SourceOpener open_source;
  VirtualFolderSteps virtual_folders;
  GraphExport graph;
  // Signs in to the source again after its connection was lost; none:
  // open_source.
  SourceOpener reopen_source = nullptr;
  runs::ReconnectPolicy reconnect = {};
};

// The Graph road: the server text contains "outlook" or "office365" and a
// tenant id or client id is given, or pass is longer than 100 bytes.
bool takes_graph_road(const session::AccountConfig& account);

// The FETCH items of the export. The source is never changed: the bodies are
// read with BODY.PEEK, which does not set \Seen. The flags and the internal
// date go to the converter with each message.
inline constexpr const char* kMessageItems = "(UID FLAGS INTERNALDATE BODY.PEEK[])";
inline constexpr const char* kScreeningItems = "(UID BODY.PEEK[HEADER] BODYSTRUCTURE)";
inline constexpr std::size_t kUidsPerFetch = 50;
// What the export asks for ahead of what it has read: enough to keep a long
// link full (16 MiB in flight carry about 160 MB/s at 100 ms). The answers
// wait at the server and in the connection, not in memory.
inline constexpr std::uint64_t kBytesAhead = 16u << 20;

inline constexpr const char* kNothingFound =
    "No messages found in the selected folders. Please check that the selected folders contain data, your date "
    "filters are not too restrictive, and that your account has granted the necessary permissions.";

// Over IMAP, a fetch that went through every folder tells passed_over,
// when given, the messages it passed over (those the server sent no body
// for); they are not handed on, and their folders are not recorded. Each
// goes to `lacking`, when given, as it is passed over. `handed_over`, when
// given, is called once every item is handed over, before the LOGOUT's
// answer is waited for.
Status export_fetch(const session::AccountConfig& account, const std::vector<std::string>& folders,
                    const records::FilterSettings& filters, const MigrationManager& run_control,
                    const std::optional<std::filesystem::path>& history_folder, const ExportProgress& progress,
                    const ExportRoads& roads, runs::PassedOverMessages* passed_over = nullptr,
                    const ExportPassedOver& lacking = nullptr, const ExportHandedOver& handed_over = nullptr);

}  // namespace corvane::exporting
