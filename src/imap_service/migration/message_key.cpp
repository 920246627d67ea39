/*
 * Reduces messages to keys and judges by those alone how many of an unanswered batch reached the
 * target. stored_in_order pairs the two lists by position through same_message and gives all k or
 * 0.
 */
#include "imap_service/migration/message_key.h"

#include <string_view>

#include "platform/mime/message_id.h"

namespace corvane::migration {

namespace {

// "1-Feb-2024 …" and " 1-Feb-2024 …" and "01-Feb-2024 …" name one day.
std::string_view without_day_padding(std::string_view date) {
  while (!date.empty() && (date.front() == ' ' || date.front() == '0')) date.remove_prefix(1);
  return date;
}

}  // namespace

MessageKey key_of(const runs::SourceMessage& message) {
  return MessageKey{mime::header_message_id(message.bytes), message.bytes.size(), message.internal_date};
}

bool same_message(const MessageKey& sent, const MessageKey& stored) {
  if (sent.message_id != stored.message_id) return false;
  if (sent.size == stored.size) return true;
  // Sizes 1200 and 1210 still match if the dates are " 1-Feb-2024 …" and "01-Feb-2024 …" with
  // equal remainders; two unknown dates prove nothing.
  return !sent.internal_date.empty() &&
         without_day_padding(sent.internal_date) == without_day_padding(stored.internal_date);
}

std::size_t stored_in_order(const std::vector<MessageKey>& unanswered, const std::vector<MessageKey>& newest,
                            std::optional<long long> added) {
  // The sign is tested before the cast, which would turn -1 into a huge count.
  if (!added || *added <= 0 || static_cast<unsigned long long>(*added) > unanswered.size()) return 0;
  const auto k = static_cast<std::size_t>(*added);
  if (newest.size() != k) return 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (!same_message(unanswered[i], newest[i])) return 0;
  }
  return k;
}

}  // namespace corvane::migration
