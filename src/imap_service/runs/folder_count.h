#pragma once
// The first pass of a run, before anything is handed on: every chosen folder
// is opened read-only and searched, so the run knows which messages of each
// it takes and how many there are in all.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/runs/sync_history.h"
#include "platform/imap/search_criteria.h"
#include "platform/imap/session.h"
#include "platform/result.h"
#include "records/filter_settings.h"

namespace corvane::runs {

// A mail folder of the run and the UIDs it takes, ascending.
struct FolderMessages {
  std::string folder;
  std::vector<std::uint32_t> uids;
  // A delta run that goes on after the last UID a run that left the folder
  // part-way confirmed.
  bool resumed = false;
  // The folder's search (the run's criteria, narrowed on a delta run), asked
  // again when the folder is renewed before its messages are all taken.
  imap::SearchCriteria criteria = imap::SearchCriteria("ALL");
  // The UIDVALIDITY under which the UIDs were found, when the server gave one.
  std::optional<std::uint32_t> uid_validity = std::nullopt;
  // A delta run over a folder a run left part-way under another UIDVALIDITY:
  // what that run took cannot be told by UID.
  bool renewed = false;
};

// A virtual folder of the run and the ids of its items, in list order.
struct VirtualFolderItems {
  std::string folder;
  std::vector<std::string> ids;
};

// What the pass asks of the run's source.
struct FolderCountSteps {
  // EXAMINE then UID SEARCH of every mail folder, an outcome per folder in
  // order, with the UIDVALIDITY each EXAMINE answered; all of them may be in
  // flight at once.
  std::function<std::vector<imap::FolderSearchOutcome>(const std::vector<imap::FolderSearch>&)> examine_and_search;
  // Lists the items of a virtual folder of the list, which the pass passes
  // over without it or when it answers nothing; a failure ends the pass
  // with its text.
  std::function<Result<std::optional<std::vector<std::string>>>(const std::string& folder)> list_virtual;
  // Whether a folder whose EXAMINE was refused is a bare level of the
  // hierarchy (\Noselect, \NonExistent), which the pass passes over; none:
  // no folder is.
  std::function<Result<bool>(const std::string& folder)> bare_level;
};

struct FolderCountRequest {
  const std::vector<std::string>& folders;
  const imap::SearchCriteria& criteria;
  // delta_migration and exclude_empty_folders are read.
  const records::FilterSettings& filters;
  // Where the sync history lives; none for a run without one.
  const std::optional<std::filesystem::path>& history_folder;
  const SyncAccount& sync_account;
};

struct FolderCount {
  std::vector<FolderMessages> mail;      // in the order of the list, without virtual folders
  std::vector<VirtualFolderItems> virtual_folders;  // those listed, in the order of the list
  std::uint32_t total = 0;
};

// Each mail folder's name is checked, the folder examined (one that fails
// and is a tolerated unselectable one or a bare level is passed over, any
// other ends the pass with folder_not_opened) and searched with the
// criteria (every folder's two commands are asked for at once, the
// outcomes then taken in list order), narrowed by the delta clause of its last sync on a delta run,
// which also leaves out the UIDs up to the last one confirmed by a run that
// left the folder part-way (while its UIDVALIDITY is the same; under
// another one the folder is taken whole and marked renewed); an empty
// answer leaves the folder out when the filters exclude empty folders.
Result<FolderCount> count_folders(const FolderCountRequest& request, const FolderCountSteps& steps);

// A refused EXAMINE of a folder, its text led by the folder's name; a lost
// connection says so as it is.
Error folder_not_opened(const std::string& folder, const Error& cause);

// Adds to a run's total, which stops at the largest count.
void add_to_total(std::uint32_t& total, std::size_t count);

// Folders whose failing EXAMINE is passed over in a first pass: the
// provider folders that some servers list but do not let one open.
bool is_tolerated_unselectable(const std::string& name);

// Folder names and labels go out as IMAP strings: CR, LF and NUL cannot be
// carried and are refused before anything is sent.
Status check_mailbox_name(const std::string& name);

}  // namespace corvane::runs
