#include "imap_service/runs/fetch_stream.h"

#include <algorithm>

#include <spdlog/fmt/fmt.h>

#include "platform/imap/quoting.h"

namespace corvane::runs {

FetchStream::FetchStream(imap::ImapSession& session, std::vector<std::uint32_t> uids,
                         UidSizes& sizes, std::string items, FetchBounds bounds,
                         const std::function<Status()>& sent, imap::AfterLastSent after_last)
    : FetchStream(SentAhead{}, session, std::move(uids), sizes, std::move(items), bounds, std::move(after_last)) {
  begin(sent);
}

FetchStream::FetchStream(SentAhead, imap::ImapSession& session, std::vector<std::uint32_t> uids,
                         UidSizes& sizes, std::string items, FetchBounds bounds, imap::AfterLastSent after_last)
    : session_(session), uids_(std::move(uids)), sizes_(sizes), items_(std::move(items)), bounds_(bounds),
      states_(uids_.size()), after_last_(std::move(after_last)) {
  started_ = start();
}

void FetchStream::begin(const std::function<Status()>& sent) {
  if (sent) {
    // Read even when the commands after it could not be sent.
    if (Status s = sent(); !s) {
      opening_failure_ = s.failure();
      stopping_ = true;
    }
  }
  opened_ = true;
  if (!started_) {
    give_up();
    return;
  }
  // With the opening failed, the thread reads what is in flight and ends.
  thread_ = std::thread([this] { run(); });
}

void FetchStream::begin_reading(std::function<Status()> sent) {
  thread_ = std::thread([this, sent = std::move(sent)] {
    const Status s = sent();
    {
      std::lock_guard lock(mutex_);
      if (!s) {
        opening_failure_ = s.failure();
        stopping_ = true;
      }
      opened_ = true;
      arrival_.notify_all();
    }
    if (!started_) return give_up();
    run();
  });
}

void FetchStream::after_last_sent(imap::AfterLastSent hook) {
  {
    std::lock_guard lock(mutex_);
    if (!done_) {
      after_last_ = std::move(hook);
      return;
    }
  }
  // The helper thread has ended: the session is the caller's again.
  if (!stopping_ && next_ == uids_.size()) hook();
}

void FetchStream::tell_last_sent() {
  if (next_ != uids_.size()) return;
  imap::AfterLastSent hook;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || next_ != uids_.size() || !after_last_) return;
    hook = std::move(after_last_);
    after_last_ = nullptr;
  }
  hook_called_ = true;
  hook();
}

void FetchStream::discard(const std::function<Status()>& sent) {
  bool begun = false;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    begun = opened_ || thread_.joinable();
    made_room();
  }
  if (!begun) begin(sent);  // the thread reads what is in flight and ends
  (void)finish();
}

std::optional<Error> FetchStream::opening_failure() {
  std::unique_lock lock(mutex_);
  arrival_.wait(lock, [&] { return opened_; });
  return opening_failure_;
}

FetchStream::~FetchStream() {
  if (thread_.joinable()) abort();
}

std::optional<std::size_t> FetchStream::place_of(std::uint32_t uid) const {
  auto at = std::lower_bound(uids_.begin(), uids_.end(), uid);
  if (at == uids_.end() || *at != uid) return std::nullopt;
  return static_cast<std::size_t>(at - uids_.begin());
}

bool FetchStream::covers(std::uint32_t uid) const {
  auto place = place_of(uid);
  std::lock_guard lock(mutex_);
  return place && *place >= taken_;
}

Result<std::optional<SourceMessage>> FetchStream::take(std::uint32_t uid) {
  auto place = place_of(uid);
  std::unique_lock lock(mutex_);
  const auto not_fetched = [&] { return make_error(fmt::format("Message UID {} was not fetched ahead", uid)); };
  if (!place || *place < taken_) return not_fetched();
  const std::size_t i = *place;
  drop(taken_, i);
  taken_ = i;
  // The message handed on before is the taker's no more.
  last_taken_bytes_ = 0;
  made_room();
  // Handed over a command at a time: one wake-up for a whole batch.
  arrival_.wait(lock, [&] { return done_ || (states_[i] != State::Waiting && states_[i] != State::Sent); });
  taken_ = i + 1;
  if (states_[i] != State::Arrived) return not_fetched();
  auto arrived = arrived_.find(i);
  if (arrived == arrived_.end()) return std::optional<SourceMessage>{};
  std::optional<SourceMessage> message = std::move(arrived->second);
  arrived_.erase(arrived);
  held_bytes_ -= message->bytes.size();
  --held_count_;
  last_taken_bytes_ = message->bytes.size();
  made_room();
  return message;
}

void FetchStream::release_taken() {
  std::lock_guard lock(mutex_);
  if (last_taken_bytes_ == 0) return;
  last_taken_bytes_ = 0;
  made_room();
}

