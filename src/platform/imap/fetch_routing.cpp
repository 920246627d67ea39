/*
 * Reduces UID sets to ranges and lists of FETCH items to bit masks, so that commands and answers
 * can be compared. Names on the asking side and on the answering side both go through
 * kinds_of_key, apart from the ALL, FAST and FULL macros, so one spelling gives the same bits on
 * either side. fetch_fit then scores two such masks, while fetch_uid gives a UID that
 * UidRanges::contains can look up. A UidRanges is filled once by its constructor and keeps two
 * forms: one in the set's own order for listing, one sorted and merged for lookup.
 */
#include "platform/imap/fetch_routing.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <string>

#include "platform/ascii_case.h"

namespace corvane::imap {
namespace {

std::optional<std::uint32_t> number_or_star(std::string_view text) {
  if (text == "*") return std::numeric_limits<std::uint32_t>::max();
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character that is no digit and still reports success, so "12x"
  // is refused by the end check. Empty text and numbers above 4294967295 fail through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Whether a fetch item's section names a message or a part of it, not a
// header section ("HEADER", "HEADER.FIELDS (...)", "1.MIME").
bool body_section(std::string_view section) {
  // The search is case-sensitive, so the section must be in upper case already. An empty section,
  // as in BODY[], counts as a body.
  return section.find("HEADER") == std::string_view::npos && section.find("MIME") == std::string_view::npos;
}

// Keys of an answer are read in upper case; a server's are nearly always
// so already, and then nothing is copied.
unsigned kinds_of_upper_key(std::string_view key);

unsigned kinds_of_key(std::string_view key) {
  // The upper-cased temporary lives until the call returns, which is long enough because the
  // result is a number and keeps no view of it.
  if (std::any_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return kinds_of_upper_key(ascii::upper(key));
  return kinds_of_upper_key(key);
}

// A key with no kind of its own, such as UID, ENVELOPE or BODY without a bracket, gives 0 and so
// leaves a mask unchanged.
unsigned kinds_of_upper_key(std::string_view key) {
  if (key == "RFC822.SIZE") return kFetchSize;
  if (key == "FLAGS") return kFetchFlags;
  if (key == "INTERNALDATE") return kFetchDate;
  if (key == "BODYSTRUCTURE") return kFetchStructure;
  if (key == "RFC822.HEADER") return kFetchHeader;
  if (key == "RFC822" || key == "RFC822.TEXT") return kFetchBody;
  for (std::string_view head : {"BODY[", "BODY.PEEK[", "BINARY[", "BINARY.PEEK["}) {
    if (!key.starts_with(head)) continue;
    const auto close = key.find(']');
    // For "BODY[1.2]<0>" the head is 5 long and the bracket closes at 8, so the section is the 3
    // characters "1.2". Without a closing bracket the rest of the key is the section.
    const std::string_view section = key.substr(head.size(), close == std::string_view::npos ? key.npos : close - head.size());
    return body_section(section) ? kFetchBody : kFetchHeader;
  }
  return 0;
}

}  // namespace

UidRanges::UidRanges(std::string_view set) {
  while (!set.empty()) {
    const auto comma = set.find(',');
    const std::string_view part = set.substr(0, comma);
    const auto colon = part.find(':');
    auto low = number_or_star(part.substr(0, colon));
    auto high = colon == std::string_view::npos ? low : number_or_star(part.substr(colon + 1));
    if (!low || !high) {
      // One unreadable part voids the whole set: contains() then finds nothing, as sorted_ is
      // still empty, and listed() returns nothing.
      well_read_ = false;
      ranges_.clear();
      return;
    }
    // A range may be written either way round: "9:4" becomes 4 to 9, and "*:5" becomes 5 to
    // 4294967295. Merging, lookup and counting rely on low <= high.
    if (*low > *high) std::swap(low, high);
    ranges_.emplace_back(*low, *high);
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  // Ascending and apart, for a binary search; the set's own order is
  // listed() alone.
  sorted_ = ranges_;
  std::sort(sorted_.begin(), sorted_.end());
  std::size_t kept = 0;
  for (const auto& r : sorted_) {
    // Ranges that overlap or touch are joined: 1:4,5,9 becomes 1 to 5 and 9 to 9. The sum is made
    // in 64 bits because a range ending at 4294967295 would otherwise wrap to 0.
    if (kept > 0 && std::uint64_t{r.first} <= std::uint64_t{sorted_[kept - 1].second} + 1) {
      sorted_[kept - 1].second = std::max(sorted_[kept - 1].second, r.second);
    } else {
      sorted_[kept++] = r;
    }
  }
  sorted_.resize(kept);
}

bool UidRanges::contains(std::uint32_t uid) const {
  // Finds the first range that starts after uid; as the ranges are apart, just the one before it
  // can hold uid. With 1 to 5 and 9 to 12, uid 7 is checked against the end 5 and fails.
  auto after = std::upper_bound(sorted_.begin(), sorted_.end(), uid,
                                [](std::uint32_t u, const auto& range) { return u < range.first; });
  return after != sorted_.begin() && uid <= std::prev(after)->second;
}

std::vector<std::uint32_t> UidRanges::listed(std::size_t most) const {
  std::vector<std::uint32_t> out;
  if (!well_read_) return out;
  std::uint64_t count = 0;
  // Counted before anything is reserved, so "1:*" costs no memory. A UID named twice counts twice
  // and is listed twice.
  for (const auto& [low, high] : ranges_) count += std::uint64_t{high} - low + 1;
  if (count > most) return out;
  out.reserve(static_cast<std::size_t>(count));
  // The counter has 64 bits because a 32-bit one would wrap at a high of 4294967295 and the loop
  // would not end.
  for (const auto& [low, high] : ranges_)
    for (std::uint64_t uid = low; uid <= high; ++uid) out.push_back(static_cast<std::uint32_t>(uid));
  return out;
}

// "(UID FLAGS BODY.PEEK[HEADER.FIELDS (FROM)])" splits into three items worth 0, 4 and 16, giving
// 20. Each turn takes at least one character, so the loop ends.
unsigned fetch_kinds_asked(std::string_view items) {
  const std::string upper = ascii::upper(items);
  unsigned kinds = 0;
  std::string_view rest = upper;
  // Items are atoms apart from the sections, whose brackets may hold spaces.
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(" ()");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t end = rest.find_first_of(" ()[");
    if (end != std::string_view::npos && rest[end] == '[') {
      const auto close = rest.find(']', end);
      end = close == std::string_view::npos ? rest.size() : close + 1;
      // A partial fetch's origin and length follow the section.
      if (end < rest.size() && rest[end] == '<') {
        const auto angle = rest.find('>', end);
        end = angle == std::string_view::npos ? rest.size() : angle + 1;
      }
    }
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view item = rest.substr(0, end);
    // ALL and FAST differ by the envelope, which has no bit here, so they give the same mask.
    if (item == "ALL") kinds |= kFetchFlags | kFetchDate | kFetchSize;
    else if (item == "FAST") kinds |= kFetchFlags | kFetchDate | kFetchSize;
    else if (item == "FULL") kinds |= kFetchFlags | kFetchDate | kFetchSize | kFetchStructure;
    else kinds |= kinds_of_key(item);
    rest.remove_prefix(end);
  }
  return kinds;
}

unsigned fetch_kinds_carried(const Response& fetch) {
  unsigned kinds = 0;
  if (fetch.args.empty() || !fetch.args[0].is_list()) return kinds;
  const auto& items = fetch.args[0].items;
  // Items come as name and value in turn. Stepping by two keeps a value from being read as a name,
  // and a last name without a value is passed over.
  for (std::size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].is_atom()) kinds |= kinds_of_key(items[i].text);
  return kinds;
}

std::optional<std::uint32_t> fetch_uid(const Response& fetch) {
  if (fetch.args.empty() || !fetch.args[0].is_list()) return std::nullopt;
  const auto& items = fetch.args[0].items;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (!items[i].is_atom() || !ascii::iequals(items[i].text, "UID")) continue;
    if (auto n = items[i + 1].as_number(); n && *n <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(*n);
  }
  return std::nullopt;
}

int fetch_fit(unsigned asked, unsigned carried) {
  constexpr unsigned kAll = kFetchBody | kFetchSize | kFetchFlags | kFetchDate | kFetchHeader | kFetchStructure;
  // The XOR marks kinds on which the two differ and the complement those on which they agree; the
  // mask drops the unused high bits, which would all count as agreement. Asked 5 and carried 4
  // differ in one bit, so the fit is 5 of 6.
  return std::popcount(~(asked ^ carried) & kAll);
}

}  // namespace corvane::imap
