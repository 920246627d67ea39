#pragma once
// What tells one stored message from another without its body: its
// Message-ID, its size and its internal date. After a lost connection the
// messages it left unanswered are matched against the newest messages of
// their target folder by these, in the order they were sent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/runs/message_source.h"

namespace corvane::migration {

struct MessageKey {
  std::optional<std::string> message_id;  // as the header carries it, angle brackets kept
  std::uint64_t size = 0;                  // RFC822.SIZE: the bytes as sent
  std::string internal_date;               // IMAP date-time; empty when unknown
};

MessageKey key_of(const runs::SourceMessage& message);

// Whether a message stored in the target is the one sent: the same
// Message-ID (or none on both), and the same size or, where the server
// rewrote the bytes, the same internal date.
bool same_message(const MessageKey& sent, const MessageKey& stored);

// How many of the messages a lost connection left unanswered (in the order
// sent, to one folder) the target stored: a server stores them in that
// order, so it is the first `added` of them, where `added` is how many more
// messages the folder holds than before they went out. `newest` are the
// folder's last `added` messages, oldest first; they must be those messages,
// one by one. Where the count is not known, or does not fit, or the newest
// messages are not those sent (another writer, a server that renumbered),
// none is taken as stored: they go again, and the target may hold one twice,
// but never lacks one.
std::size_t stored_in_order(const std::vector<MessageKey>& unanswered, const std::vector<MessageKey>& newest,
                            std::optional<long long> added);

}  // namespace corvane::migration
