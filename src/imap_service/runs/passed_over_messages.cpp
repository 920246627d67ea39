#include "imap_service/runs/passed_over_messages.h"

#include <algorithm>

#include "platform/utf8/utf8.h"

namespace corvane::runs {

// The folders come in the walk's order, but a folder's messages in the
// order the answers carry them: the first is its lowest UID.
void PassedOverMessages::message(std::string_view folder, std::uint32_t uid) {
  message(folder, uid, "the server sent no body for UID " + std::to_string(uid) + " in " + utf8::mend(folder));
}

void PassedOverMessages::message(std::string_view folder, std::uint32_t uid, std::string reason) {
  if (count_ == 0 || (folder == first_folder_ && uid < first_uid_)) {
    first_folder_ = std::string(folder);
    first_uid_ = uid;
    first_reason_ = std::move(reason);
  }
  if (count_ < UINT32_MAX) ++count_;
}

void PassedOverMessages::add(const PassedOverMessages& lane) {
  if (lane.count_ == 0) return;
  if (count_ == 0) {
    first_folder_ = lane.first_folder_;
    first_uid_ = lane.first_uid_;
    first_reason_ = lane.first_reason_;
  }
  count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{count_} + lane.count_, UINT32_MAX));
}

std::string PassedOverMessages::summary() const {
  if (count_ == 0) return {};
  const std::uint32_t of = std::max(of_, count_);
  return std::to_string(count_) + " of " + std::to_string(of) + (of == 1 ? " message" : " messages") +
         (count_ == 1 ? " was" : " were") + " not copied: " + first_reason_;
}

}  // namespace corvane::runs
