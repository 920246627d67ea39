/*
 * Fetches listed messages ahead of the caller over one connection, with several UID FETCH commands
 * in flight within a window of bytes and messages. The constructor learns the first sizes and
 * sends the first batches; a helper thread then reads the answers in the order sent and files each
 * message in a slot by its place in the list. Taking a message frees window space and wakes the
 * helper. Slots, the taken position and the held counts are shared under the mutex, while the
 * command queue, sizes and in-flight counts belong to the fetching thread.
 */
#include "imap_service/migration/fetch_stream.h"

#include <algorithm>

#include "imap_service/migration/imap_mail_session.h"

namespace corvane::migration {

// Keeps the order given and builds no ranges: 4, 5, 6 becomes "4,5,6". An empty list gives an
// empty string.
std::string uid_set(std::span<const std::uint32_t> uids) {
  std::string set;
  for (auto u : uids) {
    if (!set.empty()) set += ',';
    set += std::to_string(u);
  }
  return set;
}

FetchStream::FetchStream(imap::ImapClient& client, std::vector<std::uint32_t> uids,
                         std::map<std::uint32_t, std::uint64_t>& sizes, FetchBounds bounds)
    : client_(client), uids_(std::move(uids)), sizes_(sizes), bounds_(bounds), slots_(uids_.size()) {
  for (std::size_t i = 0; i < uids_.size(); ++i) order_.emplace(uids_[i], i);
  // Still on the caller's thread, which waits here for the first sizes. On failure no helper
  // starts and the slots are failed, so take answers with an error at once instead of waiting.
  if (auto s = start(); !s) {
    give_up();
    return;
  }
  thread_ = std::thread([this] { run(); });
}

FetchStream::~FetchStream() {
  // After finish the thread is already joined and the connection is left alone; only a stream
  // dropped midway is interrupted.
  if (thread_.joinable()) abort();
}

bool FetchStream::covers(std::uint32_t uid) const {
  auto at = order_.find(uid);
  std::lock_guard lock(mutex_);
  return at != order_.end() && at->second >= taken_;
}

Result<std::optional<SourceMessage>> FetchStream::take(std::uint32_t uid) {
  auto at = order_.find(uid);
  std::unique_lock lock(mutex_);
  if (at == order_.end() || at->second < taken_) return make_error("Message UID " + std::to_string(uid) + " was not fetched ahead");
  const std::size_t i = at->second;
  // Messages before this one are passed over: their bytes leave the window, and moving taken_
  // makes file_record discard those that arrive later. The helper may be asleep on a full window,
  // hence the wake-up before the wait.
  drop(taken_, i);
  taken_ = i;
  changed_.notify_all();
  changed_.wait(lock, [&] {
    return done_ || slots_[i].state == State::Arrived || slots_[i].state == State::Failed;
  });
  Slot slot = std::move(slots_[i]);
  slots_[i] = {};
  taken_ = i + 1;
  if (slot.state != State::Arrived) return make_error("Message UID " + std::to_string(uid) + " was not fetched ahead");
  if (slot.message) {
    held_bytes_ -= slot.message->bytes.size();
    --held_count_;
  }
  changed_.notify_all();
  return std::move(slot.message);
}

// Needs mutex_ held. Slot states stay as they are; only bodies and their share of the window go.
void FetchStream::drop(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (slots_[i].message) {
      held_bytes_ -= slots_[i].message->bytes.size();
      --held_count_;
    }
    slots_[i].message.reset();
  }
}

// Nothing more is sent, but answers to commands already out are still read, so they cannot mix
// with those of the session's next command. Messages unsent or failed are left out of the result.
std::map<std::uint32_t, std::optional<SourceMessage>> FetchStream::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::map<std::uint32_t, std::optional<SourceMessage>> arrived;
  std::lock_guard lock(mutex_);
  for (std::size_t i = taken_; i < slots_.size(); ++i) {
    if (slots_[i].state == State::Arrived) arrived[uids_[i]] = std::move(slots_[i].message);
  }
  drop(taken_, slots_.size());
  taken_ = slots_.size();
  return arrived;
}

void FetchStream::abort() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The helper may be blocked in a read, which the condition variable cannot end.
  client_.interrupt();
  if (thread_.joinable()) thread_.join();
}

Status FetchStream::start() {
  if (auto s = send_sizes(); !s) return s;
  while (!commands_.empty()) {
    if (auto s = read_answer(); !s) return s;
  }
  return send_more();
}

void FetchStream::run() {
  for (;;) {
    bool may_send_more = false;
    {
      std::unique_lock lock(mutex_);
      // Sleeps only when there is nothing to read and untaken messages fill the window; take or a
      // stop wakes it.
      changed_.wait(lock, [&] { return stopping_ || !commands_.empty() || next_ == uids_.size() || may_send(); });
      if (commands_.empty() && (stopping_ || next_ == uids_.size())) break;
      may_send_more = !stopping_;
    }
    if (may_send_more) {
      if (auto s = send_more(); !s) return give_up();
    }
    if (!commands_.empty()) {
      if (auto s = read_answer(); !s) return give_up();
    }
  }
  std::lock_guard lock(mutex_);
  done_ = true;
  changed_.notify_all();
}

bool FetchStream::may_send() const {
  if (stopping_ || next_ >= uids_.size() || commands_.size() >= bounds_.commands) return false;
  auto size = sizes_.find(uids_[next_]);
  // An unknown size counts as sendable while no size query is out, so that send_more gets to ask
  // for it.
  if (size == sizes_.end()) return !sizes_in_flight_;
  // An arrived message counts as held and, until its command completes, also as in flight, so the
  // window errs towards sending less.
  const std::uint64_t bytes = held_bytes_ + in_flight_bytes_;
  const std::size_t count = held_count_ + in_flight_count_;
  if (bytes == 0 && count == 0) return true;  // a message larger than the window comes alone
  return bytes + size->second <= bounds_.window_bytes && count < bounds_.window_count;
}

