#pragma once
// Which pipelined UID FETCH an untagged FETCH answer belongs to. A server
// may answer commands in flight side by side, so an answer is told by the
// UID it carries and the items it holds, not by when it arrives.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/imap/response.h"

namespace corvane::imap {

// The UIDs a sequence set names, as ranges; "*" reads as the largest UID.
class UidRanges {
 public:
  UidRanges() = default;
  explicit UidRanges(std::string_view set);
  bool contains(std::uint32_t uid) const;
  // Each UID named, in the set's order; nothing when the set names more
  // than `most` (or is not one this could read).
  std::vector<std::uint32_t> listed(std::size_t most) const;

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;  // low, high, as the set names them
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted_;  // the same, ascending, merged
  bool well_read_ = true;
};

// The kinds of item a FETCH asks for or an answer carries, as bits.
enum FetchItemKind : unsigned {
  kFetchBody = 1,       // a message or a part of it
  kFetchSize = 2,       // RFC822.SIZE
  kFetchFlags = 4,
  kFetchDate = 8,       // INTERNALDATE
  kFetchHeader = 16,    // a header section
  kFetchStructure = 32, // BODYSTRUCTURE
};
unsigned fetch_kinds_asked(std::string_view items);
unsigned fetch_kinds_carried(const Response& fetch);
// The UID an untagged FETCH answer carries.
std::optional<std::uint32_t> fetch_uid(const Response& fetch);

// How well an answer carrying `carried` fits a command that asked `asked`:
// the kinds both agree on, having or lacking.
int fetch_fit(unsigned asked, unsigned carried);

}  // namespace corvane::imap
