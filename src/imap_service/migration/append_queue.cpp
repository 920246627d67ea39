#include "imap_service/migration/append_queue.h"

#include <algorithm>

#include <spdlog/fmt/fmt.h>

#include "platform/log/log.h"

namespace corvane::migration {

namespace {

using runs::is_drop;

// A refusal of a busy or rate-limited target: the message was not stored.
bool asks_to_wait(const Error& failure) { return failure.loss == ConnectionLoss::Throttled; }

Error not_sent() { return make_error("Not sent: an earlier APPEND was refused"); }

AppendTally tally_of(const std::vector<LedgerEntry*>& entries, std::size_t from, std::size_t to,
                     AppendTally before = {}) {
  for (std::size_t i = from; i < to; ++i) before.bytes += entries[i]->key.size;
  before.messages += to - from;
  return before;
}

}  // namespace

AppendQueue::AppendQueue(std::unique_ptr<TargetStore> first, TargetReconnection reconnection,
                         const MigrationManager& run_control)
    : inner_(std::move(first)), reopen_(std::move(reconnection.reopen)), tries_(reconnection.policy),
      run_control_(run_control) {}

// After giving up every step fails with the loss; after a refusal a drop
// ends the step as it is.
template <typename Step>
auto AppendQueue::again(const Step& step) -> decltype(step()) {
  return runs::until_not_dropped(
      [&]() -> decltype(step()) {
        if (lost_) return *lost_;
        return step();
      },
      [this](const Error& lost) -> Status {
        if (stopping_) return lost;
        return recover(lost);
      });
}

Result<session::FolderLayout> AppendQueue::folder_layout() {
  return again([this] { return inner_->folder_layout(); });
}

Status AppendQueue::create(const std::string& folder) {
  ledger_.add_opening(EntryKind::Create, folder);
  return send_or_recover();
}

Status AppendQueue::open(const std::string& folder) {
  ledger_.add_opening(EntryKind::Open, folder);
  return send_or_recover();
}

Status AppendQueue::hand_on(const std::string& folder, HeldMessage message, MessageOrigin origin) {
  const std::uint64_t number = ledger_.add_message(folder, std::move(message), std::move(origin));
  if (lost_) return *lost_;
  if (auto s = send_or_recover(); !s) return s;
  const LedgerEntry* e = ledger_.find(number);
  if (e && e->state == EntryState::Refused && e->refusal) return *e->refusal;
  return {};
}

bool AppendQueue::has_room(std::uint64_t bytes) const {
  if (ledger_.unreported() == 0) return true;
  const AppendWindow window = inner_->append_window();
  return ledger_.unreported() < std::max<std::size_t>(window.messages, 1) &&
         ledger_.unreported_bytes() + bytes <= window.bytes;
}

// After a drop, twice as many unanswered as the connection has confirmed
// (a few at first): a link that drops soon after each sign-in still moves
// the run on, where a whole window sent again at once might never see an
// answer.
std::size_t AppendQueue::bound() const {
  if (!reopened_) return SIZE_MAX;
  return std::max<std::size_t>(kFirstAfterDrop, 2 * confirmed_here_.messages);
}

// What is queued goes out in the ledger's order: messages within the
// bound, and no opening ahead of a message held back by it.
Status AppendQueue::send_queued() {
  if (lost_) return *lost_;
  auto& entries = ledger_.entries();
  // Nothing before queued_from_ is queued.
  std::size_t i = 0;
  if (!entries.empty() && queued_from_ > entries.front().number) {
    i = static_cast<std::size_t>(std::min<std::uint64_t>(queued_from_ - entries.front().number, entries.size()));
  }
  for (; i < entries.size(); ++i) {
    LedgerEntry& e = entries[i];
    queued_from_ = e.number;
    if (e.state != EntryState::Queued) continue;
    if (!e.is_message()) {
      if (stopping_) {
        ledger_.stored(e);
        continue;
      }
      ledger_.sent(e, connection_);
      ++openings_unanswered_;
      Status opened = e.kind == EntryKind::Create ? inner_->start_create(e.folder) : inner_->open_folder(e.folder);
      if (opened) continue;
      --openings_unanswered_;
      if (is_drop(opened.failure())) {
        requeue(e);
        return opened;
      }
      ledger_.stored(e);  // a refusal counts as done
      continue;
    }
    if (stopping_) {
      ledger_.refused(e, not_sent());
      continue;
    }
    if (on_connection_ >= bound()) return {};
    ledger_.sent(e, connection_);
    ++on_connection_;
    if (!first_sent_at_) first_sent_at_ = e.sent_at;
    Status started = inner_->start_append(e.folder, e.message);
    if (started) continue;
    --on_connection_;
    // A message whose APPEND could not be written whole was not stored.
    if (!stopping_ && is_drop(started.failure())) {
      requeue(e);
      return started;
    }
    ledger_.refused(e, started.failure());
  }
  if (!entries.empty()) queued_from_ = entries.back().number + 1;
  return {};
}

void AppendQueue::requeue(LedgerEntry& e) {
  ledger_.queued_again(e);
  queued_from_ = std::min(queued_from_, e.number);
}

Status AppendQueue::send_or_recover() {
  Status sent = send_queued();
  if (sent || stopping_ || !is_drop(sent.failure())) return sent;
  return recover(sent.failure());
}

void AppendQueue::stored(LedgerEntry& e) {
  ledger_.stored(e);
  if (!e.is_message()) return;
  tries_.confirmed();
  auto base = bases_.find(e.folder);
  if (base != bases_.end() && e.connection >= base->second.connection) ++base->second.stored_since;
  if (e.connection == connection_) ++stored_here_[e.folder];
}

// A message's answer was read: the openings sent before it on this
// connection were answered before it, and the connection's pace is known
// better.
void AppendQueue::answered(LedgerEntry& e) {
  openings_answered_before(e);
  const auto now = Clock::now();
  slowest_answer_ = std::max(slowest_answer_, now - e.sent_at);
  last_confirmed_at_ = now;
  confirmed_here_.messages += 1;
  confirmed_here_.bytes += e.key.size;
}

// The target refused the message for now: its answer was read and it was
// not stored, so it goes again once the target is signed in to again.
void AppendQueue::refused_for_now(LedgerEntry& e) {
  --on_connection_;
  openings_answered_before(e);
  requeue(e);
}

// One refused for now stays unanswered, to go again on the next connection.
void AppendQueue::openings_answered_before(const LedgerEntry& e) {
  const auto& for_now = inner_->openings_refused_for_now();
  for (LedgerEntry& before : ledger_.entries()) {
    if (openings_unanswered_ == 0) break;
    if (before.sent_order >= e.sent_order || for_now.count(before.folder)) continue;
    if (!before.is_message() && before.state == EntryState::Sent && before.connection == connection_) {
      ledger_.stored(before);
      --openings_unanswered_;
    }
  }
}

Result<AppendQueue::Outcome> AppendQueue::report(LedgerEntry& e) {
  Outcome outcome{e.origin, {}, e.key.size};
  if (e.state != EntryState::Stored) outcome.status = e.refusal ? *e.refusal : not_sent();
  ledger_.reported(e);
  return outcome;
}

Result<AppendQueue::Outcome> AppendQueue::finish_oldest() {
  for (;;) {
    LedgerEntry* e = ledger_.oldest_unreported();
    if (!e) return make_error("No APPEND in flight");
    if (e->settled()) return report(*e);
    if (!lost_ && !stopping_) {
      if (const auto& for_now = inner_->openings_refused_for_now(); !for_now.empty()) {
        (void)recover(for_now.begin()->second);
        continue;
      }
    }
    if (lost_) {
      ledger_.refused(*e, *lost_);
      continue;
    }
    if (e->state == EntryState::Queued) {
      if (stopping_) {
        ledger_.refused(*e, not_sent());
        continue;
      }
      (void)send_or_recover();
      // Nothing before it is unanswered, so it went out unless the run gave
      // up or it was refused; a book that says otherwise must not hold the
      // run.
      if (e->state == EntryState::Queued && !lost_) ledger_.refused(*e, make_error("The message could not be sent"));
      continue;
    }
    // Sent on the connection in hand: its answer is the next one.
    asked_up_to_ = e->number;
    Status finished = inner_->finish_append();
    if (!finished && !stopping_ && asks_to_wait(finished.failure())) {
      refused_for_now(*e);
      (void)recover(finished.failure());
      continue;
    }
    if (finished || stopping_ || !is_drop(finished.failure())) {
      --on_connection_;
      answered(*e);
      if (finished) {
        stored(*e);
      } else {
        ledger_.refused(*e, finished.failure());
      }
      continue;
    }
    (void)recover(finished.failure());
  }
}

Status AppendQueue::send_held() {
  if (lost_) return *lost_;
  Status s = inner_->send_held();
  if (s || stopping_ || !is_drop(s.failure())) return s;
  return recover(s.failure());
}

void AppendQueue::stop_sending() {
  stopping_ = true;
  inner_->stop_sending();
}

Status AppendQueue::append_now(const std::string& folder, const std::string& bytes) {
  (void)hand_on(folder, std::make_shared<const SourceMessage>(SourceMessage{bytes, {}, ""}), MessageOrigin{folder, 0});
  auto outcome = finish_oldest();
  if (!outcome) return outcome.failure();
  return outcome->status;
}

Result<std::optional<std::uint64_t>> AppendQueue::append_limit(const std::string& folder) {
  return again([&] { return inner_->append_limit(folder); });
}

Result<std::vector<MessageKey>> AppendQueue::newest_keys(const std::string& folder, std::size_t count) {
  return again([&] { return inner_->newest_keys(folder, count); });
}

// The openings' answers are read first: one refused for now goes again on
// a connection opened after a pause.
Status AppendQueue::logout() {
  if (lost_) return *lost_;
  for (;;) {
    (void)inner_->read_openings();
    const auto& for_now = inner_->openings_refused_for_now();
    if (for_now.empty() || stopping_) break;
    if (auto s = recover(for_now.begin()->second); !s) return s;
  }
  return runs::logout_outcome(inner_->logout());
}

// The connection in hand was lost: the answers it brought in before it went
// count, the target is signed in to again and what the lost connection left
// unanswered is settled, then what is queued goes out again. A drop while
// that goes out starts it over. On giving up (or a stop during a pause)
// every later step fails with the loss.
Status AppendQueue::recover(Error lost) {
  for (;;) {
    take_answers_in_hand();
    drop_ = lost;
    drop_seen_ = Clock::now();
    if (confirmed_here_.messages > 0 && first_sent_at_) {
      pace_ = AppendPace{confirmed_here_,
                         std::chrono::duration_cast<std::chrono::milliseconds>(last_confirmed_at_ - *first_sent_at_)};
      slowest_known_ = slowest_answer_;
    }
    const auto before = counts_before_unanswered();
    const runs::ReopenOutcome outcome =
        runs::reopen_logged("target", tries_, lost, [&] { return open_and_settle(before); }, run_control_);
    if (!outcome.ok()) {
      lost_ = outcome.failure ? *outcome.failure : lost;
      return *lost_;
    }
    Status sent = send_queued();
    if (sent || stopping_ || !is_drop(sent.failure())) return sent;
    lost = sent.failure();
  }
}

// The answers the lost connection had brought in (read before the drop was
// seen, or waiting when a write found it gone) settle their messages, in
// order, up to the first that has none.
void AppendQueue::take_answers_in_hand() {
  for (LedgerEntry& e : ledger_.entries()) {
    if (!e.is_message() || e.state != EntryState::Sent || e.connection != connection_ || e.number <= asked_up_to_) {
      continue;
    }
    asked_up_to_ = e.number;
    Status answer = inner_->finish_append();
    if (!answer && asks_to_wait(answer.failure())) {
      refused_for_now(e);
      continue;
    }
    if (!answer && is_drop(answer.failure())) return;
    --on_connection_;
    answered(e);
    if (answer) {
      stored(e);
    } else {
      ledger_.refused(e, answer.failure());
    }
  }
}

// Of each folder with messages the lost connection left unanswered: how
// many messages it held before they went out. Its count when this
// connection opened it, with what was stored of what this connection sent;
// else the count an earlier connection took, with what was stored since;
// else (the folder was first opened by this connection, and its answer never
// came) none: the folder's messages must then be, all of them, the first of
// those sent. The openings it did not finish go again.
std::map<std::string, std::optional<long long>> AppendQueue::counts_before_unanswered() {
  std::map<std::string, std::optional<long long>> before;
  for (LedgerEntry& e : ledger_.entries()) {
    if (e.state != EntryState::Sent || e.connection != connection_) continue;
    if (!e.is_message()) {
      requeue(e);
      continue;
    }
    if (before.count(e.folder)) continue;
    if (auto at_select = inner_->count_at_select(e.folder)) {
      bases_[e.folder] = FolderBase{*at_select, connection_, stored_here_[e.folder]};
    }
    const auto base = bases_.find(e.folder);
    before[e.folder] = base == bases_.end() ? 0 : base->second.count + base->second.stored_since;
  }
  return before;
}

Status AppendQueue::open_and_settle(const std::map<std::string, std::optional<long long>>& before) {
  auto fresh = reopen_();
  if (!fresh) return fresh.failure();
  inner_ = std::move(fresh.value());
  ++connection_;
  on_connection_ = 0;
  openings_unanswered_ = 0;
  asked_up_to_ = 0;
  stored_here_.clear();
  first_sent_at_.reset();
  confirmed_here_ = {};
  slowest_answer_ = Clock::duration{0};
  reopened_ = true;
  // The unanswered messages of the lost connection, folder by folder, in the
  // order sent; a try that failed before has settled some already.
  std::vector<std::vector<LedgerEntry*>> by_folder;
  for (LedgerEntry& e : ledger_.entries()) {
    if (!e.is_message() || e.state != EntryState::Sent) continue;
    auto group = std::find_if(by_folder.begin(), by_folder.end(),
                              [&](const std::vector<LedgerEntry*>& g) { return g.front()->folder == e.folder; });
    if (group == by_folder.end()) {
      by_folder.push_back({&e});
    } else {
      group->push_back(&e);
    }
  }
  // The target stored them in the order they went out.
  for (auto& group : by_folder) {
    std::stable_sort(group.begin(), group.end(),
                     [](const LedgerEntry* a, const LedgerEntry* b) { return a->sent_order < b->sent_order; });
  }
  AppendTally carried_before;
  for (const std::vector<LedgerEntry*>& group : by_folder) {
    const auto known = before.find(group.front()->folder);
    if (auto s = settle_folder(group, known == before.end() ? std::nullopt : known->second, carried_before); !s) {
      return s;
    }
    carried_before = tally_of(group, 0, group.size(), carried_before);
  }
  return {};
}

Status AppendQueue::settle_folder(const std::vector<LedgerEntry*>& unanswered, std::optional<long long> before,
                                  const AppendTally& carried_before) {
  const std::string& folder = unanswered.front()->folder;
  auto count = settled_count(unanswered, before, carried_before);
  if (!count) return count.failure();
  std::optional<long long> added;
  if (before && *count) added = **count - *before;
  std::vector<MessageKey> newest;
  if (added && *added > 0 && static_cast<unsigned long long>(*added) <= unanswered.size()) {
    auto keys = inner_->newest_keys(folder, static_cast<std::size_t>(*added));
    if (keys) {
      newest = std::move(keys.value());
    } else if (is_drop(keys.failure())) {
      return keys.failure();
    }
  }
  std::vector<MessageKey> sent;
  for (const LedgerEntry* e : unanswered) sent.push_back(e->key);
  const std::size_t stored_count = stored_in_order(sent, newest, added);
  log::write(log::Level::Info, log::kMailTarget,
             fmt::format("{} messages were unanswered at the drop; {} ms later the folder {} holds {} more, {} of "
                         "them the messages sent",
                         unanswered.size(),
                         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - drop_seen_).count(),
                         folder, added ? std::to_string(*added) : std::string("an unknown number"), stored_count));
  if (stored_count == 0 && (!added || *added != 0)) {
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("Which of the {} messages unanswered at the drop the folder {} holds cannot be told; they "
                           "are sent again, and the folder may hold some of them twice.",
                           unanswered.size(), folder));
  }
  for (std::size_t i = 0; i < unanswered.size(); ++i) {
    if (i < stored_count) {
      stored(*unanswered[i]);
    } else {
      requeue(*unanswered[i]);
    }
  }
  return {};
}