void FetchStream::drop(std::size_t from, std::size_t to) {
  for (auto it = arrived_.lower_bound(from); it != arrived_.end() && it->first < to; it = arrived_.erase(it)) {
    held_bytes_ -= it->second.bytes.size();
    --held_count_;
  }
}

std::map<std::uint32_t, std::optional<SourceMessage>> FetchStream::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    made_room();
  }
  if (thread_.joinable()) thread_.join();
  std::map<std::uint32_t, std::optional<SourceMessage>> arrived;
  std::lock_guard lock(mutex_);
  for (std::size_t i = taken_; i < next_; ++i) {
    if (states_[i] == State::Arrived) arrived[uids_[i]] = std::nullopt;
  }
  for (auto& [place, message] : arrived_) {
    if (place >= taken_) arrived[uids_[place]] = std::move(message);
  }
  arrived_.clear();
  held_bytes_ = 0;
  held_count_ = 0;
  last_taken_bytes_ = 0;
  taken_ = uids_.size();
  return arrived;
}

void FetchStream::abort() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    made_room();
  }
  session_.interrupt();
  if (thread_.joinable()) thread_.join();
}

Status FetchStream::start() {
  if (uids_.empty()) return {};
  if (sizes_.contains(uids_.front())) return send_more();
  if (auto s = send_sizes(); !s) return s;
  auto tag = session_.send_uid_fetch(imap::uid_ranges(std::span(uids_).first(1)), items_);
  if (!tag) return tag.failure();
  states_[0] = State::Sent;
  next_ = 1;
  in_flight_count_ = 1;
  Command first{std::move(*tag), false, {uids_.front()}, 0, false};
  first.unsized = true;
  commands_.push_back(std::move(first));
  tell_last_sent();
  return {};
}

void FetchStream::run() {
  for (;;) {
    if (auto s = send_more(); !s) return give_up();
    if (!commands_.empty()) {
      if (auto s = read_answer(); !s) return give_up();
      continue;
    }
    // Nothing in flight and the next batch does not fit: wait for the
    // caller to take messages, or for the end.
    std::unique_lock lock(mutex_);
    if (stopping_ || next_ == uids_.size()) break;
    room_plan_ = plan_batch();
    if (room_plan_.count == 0) break;  // no size came for it: fetched on its own when asked for
    room_waiting_ = true;
    room_.wait(lock, [&] { return stopping_ || fits(room_plan_); });
    room_waiting_ = false;
  }
  // A hook given while the last answers were read is called before the
  // work ends; one given after that, by after_last_sent itself.
  for (;;) {
    std::unique_lock lock(mutex_);
    if (after_last_ && !stopping_ && next_ == uids_.size()) {
      imap::AfterLastSent hook = std::move(after_last_);
      after_last_ = nullptr;
      lock.unlock();
      hook_called_ = true;
      hook();
      continue;
    }
    done_ = true;
    arrival_.notify_all();
    return;
  }
}

FetchStream::Plan FetchStream::plan_batch() const {
  Plan plan;
  for (std::size_t i = next_; i < uids_.size(); ++i) {
    // Sizes that are still coming in would cut the batch short.
    if (sizes_in_flight_ && i >= sizes_asked_from_) break;
    const std::uint64_t* size = sizes_.find(uids_[i]);
    if (!size || !bounds_.joins_batch(plan.count, plan.bytes, *size)) break;
    ++plan.count;
    plan.bytes += *size;
  }
  return plan;
}

bool FetchStream::fits(const Plan& plan) const {
  const std::uint64_t bytes = held_bytes_ + last_taken_bytes_ + in_flight_bytes_;
  const std::size_t count = held_count_ + in_flight_count_;
  if (bytes == 0 && count == 0) return true;  // a message larger than the window comes alone
  return count + plan.count <= bounds_.window_count && bytes + plan.bytes <= bounds_.window_bytes;
}

void FetchStream::made_room() {
  if (room_waiting_ && (stopping_ || fits(room_plan_))) room_.notify_one();
}

// Whole batches only: a command waits until all of it fits the window, so
// a window that frees one message at a time does not turn into commands of
// one message each.
Status FetchStream::send_more() {
  while (next_ < uids_.size() && commands_.size() < bounds_.commands) {
    const Plan plan = plan_batch();
    if (plan.count == 0) break;  // the sizes are not known yet
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || !fits(plan)) return {};
      for (std::size_t i = next_; i < next_ + plan.count; ++i) states_[i] = State::Sent;
      in_flight_bytes_ += plan.bytes;
      in_flight_count_ += plan.count;
    }
    std::vector<std::uint32_t> batch(uids_.begin() + static_cast<std::ptrdiff_t>(next_),
                                     uids_.begin() + static_cast<std::ptrdiff_t>(next_ + plan.count));
    auto tag = session_.send_uid_fetch(imap::uid_ranges(batch), items_);
    if (!tag) return tag.failure();
    next_ += plan.count;
    commands_.push_back(Command{std::move(*tag), false, std::move(batch), plan.bytes, false});
  }
  tell_last_sent();
  // The next sizes are asked while half of those known are still to be
  // sent, so their answer comes before the pipeline runs dry.
  if (sized_until_ >= next_ + bounds_.sizes_ahead / 2) return {};
  return send_sizes();
}

