/*
 * Counts a run's messages in two passes over the same folder list. The first builds a search for
 * each mail folder and sends them all together; the second pairs each mail folder with its outcome
 * by position and lists virtual folders as it meets them. Both passes must therefore agree on
 * which folders have a search.
 */
#include "imap_service/runs/folder_count.h"

#include <algorithm>

#include "imap_service/runs/search_criteria.h"
#include "platform/ascii_case.h"
#include "records/virtual_folder_id.h"

namespace corvane::runs {

namespace {

bool is_mail_folder(const std::string& folder) {
  return !records::is_virtual_folder(folder) && check_mailbox_name(folder).ok();
}

}  // namespace

Result<FolderCount> count_folders(const FolderCountRequest& request, const FolderCountSteps& steps) {
  // Every mail folder's search is known before anything is sent, so all of
  // them go out together.
  std::vector<imap::FolderSearch> searches;
  std::vector<std::optional<records::FolderSyncState>> last_syncs;
  for (const std::string& folder : request.folders) {
    if (!is_mail_folder(folder)) continue;
    // A copy, so one folder's delta clause does not narrow the search of the folders after it.
    imap::SearchCriteria folder_criteria = request.criteria;
    std::optional<records::FolderSyncState> last;
    if (request.filters.delta_migration && request.history_folder) {
      last = lookup_folder_state(*request.history_folder, request.sync_account, folder);
      if (last) folder_criteria.add_keys(delta_clause(last->last_sync_date));
    }
    searches.push_back(imap::FolderSearch{folder, std::move(folder_criteria)});
    last_syncs.push_back(std::move(last));
  }
  std::vector<imap::FolderSearchOutcome> outcomes;
  if (!searches.empty()) outcomes = steps.examine_and_search(searches);
  // The second loop indexes outcomes by position, so a short answer would be read past its end.
  // With no mail folder both are empty and this passes.
  if (outcomes.size() != searches.size()) return make_error("The source answered no search for a folder");

  FolderCount count;
  std::size_t next = 0;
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
    // A bad name got no search in the first loop; ending here keeps next in step with the
    // outcomes.
    if (auto s = check_mailbox_name(folder); !s) return s.failure();
    imap::FolderSearchOutcome& outcome = outcomes[next];
    const std::optional<records::FolderSyncState>& last = last_syncs[next];
    // Advanced before any continue, so a folder passed over still uses up its outcome; its
    // criteria below are hence at next - 1.
    ++next;
    if (!outcome.opened) {
      if (is_tolerated_unselectable(folder)) continue;
      if (steps.bare_level && !outcome.opened.failure().connection_lost()) {
        auto bare = steps.bare_level(folder);
        if (!bare) return bare.failure();
        if (*bare) continue;
      }
      return folder_not_opened(folder, outcome.opened.failure());
    }
    if (!outcome.uids) return outcome.uids.failure();
    std::vector<std::uint32_t> uids = std::move(outcome.uids.value());
    const auto resumed = resume_after(last, outcome.uid_validity);
    drop_confirmed_uids(uids, resumed);
    // Tested after the confirmed UIDs are dropped, so a folder with nothing left to take is left
    // out too.
    if (request.filters.exclude_empty_folders && uids.empty()) continue;
    add_to_total(count.total, uids.size());
    count.mail.push_back(FolderMessages{folder, std::move(uids), resumed.has_value() && last->part_way,
                                        std::move(searches[next - 1].criteria), outcome.uid_validity,
                                        left_under_other_validity(last, outcome.uid_validity)});
  }
  return count;
}

Error folder_not_opened(const std::string& folder, const Error& cause) {
  if (cause.connection_lost()) return cause;
  return cause.prefixed("Could not open folder " + folder + ": ").otherwise(ErrorKind::Folder);
}

void add_to_total(std::uint32_t& total, std::size_t count) {
  // Caps instead of wrapping: at 4294967290 a count of 10 adds only 5, leaving 4294967295.
  total += static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX - total));
}

bool is_tolerated_unselectable(const std::string& name) {
  const std::string lower = ascii::lower(name);
  return lower == "tasks" || lower == "notes" || lower == "journal" || lower == "calendar" ||
         lower == "contacts";
}

Status check_mailbox_name(const std::string& name) {
  // The length 3 is needed: without it the string would end before the NUL, and NUL would not be
  // searched for.
  if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return make_error("Invalid folder name: CR, LF and NUL cannot be sent");
  }
  return {};
}

}  // namespace corvane::runs