// The server may still be storing what the lost connection carried: the
// APPENDs it had read, which it carries out one after the other at its
// pace. The folder's count is looked at until the time that takes (by the
// pace of the lost connection, and at least twice its slowest answer) has
// passed since the drop, or until it shows every message stored; a count
// that grows slower than that pace since the drop puts the end later. Then
// it is looked at until it holds still for kStillFor (at most kMostLooks
// times). A stop during the wait ends the run as a stop in the pause
// before the sign-in does.
Result<std::optional<long long>> AppendQueue::settled_count(const std::vector<LedgerEntry*>& unanswered,
                                                            std::optional<long long> before,
                                                            const AppendTally& carried_before) {
  const std::string& folder = unanswered.front()->folder;
  const auto n = static_cast<long long>(unanswered.size());
  const auto added_of = [&](const std::optional<long long>& count) -> std::optional<long long> {
    if (!before || !count) return std::nullopt;
    return *count - *before;
  };
  const auto slowest = std::chrono::duration_cast<std::chrono::milliseconds>(2 * slowest_known_);
  auto deadline = drop_seen_ + std::min<Clock::duration>(
                                   kLongestCarryOut,
                                   std::max<Clock::duration>(time_to_carry_out(tally_of(unanswered, 0, unanswered.size(),
                                                                                        carried_before),
                                                                               pace_),
                                                             slowest));
  auto count = inner_->message_count(folder);
  long long seen = 0;
  for (;;) {
    if (!count) return count;
    const std::optional<long long> added = added_of(*count);
    // All stored (more would tell of another writer: the wait goes on).
    if (added && *added == n) return count;
    const auto now = Clock::now();
    if (added && *added > seen && *added < n) {
      seen = *added;
      const auto stored_count = static_cast<std::size_t>(seen);
      const AppendPace since_drop{tally_of(unanswered, 0, stored_count, carried_before),
                                  std::chrono::duration_cast<std::chrono::milliseconds>(now - drop_seen_)};
      deadline = std::max(deadline, std::min(drop_seen_ + kLongestCarryOut,
                                             now + time_to_carry_out(tally_of(unanswered, stored_count,
                                                                              unanswered.size()),
                                                                     since_drop)));
    }
    if (now >= deadline) break;
    const auto step = std::min<Clock::duration>(kStillFor / 2, deadline - now);
    if (!runs::wait_unless_stopped(std::chrono::ceil<std::chrono::milliseconds>(step), run_control_)) return drop_;
    count = inner_->message_count(folder);
  }
  for (int look = 1; look < kMostLooks; ++look) {
    if (!runs::wait_unless_stopped(kStillFor, run_control_)) return drop_;
    auto again_count = inner_->message_count(folder);
    if (!again_count) return again_count;
    const bool still = *again_count == *count;
    count = std::move(again_count);
    if (still) break;
  }
  return count;
}

}  // namespace corvane::migration