Status FetchStream::send_sizes() {
  if (sizes_in_flight_) return {};
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return {};
  }
  std::vector<std::uint32_t> unsized;
  sized_until_ = std::max(sized_until_, next_);
  sizes_asked_from_ = sized_until_;
  for (; sized_until_ < uids_.size() && unsized.size() < bounds_.sizes_ahead; ++sized_until_) {
    if (!sizes_.contains(uids_[sized_until_])) unsized.push_back(uids_[sized_until_]);
  }
  if (unsized.empty()) return {};
  auto tag = session_.send_uid_fetch(imap::uid_ranges(unsized), "(RFC822.SIZE)");
  if (!tag) return tag.failure();
  sizes_in_flight_ = true;
  commands_.push_back(Command{std::move(*tag), true, std::move(unsized), 0, false});
  return {};
}

Status FetchStream::read_answer() {
  Command& oldest = commands_.front();
  auto got = session_.next_fetched(oldest.tag);
  if (!got) return got.failure();
  if (got->record) {
    file_record(std::move(*got->record));
  } else if (!got->done) {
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
  if (record.size) sizes_.set(*record.uid, *record.size);
  if (!record.message) return;
  auto place = place_of(*record.uid);
  if (!place) return;
  std::lock_guard lock(mutex_);
  // Only a message asked for and not yet answered, nor passed over.
  if (states_[*place] != State::Sent || *place < taken_) return;
  held_bytes_ += record.message->size();
  ++held_count_;
  arrived_[*place] = SourceMessage{std::move(*record.message), record.flags.value_or(std::vector<std::string>{}),
                                   record.internal_date.value_or(std::string{})};
  states_[*place] = State::Arrived;
}

// A UID the answer held no body for is kept as "no body"; when the command
// failed, those without one are failed and fetched again when asked for.
void FetchStream::complete(const Command& command, const Status& outcome) {
  if (command.sizes) {
    for (auto u : command.uids) sizes_.set_if_unknown(u, 0);
    sizes_in_flight_ = false;
    weigh_unsized();
    return;
  }
  const bool answered = outcome.ok() && !command.malformed;
  Command again;
  if (answered && !command.again) {
    std::lock_guard lock(mutex_);
    for (auto u : command.uids) {
      if (states_[*place_of(u)] != State::Sent) continue;
      again.uids.push_back(u);
      if (const std::uint64_t* size = sizes_.find(u)) again.bytes += *size;
    }
    // What of it was counted in flight stays counted.
    again.bytes = std::min(again.bytes, command.bytes);
  }
  // Once the hook has sent commands of its own behind the last one (another
  // folder's opening), nothing of this folder may go out after them.
  if (!again.uids.empty() && !stopping_now() && !hook_called_) {
    // A server may complete a command before all of its answer is out.
    auto tag = session_.send_uid_fetch(imap::uid_ranges(again.uids), items_);
    if (tag) {
      again.tag = std::move(*tag);
      again.again = true;
    }
  }
  std::lock_guard lock(mutex_);
  const bool asked_again = again.again;
  in_flight_bytes_ -= command.bytes - (asked_again ? again.bytes : 0);
  in_flight_count_ -= command.uids.size() - (asked_again ? again.uids.size() : 0);
  for (auto u : command.uids) {
    State& state = states_[*place_of(u)];
    if (state != State::Sent) continue;
    const bool left = std::binary_search(again.uids.begin(), again.uids.end(), u);
    if (asked_again && left) continue;
    // Not asked again (a stop): fetched on its own when asked for.
    state = answered && !left ? State::Arrived : State::Failed;
  }
  if (asked_again) commands_.push_back(std::move(again));
  arrival_.notify_one();
}

bool FetchStream::stopping_now() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void FetchStream::weigh_unsized() {
  std::lock_guard lock(mutex_);
  for (Command& c : commands_) {
    if (!c.unsized) continue;
    for (auto u : c.uids) {
      const std::uint64_t* size = sizes_.find(u);
      if (!size) continue;
      c.bytes += *size;
      in_flight_bytes_ += *size;
    }
    c.unsized = false;
  }
}

void FetchStream::give_up() {
  std::lock_guard lock(mutex_);
  for (auto& state : states_) {
    if (state == State::Waiting || state == State::Sent) state = State::Failed;
  }
  done_ = true;
  arrival_.notify_all();
}

}  // namespace corvane::runs
