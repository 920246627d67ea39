#include "imap_service/virtual/passed_over.h"

#include "imap_service/virtual/virtual_kinds.h"
#include "platform/utf8/utf8.h"

namespace corvane::virtual_folders {
namespace {

// Named one by one in the reply; past these only their number.
constexpr std::size_t kShown = 5;
// Told apart from the ones before; past these each counts as it comes.
constexpr std::size_t kRemembered = 10000;
// Titles kept to name items by, and the part of each title that names it.
constexpr std::size_t kTitleBytes = std::size_t{4} << 20;
constexpr std::size_t kTitleShown = 80;

// The texts a listing gives an item without a title of its own.
bool is_stand_in_title(std::string_view title) {
  for (std::string_view fallback : {"", "(No Subject)", "(No Title)", "(No Summary)", "No Title", "Unnamed"}) {
    if (title == fallback) return true;
  }
  return false;
}

std::string title_key(std::string_view folder, std::string_view id) {
  std::string key(folder);
  key += '\0';
  key += id;
  return key;
}

// At most kTitleShown bytes of the title, never a character cut in two.
std::string shown_title(std::string_view title) {
  if (title.size() <= kTitleShown) return utf8::mend(title);
  std::size_t keep = kTitleShown;
  while (keep > 0 && (static_cast<unsigned char>(title[keep]) & 0xC0) == 0x80) --keep;
  return utf8::mend(title.substr(0, keep)) + "...";
}

std::string folder_name(std::string_view folder) {
  if (auto kind = virtual_item_kind(folder)) return std::string(kind->display_name);
  return utf8::mend(folder);
}

}  // namespace

void PassedOver::add(std::string text) {
  std::lock_guard lock(mutex_);
  if (seen_.count(text) != 0) return;
  if (seen_.size() < kRemembered) seen_.insert(text);
  ++count_;
  if (texts_.size() < kShown) texts_.push_back(std::move(text));
}

void PassedOver::folder(std::string_view folder, std::string_view why) {
  add("the folder " + folder_name(folder) + " could not be listed (" + utf8::mend(why) + ")");
}

void PassedOver::sub_lists(std::string_view folder, const std::vector<std::string>& texts) {
  for (const auto& text : texts) add(folder_name(folder) + ": " + utf8::mend(text));
}

void PassedOver::titles(std::string_view folder, const std::vector<records::EmailSummary>& items) {
  std::lock_guard lock(mutex_);
  for (const auto& item : items) {
    if (is_stand_in_title(item.subject)) continue;
    std::string key = title_key(folder, item.id);
    std::string title = shown_title(item.subject);
    const std::size_t bytes = key.size() + title.size();
    if (title_bytes_ + bytes > kTitleBytes) return;
    if (titles_.emplace(std::move(key), std::move(title)).second) title_bytes_ += bytes;
  }
}

void PassedOver::item(std::string_view folder, std::string_view id, std::string_view why) {
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (auto it = titles_.find(title_key(folder, id)); it != titles_.end()) name = "\"" + it->second + "\"";
  }
  if (name.empty()) name = utf8::mend(id);
  add("item " + name + " of " + folder_name(folder) + " could not be fetched (" + utf8::mend(why) + ")");
}

bool PassedOver::empty() const {
  std::lock_guard lock(mutex_);
  return count_ == 0;
}

Status PassedOver::outcome(Status run, std::string_view run_name, std::string_view also) const {
  if (!run) return run;
  std::lock_guard lock(mutex_);
  if (count_ == 0 && also.empty()) return run;
  std::string text(run_name);
  text += " finished, but ";
  text += also;
  if (count_ == 0) return make_error(std::move(text));
  if (!also.empty()) text += "; and ";
  text += "some virtual items were left out: ";
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (i) text += "; ";
    text += texts_[i];
  }
  if (count_ > texts_.size()) text += "; and " + std::to_string(count_ - texts_.size()) + " more";
  return make_error(std::move(text));
}

}  // namespace corvane::virtual_folders
