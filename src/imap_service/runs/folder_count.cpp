#include "imap_service/runs/folder_count.h"

#include <algorithm>

#include "imap_service/runs/search_criteria.h"
#include "platform/ascii_case.h"
#include "records/virtual_folder_id.h"

namespace corvane::runs {

Result<FolderCount> count_folders(const FolderCountRequest& request, const FolderCountSteps& steps) {
  FolderCount count;
  for (const std::string& folder : request.folders) {
    if (records::is_virtual_folder(folder)) {
      if (!steps.list_virtual) continue;
      auto items = steps.list_virtual(folder);
      if (!items) return items.failure();
      if (!*items) continue;
      add_to_total(count.total, (*items)->size());
      count.virtual_folders.push_back(VirtualFolderItems{folder, std::move(**items)});
      continue;
    }
    if (auto s = check_mailbox_name(folder); !s) return s.failure();
    if (auto s = steps.examine(folder); !s) {
      if (is_tolerated_unselectable(folder)) continue;
      if (steps.bare_level && !s.failure().connection_lost()) {
        auto bare = steps.bare_level(folder);
        if (!bare) return bare.failure();
        if (*bare) continue;
      }
      return folder_not_opened(folder, s.failure());
    }
    imap::SearchCriteria folder_criteria = request.criteria;
    std::optional<records::FolderSyncState> last;
    if (request.filters.delta_migration && request.history_folder) {
      last = lookup_folder_state(*request.history_folder, request.sync_account, folder);
      if (last) folder_criteria.add_keys(delta_clause(last->last_sync_date));
    }
    auto uids = steps.uid_search(folder_criteria);
    if (!uids) return uids.failure();
    const auto resumed = resume_after(last, steps.uid_validity ? steps.uid_validity() : std::nullopt);
    drop_confirmed_uids(*uids, resumed);
    if (request.filters.exclude_empty_folders && uids->empty()) continue;
    add_to_total(count.total, uids->size());
    count.mail.push_back(FolderMessages{folder, std::move(uids.value()), resumed.has_value()});
  }
  return count;
}

Error folder_not_opened(const std::string& folder, const Error& cause) {
  if (cause.connection_lost()) return cause;
  return cause.prefixed("Could not open folder " + folder + ": ").otherwise(ErrorKind::Folder);
}

void add_to_total(std::uint32_t& total, std::size_t count) {
  total += static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX - total));
}

bool is_tolerated_unselectable(const std::string& name) {
  const std::string lower = ascii::lower(name);
  return lower == "tasks" || lower == "notes" || lower == "journal" || lower == "calendar" ||
         lower == "contacts";
}

Status check_mailbox_name(const std::string& name) {
  if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return make_error("Invalid folder name: CR, LF and NUL cannot be sent");
  }
  return {};
}

}  // namespace corvane::runs
