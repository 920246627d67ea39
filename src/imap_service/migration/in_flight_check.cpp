#include "imap_service/migration/in_flight_check.h"

namespace corvane::migration {

Result<std::vector<bool>> stored_in_flight(const std::vector<std::optional<std::string>>& message_ids,
                                           std::optional<long long> added, const TargetHolds& holds) {
  const std::size_t n = message_ids.size();
  // The count names the first k; the nearest messages with a Message-ID on
  // either side of that boundary confirm it: two searches instead of one per
  // message, each of which reads through the whole folder on many servers.
  if (added && *added >= 0 && static_cast<unsigned long long>(*added) <= n) {
    const auto k = static_cast<std::size_t>(*added);
    std::optional<std::size_t> before, after;
    for (std::size_t i = k; i-- > 0;) {
      if (message_ids[i]) {
        before = i;
        break;
      }
    }
    for (std::size_t i = k; i < n; ++i) {
      if (message_ids[i]) {
        after = i;
        break;
      }
    }
    bool agree = true;
    if (before) {
      auto held = holds(*message_ids[*before]);
      if (!held) return held.failure();
      agree = *held;
    }
    if (agree && after) {
      auto held = holds(*message_ids[*after]);
      if (!held) return held.failure();
      agree = !*held;
    }
    if (agree) {
      std::vector<bool> stored(n, false);
      for (std::size_t i = 0; i < k; ++i) stored[i] = true;
      return stored;
    }
  }
  // The answer for each message with a Message-ID.
  std::vector<std::optional<bool>> found(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!message_ids[i]) continue;
    auto held = holds(*message_ids[i]);
    if (!held) return held.failure();
    found[i] = *held;
  }
  std::vector<bool> stored(n, false);
  if (added && *added >= 0 && static_cast<unsigned long long>(*added) <= n) {
    const auto k = static_cast<std::size_t>(*added);
    bool agree = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (found[i] && *found[i] != (i < k)) agree = false;
    }
    if (agree) {
      for (std::size_t i = 0; i < k; ++i) stored[i] = true;
      return stored;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (found[i]) {
      stored[i] = *found[i];
      continue;
    }
    // Without a Message-ID: stored when the nearest message after it that
    // has one was stored, and so was the nearest before it (if any).
    std::optional<bool> before, after;
    for (std::size_t k = i; k-- > 0;) {
      if (found[k]) {
        before = found[k];
        break;
      }
    }
    for (std::size_t k = i + 1; k < n; ++k) {
      if (found[k]) {
        after = found[k];
        break;
      }
    }
    stored[i] = after.value_or(false) && before.value_or(true);
  }
  return stored;
}

}  // namespace corvane::migration
