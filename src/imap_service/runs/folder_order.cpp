/*
 * Orders a run's folders in two steps, both working from the roles the listing gives a name.
 * First, folders marked \All are split off when another chosen folder makes them redundant; then,
 * with duplicate screening, the rest are sorted by rank. Without screening the run's order stands.
 */
#include "imap_service/runs/folder_order.h"

#include <algorithm>

#include "platform/ascii_case.h"
#include "platform/imap/special_use.h"
#include "records/virtual_folder_id.h"

namespace corvane::runs {

namespace {

std::vector<std::string> roles_of(const std::string& folder, const std::vector<FolderEntry>& listing) {
  const auto entry =
      std::find_if(listing.begin(), listing.end(), [&](const FolderEntry& e) { return e.name == folder; });
  return entry == listing.end() ? std::vector<std::string>{} : imap::folder_roles(entry->attributes);
}

// Where a folder goes with duplicate screening: INBOX first, the user's
// other folders next, the folders of copies behind them, all mail last.
int rank_of(const std::string& folder, const std::vector<std::string>& roles) {
  // The first match wins, so roles outweigh the name: an INBOX marked \Flagged ranks 2, not 0.
  if (imap::has_role(roles, "\\All")) return 3;
  if (imap::has_role(roles, "\\Important") || imap::has_role(roles, "\\Flagged")) return 2;
  return ascii::iequals(folder, "INBOX") ? 0 : 1;
}

// A folder whose messages \All holds as well.
bool repeated_by_all_mail(const std::string& folder, const std::vector<std::string>& roles) {
  if (records::is_virtual_folder(folder)) return false;
  // With no roles, as for a name not in the listing, none_of is true and the folder counts as
  // repeated.
  return std::none_of(roles.begin(), roles.end(), [](const std::string& r) {
    return r == "\\All" || r == "\\Noselect" || r == "\\Trash" || r == "\\Junk";
  });
}

}  // namespace

FolderOrder order_run_folders(const std::vector<std::string>& folders, const std::vector<FolderEntry>& listing,
                              bool remove_duplicates) {
  struct Chosen {
    const std::string* name;
    std::vector<std::string> roles;
  };
  std::vector<Chosen> chosen;
  bool repeated = false;
  // Every folder is looked at before any is left out, since one marked \All may come before the
  // folder that makes it redundant.
  for (const std::string& folder : folders) {
    chosen.push_back({&folder, roles_of(folder, listing)});
    repeated = repeated || repeated_by_all_mail(folder, chosen.back().roles);
  }
  FolderOrder order;
  std::vector<Chosen> taken;
  for (Chosen& c : chosen) {
    if (repeated && imap::has_role(c.roles, "\\All")) {
      order.left_out.push_back(*c.name);
    } else {
      taken.push_back(std::move(c));
    }
  }
  if (remove_duplicates) {
    // Stability keeps the run's order within a rank: Work, INBOX, Home becomes INBOX, Work, Home.
    std::stable_sort(taken.begin(), taken.end(),
                     [](const Chosen& a, const Chosen& b) {
                       return rank_of(*a.name, a.roles) < rank_of(*b.name, b.roles);
                     });
  }
  for (const Chosen& c : taken) order.folders.push_back(*c.name);
  return order;
}

bool several_mail_folders(const std::vector<std::string>& folders) {
  return std::count_if(folders.begin(), folders.end(),
                       [](const std::string& f) { return !records::is_virtual_folder(f); }) > 1;
}

}  // namespace corvane::runs
