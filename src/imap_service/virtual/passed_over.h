#pragma once
// What a run that copies virtual folders (a migration, an export) left out:
// a folder that could not be listed, a sub-list its provider refused, an item
// that could not be had. A run that passed anything over does not end in
// plain success: its reply names what was left out.
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.h"
#include "records/result_records.h"

namespace corvane::virtual_folders {

class PassedOver {
 public:
  // The folder could not be listed: none of its items were copied.
  void folder(std::string_view folder, std::string_view why);
  // The listing of the folder passed over these sub-lists (a VirtualListing's
  // passed_over).
  void sub_lists(std::string_view folder, const std::vector<std::string>& texts);
  // The titles of a folder's listed items, by which an item that cannot be
  // had is named (the first few MiB of them; past that by id).
  void titles(std::string_view folder, const std::vector<records::EmailSummary>& items);
  // One item could not be had: named by its title where the listing gave
  // one, else by its id.
  void item(std::string_view folder, std::string_view id, std::string_view why);

  bool empty() const;

  // How the run ends: its own failure stands; else, when something was
  // passed over, a failure that says "{run} finished, but some virtual items
  // were left out: " and names them (the first few, then how many more);
  // else success. What else the run left out (its messages' summary), when
  // given, is said first: "{run} finished, but {also}", and "; and some
  // virtual items were left out: ..." when items were too.
  Status outcome(Status run, std::string_view run_name, std::string_view also = {}) const;

 private:
  void add(std::string text);

  mutable std::mutex mutex_;
  std::vector<std::string> texts_;  // the first kShown
  std::size_t count_ = 0;
  // A run that lists a folder twice (to count, then to copy) notes what it
  // passed over once.
  std::set<std::string> seen_;
  // Folder and id, joined by a NUL, to the item's title.
  std::unordered_map<std::string, std::string> titles_;
  std::size_t title_bytes_ = 0;
};

}  // namespace corvane::virtual_folders
