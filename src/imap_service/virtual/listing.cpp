// What one listing of a virtual folder holds, bounded by count and bytes.
#include <fmt/format.h>

#include "imap_service/virtual/provider_roads.h"
#include "platform/log/log.h"
#include "platform/utf8/utf8.h"

namespace corvane::virtual_folders {
namespace {

// At most kMaxSummaryTextBytes of the text, never a character cut in two.
std::string cut_text(std::string_view text) {
  if (text.size() <= kMaxSummaryTextBytes) return std::string(text);
  std::size_t keep = kMaxSummaryTextBytes - 3;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  std::string out(text.substr(0, keep));
  out += "...";
  return out;
}

void cut(std::string& text) {
  if (text.size() > kMaxSummaryTextBytes) text = cut_text(text);
}

}  // namespace

std::string listed_text(const nlohmann::json* value, std::string_view key, std::string_view fallback) {
  const nlohmann::json* at = member(value, key);
  if (!at || !at->is_string()) return std::string(fallback);
  return cut_text(at->get_ref<const std::string&>());
}

void Listing::add(records::EmailSummary item) {
  if (too_long) return;
  cut(item.from);
  cut(item.subject);
  cut(item.date);
  cut(item.size);
  if (item.id.size() > kMaxIdBytes) {
    // The id is the item's name at the provider: cut, it would fetch nothing.
    std::string skipped = fmt::format("item \"{}\" was passed over (its id is longer than {} bytes)",
                                      utf8::mend(item.subject), kMaxIdBytes);
    log::write(log::Level::Warn, log::kMailTarget, "Skipped: " + skipped);
    if (passed_over.size() < kMaxSubLists) passed_over.push_back(std::move(skipped));
    return;
  }
  const std::size_t item_bytes =
      item.id.size() + item.from.size() + item.subject.size() + item.date.size() + item.size.size();
  if (items.size() >= kMaxListedItems || bytes + item_bytes > kMaxListedBytes) {
    too_long = true;
    too_large = items.size() < kMaxListedItems;
    return;
  }
  bytes += item_bytes;
  items.push_back(std::move(item));
}

std::string Listing::stop_text() const {
  if (!too_large) return too_many_items_text();
  return "The folder's items take more than " + std::to_string(kMaxListedBytes >> 20) +
         " MiB; the listing stops there";
}

}  // namespace corvane::virtual_folders