Status FetchStream::send_more() {
  for (;;) {
    std::vector<std::uint32_t> batch;
    std::uint64_t bytes = 0;
    {
      std::lock_guard lock(mutex_);
      if (!may_send()) return {};
      if (!sizes_.count(uids_[next_])) break;
      const std::uint64_t used_bytes = held_bytes_ + in_flight_bytes_;
      const std::size_t used_count = held_count_ + in_flight_count_;
      // With batch_bytes at 100 and room in the window, sizes 60, 30 and 20 give a batch of the
      // first two (90); the third would make 110 and starts the next.
      for (std::size_t i = next_; i < uids_.size() && batch.size() < bounds_.batch_count; ++i) {
        auto size = sizes_.find(uids_[i]);
        if (size == sizes_.end()) break;
        const bool first = batch.empty();
        if (!first && bytes + size->second > bounds_.batch_bytes) break;
        // The same exception as in may_send: without it a message larger than the window would
        // leave the batch empty, and next_ would not move.
        if (!(first && used_bytes == 0 && used_count == 0) &&
            (used_bytes + bytes + size->second > bounds_.window_bytes ||
             used_count + batch.size() >= bounds_.window_count))
          break;
        batch.push_back(uids_[i]);
        bytes += size->second;
      }
      for (std::size_t i = next_; i < next_ + batch.size(); ++i) slots_[i].state = State::Sent;
    }
    auto tag = client_.send_uid_fetch(uid_set(batch), kMessageItems);
    if (!tag) return make_error(tag.error());
    next_ += batch.size();
    in_flight_bytes_ += bytes;
    in_flight_count_ += batch.size();
    commands_.push_back(Command{std::move(*tag), false, std::move(batch), bytes, false});
  }
  // The next sizes are asked while half of those known are still to be
  // sent, so their answer comes before the pipeline runs dry.
  if (sized_until_ >= next_ + bounds_.sizes_ahead / 2) return {};
  return send_sizes();
}

Status FetchStream::send_sizes() {
  if (sizes_in_flight_) return {};
  std::vector<std::uint32_t> unsized;
  sized_until_ = std::max(sized_until_, next_);
  for (; sized_until_ < uids_.size() && unsized.size() < bounds_.sizes_ahead; ++sized_until_) {
    // Sizes learned by an earlier stream of the folder are not asked for again.
    if (!sizes_.count(uids_[sized_until_])) unsized.push_back(uids_[sized_until_]);
  }
  if (unsized.empty()) return {};
  auto tag = client_.send_uid_fetch(uid_set(unsized), "(RFC822.SIZE)");
  if (!tag) return make_error(tag.error());
  sizes_in_flight_ = true;
  commands_.push_back(Command{std::move(*tag), true, std::move(unsized), 0, false});
  return {};
}

Status FetchStream::read_answer() {
  Command& oldest = commands_.front();
  auto got = client_.next_fetched(oldest.tag);
  if (!got) return make_error(got.error());
  if (got->record) {
    file_record(std::move(*got->record));
  } else if (!got->done) {
    // The command goes on, but its messages still without a body will count as failed, since the
    // unreadable part may have been theirs.
    oldest.malformed = true;
  } else {
    Command command = std::move(oldest);
    commands_.pop_front();
    complete(command, got->status);
  }
  return {};
}

void FetchStream::file_record(imap::FetchRecord record) {
  if (!record.uid) return;
  if (record.size) sizes_[*record.uid] = *record.size;
  if (!record.message) return;
  auto at = order_.find(*record.uid);
  if (at == order_.end()) return;
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[at->second];
  // Only a message asked for and not yet answered, or already passed over.
  if (slot.state != State::Sent || at->second < taken_) return;
  // The window is charged with the real length, not the announced size, and take subtracts the
  // same length.
  held_bytes_ += record.message->size();
  ++held_count_;
  slot.message = SourceMessage{std::move(*record.message), record.flags.value_or(std::vector<std::string>{}),
                               record.internal_date.value_or(std::string{})};
  slot.state = State::Arrived;
  changed_.notify_all();
}

// A UID the answer held no body for is kept as "no body"; when the command
// failed, those without one are failed and fetched again when asked for.
void FetchStream::complete(const Command& command, const Status& outcome) {
  if (command.sizes) {
    // A UID the server gave no size for gets 0, or send_more would stop at it and ask again
    // without end.
    for (auto u : command.uids) sizes_.try_emplace(u, 0);
    sizes_in_flight_ = false;
    return;
  }
  in_flight_bytes_ -= command.bytes;
  in_flight_count_ -= command.uids.size();
  const bool answered = outcome.ok() && !command.malformed;
  std::lock_guard lock(mutex_);
  for (auto u : command.uids) {
    Slot& slot = slots_[order_.at(u)];
    if (slot.state == State::Sent) slot.state = answered ? State::Arrived : State::Failed;
  }
  changed_.notify_all();
}

// Takes mutex_ itself, so callers must not hold it. Arrived messages stay available to take.
void FetchStream::give_up() {
  std::lock_guard lock(mutex_);
  for (auto& slot : slots_) {
    if (slot.state == State::Waiting || slot.state == State::Sent) slot.state = State::Failed;
  }
  done_ = true;
  changed_.notify_all();
}

}  // namespace corvane::migration
