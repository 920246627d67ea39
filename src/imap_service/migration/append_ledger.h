#pragma once
// The one book of what a migration has handed to its target and not yet
// seen through: each message once, in the order handed on, with its target
// folder, its bytes (held until the target stored it or refused it), its
// key (Message-ID, size, internal date), where it came from, and one state:
// queued (to be sent on the connection in hand), sent (on connection n, its
// answer not read), stored, or refused. The openings of folders (CREATE, and
// CREATE with SELECT) are entries too, so a connection opened again after a
// drop sends again, in order, what the lost one did not finish. The window,
// the bound after a drop, the order of the progress and each folder's
// confirmation all read this book; nothing else keeps a list of the same
// messages.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/migration/message_key.h"
#include "imap_service/migration/target_store.h"
#include "platform/result.h"

namespace corvane::migration {

// Where a message came from in the source.
struct MessageOrigin {
  std::string folder;
  std::uint32_t uid = 0;
};

enum class EntryKind : std::uint8_t {
  Create,  // CREATE of a folder nothing is appended to right behind (the label)
  Open,    // CREATE and SELECT of the folder the messages behind it go to
  Message,
};

// An opening that was answered is Stored: done.
enum class EntryState : std::uint8_t { Queued, Sent, Stored, Refused };

struct LedgerEntry {
  std::uint64_t number = 0;  // its place in the order handed on
  EntryKind kind = EntryKind::Message;
  std::string folder;    // the target folder
  HeldMessage message;   // of a message until it is stored or refused
  MessageKey key;        // of a message
  MessageOrigin origin;  // of a message
  EntryState state = EntryState::Queued;
  std::uint64_t connection = 0;  // the connection it went out on last
  // The order it went out in last, among every entry sent: a message the
  // target asked to send again later goes out behind those sent after it.
  std::uint64_t sent_order = 0;
  std::chrono::steady_clock::time_point sent_at;  // and when
  std::optional<Error> refusal;  // of a refused message
  bool reported = false;         // its outcome went to the caller

  bool is_message() const { return kind == EntryKind::Message; }
  bool settled() const { return state == EntryState::Stored || state == EntryState::Refused; }
};

// What each state holds, of the messages handed on since the start.
struct LedgerTally {
  std::size_t handed_on = 0;
  std::size_t queued = 0;
  std::size_t sent = 0;
  std::size_t stored = 0;
  std::size_t refused = 0;
  bool operator==(const LedgerTally&) const = default;
};

class AppendLedger {
 public:
  std::uint64_t add_opening(EntryKind kind, const std::string& folder);
  std::uint64_t add_message(const std::string& folder, HeldMessage message, MessageOrigin origin);

  // Entries not yet both settled and reported, in order.
  std::deque<LedgerEntry>& entries() { return entries_; }
  const std::deque<LedgerEntry>& entries() const { return entries_; }
  LedgerEntry* find(std::uint64_t number);

  void sent(LedgerEntry& e, std::uint64_t connection);
  void queued_again(LedgerEntry& e);
  void stored(LedgerEntry& e);
  void refused(LedgerEntry& e, Error why);

  // The oldest message whose outcome the caller has not had.
  LedgerEntry* oldest_unreported();
  // Its outcome went to the caller: settled entries at the front leave the
  // book.
  void reported(LedgerEntry& e);

  // Messages handed on whose outcome the caller has not had, and their bytes.
  std::size_t unreported() const { return tally_.handed_on - reported_; }
  std::uint64_t unreported_bytes() const { return unreported_bytes_; }
  const LedgerTally& tally() const { return tally_; }
  // The UIDs of a source folder's messages in the book that are not stored.
  std::vector<std::uint32_t> not_stored_of(const std::string& source_folder) const;

  // Every message in exactly one state, the states adding up to what was
  // handed on, and the counts matching the entries.
  bool consistent() const;

 private:
  void count_out(const LedgerEntry& e);
  void count_in(const LedgerEntry& e);
  void drop_front();

  std::deque<LedgerEntry> entries_;
  std::uint64_t next_number_ = 1;
  std::uint64_t sends_ = 0;
  LedgerTally tally_;
  std::size_t reported_ = 0;
  std::uint64_t unreported_bytes_ = 0;
};

}  // namespace corvane::migration
