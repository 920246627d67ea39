/*
 * Keeps a numbered queue of folder openings and messages, from being handed on until their outcome
 * is known and passed on. Entries join at the back and leave only from the front, so numbers run
 * without gaps and serve as positions. Each state change takes the entry out of the running tally,
 * alters it and counts it in again. The tally covers messages that have left too, which lets
 * consistent() check it against the entries still held.
 */
#include "imap_service/migration/append_ledger.h"

#include <algorithm>

namespace corvane::migration {

std::uint64_t AppendLedger::add_opening(EntryKind kind, const std::string& folder) {
  LedgerEntry e;
  e.number = next_number_++;
  e.kind = kind;
  e.folder = folder;
  entries_.push_back(std::move(e));
  return entries_.back().number;
}

std::uint64_t AppendLedger::add_message(const std::string& folder, HeldMessage message, MessageOrigin origin) {
  LedgerEntry e;
  e.number = next_number_++;
  e.folder = folder;
  // The key is read before the message is moved away; its size is still needed once the bytes are
  // released.
  e.key = key_of(*message);
  e.message = std::move(message);
  e.origin = std::move(origin);
  ++tally_.handed_on;
  unreported_bytes_ += e.key.size;
  count_in(e);
  entries_.push_back(std::move(e));
  return entries_.back().number;
}

// With 5 at the front, number 7 is at index 2. A number that already left, or was never given out,
// yields null.
LedgerEntry* AppendLedger::find(std::uint64_t number) {
  if (entries_.empty() || number < entries_.front().number) return nullptr;
  const std::uint64_t at = number - entries_.front().number;
  if (at >= entries_.size()) return nullptr;
  return &entries_[static_cast<std::size_t>(at)];
}

void AppendLedger::count_in(const LedgerEntry& e) {
  if (!e.is_message()) return;
  switch (e.state) {
    case EntryState::Queued: ++tally_.queued; break;
    case EntryState::Sent: ++tally_.sent; break;
    case EntryState::Stored: ++tally_.stored; break;
    case EntryState::Refused: ++tally_.refused; break;
  }
}

// Must run before the state changes, or the wrong counter goes down.
void AppendLedger::count_out(const LedgerEntry& e) {
  if (!e.is_message()) return;
  switch (e.state) {
    case EntryState::Queued: --tally_.queued; break;
    case EntryState::Sent: --tally_.sent; break;
    case EntryState::Stored: --tally_.stored; break;
    case EntryState::Refused: --tally_.refused; break;
  }
}

void AppendLedger::sent(LedgerEntry& e, std::uint64_t connection) {
  count_out(e);
  e.state = EntryState::Sent;
  e.connection = connection;
  // Taken anew on each send, so a message sent again sorts behind those sent in between.
  e.sent_order = ++sends_;
  e.sent_at = std::chrono::steady_clock::now();
  count_in(e);
}

void AppendLedger::queued_again(LedgerEntry& e) {
  count_out(e);
  e.state = EntryState::Queued;
  count_in(e);
}

void AppendLedger::stored(LedgerEntry& e) {
  count_out(e);
  e.state = EntryState::Stored;
  e.message.reset();
  count_in(e);
}

void AppendLedger::refused(LedgerEntry& e, Error why) {
  count_out(e);
  e.state = EntryState::Refused;
  e.refusal = std::move(why);
  e.message.reset();
  count_in(e);
}

LedgerEntry* AppendLedger::oldest_unreported() {
  for (LedgerEntry& e : entries_) {
    if (e.is_message() && !e.reported) return &e;
  }
  return nullptr;
}

// May destroy e itself through drop_front(), so callers must take what they need from it first. A
// second call changes nothing, which keeps the byte count from being subtracted twice.
void AppendLedger::reported(LedgerEntry& e) {
  if (!e.is_message() || e.reported) return;
  e.reported = true;
  ++reported_;
  unreported_bytes_ -= e.key.size;
  drop_front();
}

// A settled opening leaves with the messages before it; one not settled
// stays until it is, so a new connection sends it again.
void AppendLedger::drop_front() {
  // If opening 1 is settled, message 2 stored and reported, and message 3 still sent, then 1 and 2
  // leave and 3 becomes the front.
  while (!entries_.empty()) {
    const LedgerEntry& front = entries_.front();
    if (front.is_message() ? !(front.reported && front.settled()) : !front.settled()) return;
    entries_.pop_front();
  }
}

// Refused messages are included as well as queued and sent ones, but only while they are in the
// book.
std::vector<std::uint32_t> AppendLedger::not_stored_of(const std::string& source_folder) const {
  std::vector<std::uint32_t> uids;
  for (const LedgerEntry& e : entries_) {
    if (e.is_message() && e.state != EntryState::Stored && e.origin.folder == source_folder) {
      uids.push_back(e.origin.uid);
    }
  }
  return uids;
}

bool AppendLedger::consistent() const {
  LedgerTally in_book;
  std::size_t reported_here = 0;
  std::uint64_t unreported_bytes = 0;
  std::uint64_t last = 0;
  for (const LedgerEntry& e : entries_) {
    if (e.number <= last) return false;
    last = e.number;
    if (!e.is_message()) continue;
    // A message's bytes are held exactly while it may have to go again.
    if (e.settled() == static_cast<bool>(e.message)) return false;
    if (e.reported && !e.settled()) return false;
    switch (e.state) {
      case EntryState::Queued: ++in_book.queued; break;
      case EntryState::Sent: ++in_book.sent; break;
      case EntryState::Stored: ++in_book.stored; break;
      case EntryState::Refused: ++in_book.refused; break;
    }
    if (e.reported) {
      ++reported_here;
    } else {
      unreported_bytes += e.key.size;
    }
  }
  const LedgerTally& t = tally_;
  if (t.queued + t.sent + t.stored + t.refused != t.handed_on) return false;
  // Queued and sent messages are all in the book; settled ones may have left.
  if (in_book.queued != t.queued || in_book.sent != t.sent) return false;
  // Also keeps the unsigned subtraction below from wrapping.
  if (in_book.stored > t.stored || in_book.refused > t.refused) return false;
  if (unreported_bytes != unreported_bytes_) return false;
  // Those that left were settled and reported.
  const std::size_t left = t.stored + t.refused - in_book.stored - in_book.refused;
  // With 3 stored and 1 refused in all, and 1 stored but unreported still here, 3 have left and
  // reported_ must be 3.
  return left + reported_here == reported_;
}

}  // namespace corvane::migration
