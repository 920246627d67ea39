#include "imap_service/migration/reconnecting_target_store.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <string>

#include <spdlog/fmt/fmt.h>

#include "imap_service/migration/carry_out_wait.h"
#include "imap_service/migration/in_flight_check.h"
#include "platform/log/log.h"
#include "platform/mime/message_id.h"

namespace corvane::migration {

namespace {

using runs::is_drop;
using Clock = std::chrono::steady_clock;

class ReconnectingTargetStore : public TargetStore {
 public:
  ReconnectingTargetStore(std::unique_ptr<TargetStore> first, TargetReconnection reconnection,
                          const MigrationManager& run_control)
      : inner_(std::move(first)), reopen_(std::move(reconnection.reopen)), tries_(reconnection.policy),
        run_control_(run_control) {}

  Result<session::FolderLayout> folder_layout() override {
    return again([this] { return inner_->folder_layout(); });
  }

  // A CREATE sent again after a drop may find the folder made by the first.
  Status create_folder(const std::string& name) override {
    return again([&] { return inner_->create_folder(name); });
  }

  // CREATEs and the opening of a folder sent without waiting may be lost
  // with the connection before the target took them: each new connection
  // sends them again before anything else (a CREATE then finds the folder
  // made by the first, which counts as done).
  Status start_create(const std::string& name) override {
    if (lost_) return *lost_;
    if (std::find(created_.begin(), created_.end(), name) == created_.end()) created_.push_back(name);
    return unless_dropped(inner_->start_create(name));
  }

  Status open_folder(const std::string& name) override {
    if (lost_) return *lost_;
    opened_ = name;
    return unless_dropped(inner_->open_folder(name));
  }

  // One APPEND answered at once: with nothing else in flight, it is in
  // flight alone and checked as such after a drop.
  Status append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                const std::string& internal_date) override {
    if (!pending_.empty()) return again([&] { return inner_->append(folder, bytes, flags, internal_date); });
    if (auto s = start_append(folder, std::make_shared<const SourceMessage>(SourceMessage{bytes, flags, internal_date}));
        !s) {
      return s;
    }
    return finish_append();
  }

  // The message goes out behind those not yet sent again after a drop.
  Status start_append(const std::string& folder, HeldMessage message) override {
    if (lost_) return *lost_;
    const auto id = mime::header_message_id(message->bytes);
    pending_.push_back(Pending{folder, std::move(message), id, false, false, std::nullopt});
    ++unsent_;
    if (auto s = send_more(); !s) return s;
    if (pending_.back().refused) {
      Error refused = *pending_.back().refused;
      pending_.pop_back();
      return refused;
    }
    return {};
  }

  Status finish_append() override {
    if (pending_.empty()) return make_error("No APPEND in flight");
    for (;;) {
      Pending& front = pending_.front();
      // One the target was found to hold stays confirmed after the run
      // gave up on it.
      if (front.stored) return confirm();
      if (lost_) {
        pop_front();
        return *lost_;
      }
      if (front.refused) {
        Error refused = *front.refused;
        pop_front();
        return refused;
      }
      if (!front.sent) {
        if (stopping_) {
          pop_front();
          return make_error("Not sent: an earlier APPEND was refused");
        }
        // Nothing after it is on its way either: it goes now.
        (void)send_more();
        continue;
      }
      Status finished = inner_->finish_append();
      if (finished) return confirm();
      if (stopping_ || !is_drop(finished.failure())) {
        pop_front();
        return finished;
      }
      // The front is now found stored, or to be sent again, or the run
      // gave up.
      (void)recover(finished.failure());
    }
  }

  Status send_held() override {
    if (lost_) return *lost_;
    return unless_dropped(inner_->send_held());
  }

  void stop_sending() override {
    stopping_ = true;
    inner_->stop_sending();
  }

  AppendWindow append_window() const override { return inner_->append_window(); }

  Result<std::optional<long long>> message_count(const std::string& folder) override {
    return again([&] { return inner_->message_count(folder); });
  }

  Result<bool> holds_message_id(const std::string& folder, const std::string& message_id) override {
    return again([&] { return inner_->holds_message_id(folder, message_id); });
  }

  // A LOGOUT comes after every message was answered: a connection lost then
  // has lost the run nothing.
  Status logout() override {
    if (lost_) return *lost_;
    Status s = inner_->logout();
    if (!s && is_drop(s.failure())) return {};
    return s;
  }

 private:
  // A message whose APPEND was started and not yet answered: kept until it
  // is, to be sent again when the target dropped before storing it.
  struct Pending {
    std::string folder;
    HeldMessage message;
    std::optional<std::string> message_id;
    bool stored = false;           // found in the target after a drop, or answered before it was seen
    bool sent = false;             // on the connection in hand
    std::optional<Error> refused;  // not sent: the target store refused it
  };

  Status confirm() {
    // One found stored was in the folder before this connection opened it.
    if (!pending_.front().stored) {
      ++confirmed_here_[pending_.front().folder];
      ++confirmed_on_connection_;
      confirmed_bytes_on_connection_ += pending_.front().message->bytes.size();
      last_confirmed_at_ = Clock::now();
    }
    pop_front();
    tries_.confirmed();
    return {};
  }

  void pop_front() {
    const Pending& p = pending_.front();
    if (!p.stored && !p.refused) --(p.sent ? on_connection_ : unsent_);
    pending_.pop_front();
  }

  // How many APPENDs may be unanswered on the connection in hand. After a
  // drop, twice as many as it has confirmed (a few at first): a link that
  // drops soon after each sign-in still moves the run on, where a whole
  // window sent again at once might never see an answer.
  std::size_t on_connection_bound() const {
    if (!reopened_) return SIZE_MAX;
    return std::max<std::size_t>(kFirstAfterDrop, 2 * confirmed_on_connection_);
  }

  // Sends the messages not yet sent on this connection, in order, within
  // its bound. A drop is answered with its failure (the message may be on
  // its way: it is checked with the others); a message the store refuses
  // is marked so.
  Status send_unsent() {
    // The unsent are the last of pending_ (with some found stored among
    // them): the scan starts at the first of them.
    auto first = pending_.end();
    for (std::size_t seen = 0; seen < unsent_ && first != pending_.begin();) {
      --first;
      if (unsent(*first)) ++seen;
    }
    for (auto it = first; it != pending_.end(); ++it) {
      Pending& p = *it;
      if (unsent_ == 0 || on_connection_ >= on_connection_bound()) break;
      if (!unsent(p)) continue;
      p.sent = true;
      if (!first_sent_at_) first_sent_at_ = Clock::now();
      --unsent_;
      ++on_connection_;
      sent_here_ = true;
      Status started = inner_->start_append(p.folder, p.message);
      if (started) continue;
      if (!stopping_ && is_drop(started.failure())) return started;
      --on_connection_;
      p.refused = started.failure();
    }
    return {};
  }

  // send_unsent, opening the target again after a drop.
  Status send_more() {
    Status sent = send_unsent();
    if (sent || stopping_ || !is_drop(sent.failure())) return sent;
    return recover(sent.failure());
  }

  // Runs `step` until it succeeds or fails with something other than a
  // drop, opening the target again (and settling what was in flight)
  // after each drop.
  template <typename Step>
  auto again(const Step& step) -> decltype(step()) {
    for (;;) {
      if (lost_) return *lost_;
      auto outcome = step();
      if (outcome || stopping_ || !is_drop(outcome.failure())) return outcome;
      if (auto s = recover(outcome.failure()); !s) return s.failure();
    }
  }

  // Signs in again and settles what was in flight; on giving up (or a stop
  // during a pause) every later step fails with `lost`.
  Status recover(const Error& lost) {
    log::write(log::Level::Warn, log::kMailTarget, fmt::format("The target connection was lost: {}", lost.text));
    take_answers_in_hand();
    drop_ = lost;
    drop_seen_ = Clock::now();
    if (confirmed_on_connection_ > 0 && first_sent_at_) {
      pace_ = AppendPace{{confirmed_bytes_on_connection_, confirmed_on_connection_},
                         std::chrono::duration_cast<std::chrono::milliseconds>(last_confirmed_at_ - *first_sent_at_)};
    }
    const auto open = [this]() -> Status {
      auto fresh = reopen_();
      if (!fresh) return fresh.failure();
      if (sent_here_) expected_ = counts_before_in_flight();
      inner_ = std::move(fresh.value());
      confirmed_here_.clear();
      confirmed_on_connection_ = 0;
      confirmed_bytes_on_connection_ = 0;
      first_sent_at_.reset();
      sent_here_ = false;
      reopened_ = true;
      if (auto s = open_again(); !s) return s;
      if (auto s = settle_in_flight(); !s) return s;
      return send_unsent();
    };
    const runs::ReopenOutcome outcome =
        runs::reopen_side(tries_, lost, open, [this](std::chrono::milliseconds pause) {
          return runs::wait_unless_stopped(pause, run_control_);
        });
    if (outcome.ok()) {
      log::write(log::Level::Info, log::kMailTarget, "The target connection was opened again.");
      return {};
    }
    lost_ = outcome.failure ? *outcome.failure : lost;
    return *lost_;
  }

  // A drop seen by a step that did not wait (the next folder's opening, an
  // APPEND behind others) may leave answers the lost connection brought in
  // before it went: the APPENDs they confirm, in order up to the first
  // without one, are stored and need no check.
  void take_answers_in_hand() {
    for (Pending& p : pending_) {
      if (!in_flight_on_lost(p)) continue;
      if (!inner_->finish_append()) return;
      p.stored = true;
      p.sent = false;
      --on_connection_;
      ++confirmed_here_[p.folder];
    }
  }

  // A step that did not wait may have lost the connection: the target is
  // opened again (and what was in flight settled) at once.
  Status unless_dropped(Status step) {
    if (step || stopping_ || !is_drop(step.failure())) return step;
    return recover(step.failure());
  }

  // On a new connection: the CREATEs and the folder's opening again.
  Status open_again() {
    for (const std::string& name : created_) {
      if (auto s = inner_->start_create(name); !s) return s;
    }
    if (opened_) return inner_->open_folder(*opened_);
    return {};
  }

  // Of the messages in flight (all sent on the connection that dropped,
  // in order, to one folder or to several one after the other), those the
  // target holds are marked stored, folder by folder; the others are to be
  // sent again, in order, before any not sent yet.
  Status settle_in_flight() {
    std::vector<std::vector<Pending*>> by_folder;
    for (Pending& p : pending_) {
      if (!in_flight_on_lost(p)) continue;
      auto group = std::find_if(by_folder.begin(), by_folder.end(),
                                [&](const std::vector<Pending*>& g) { return g.front()->folder == p.folder; });
      if (group == by_folder.end()) {
        by_folder.push_back({&p});
      } else {
        group->push_back(&p);
      }
    }
    std::vector<std::vector<bool>> stored;
    AppendTally carried_before;
    for (const std::vector<Pending*>& group : by_folder) {
      auto of_group = stored_of(group, carried_before);
      if (!of_group) return of_group.failure();
      stored.push_back(std::move(of_group.value()));
      carried_before = tally_of(group, 0, group.size(), carried_before);
    }
    for (std::size_t g = 0; g < by_folder.size(); ++g) {
      for (std::size_t i = 0; i < by_folder[g].size(); ++i) {
        by_folder[g][i]->stored = stored[g][i];
        by_folder[g][i]->sent = false;
      }
    }
    on_connection_ = 0;
    unsent_ = static_cast<std::size_t>(std::count_if(pending_.begin(), pending_.end(), unsent));
    return {};
  }

  static bool unsent(const Pending& p) { return !p.sent && !p.stored && !p.refused; }

  // Sent on the connection that was lost, and not answered.
  static bool in_flight_on_lost(const Pending& p) { return p.sent && !p.stored && !p.refused; }

  // How many messages each folder of the messages in question held before
  // the first of them went out, by the connection they went out on: its
  // count when it opened the folder and what it confirmed there since
  // (nothing when that count is not known). A connection that sent
  // nothing leaves the counts of the one before.
  std::map<std::string, std::optional<long long>> counts_before_in_flight() const {
    std::map<std::string, std::optional<long long>> counts;
    for (const Pending& p : pending_) {
      if (!in_flight_on_lost(p) || counts.count(p.folder)) continue;
      std::optional<long long> before;
      if (auto at_select = inner_->count_at_select(p.folder)) {
        const auto confirmed = confirmed_here_.find(p.folder);
        before = *at_select + (confirmed == confirmed_here_.end() ? 0 : confirmed->second);
      }
      counts.emplace(p.folder, before);
    }
    return counts;
  }

  // The bytes and number of messages [from, to) add to `before`.
  static AppendTally tally_of(const std::vector<Pending*>& messages, std::size_t from, std::size_t to,
                              AppendTally before = {}) {
    for (std::size_t i = from; i < to; ++i) before.bytes += messages[i]->message->bytes.size();
    before.messages += to - from;
    return before;
  }

  // Which of the messages of one folder the target stored; those of the
  // folders before them in flight, `carried_before`, come first at the
  // server. The folder's count tells how many when the count before them
  // is known; a target that cannot search is judged by the count alone,
  // and without it every message goes again.
  Result<std::vector<bool>> stored_of(const std::vector<Pending*>& messages, const AppendTally& carried_before) {
    const std::string& folder = messages.front()->folder;
    auto count = settled_count(messages, carried_before);
    if (!count) return count.failure();
    std::optional<long long> added = added_of(folder, *count);
    log::write(log::Level::Info, log::kMailTarget,
               fmt::format("{} messages were unanswered at the drop; {} ms later the folder {} holds {} more", messages.size(),
                           std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - drop_seen_).count(),
                           folder,
                           added ? std::to_string(*added) : std::string("an unknown number")));
    std::vector<std::optional<std::string>> ids;
    for (const Pending* p : messages) ids.push_back(p->message_id);
    auto stored = stored_in_flight(ids, added, [&](const std::string& id) {
      return inner_->holds_message_id(folder, id);
    });
    if (stored || is_drop(stored.failure())) return stored;
    return stored_in_flight(std::vector<std::optional<std::string>>(ids.size()), added, nullptr);
  }

  // The server may still be storing what the lost connection carried: the
  // APPENDs it had read before the connection went, which it goes on to
  // carry out, one after the other, at its pace. The folder's count is
  // looked at until the time that takes has passed since the drop (or
  // until it shows every message stored); a count that grows slower than
  // that pace since the drop puts the end later. Then it is looked at until
  // it holds still for kStillFor (at most kMostLooks times), and only then
  // are the messages looked up. A stop during the wait ends the run as a stop in
  // the pause before the sign-in does.
  Result<std::optional<long long>> settled_count(const std::vector<Pending*>& messages,
                                                 const AppendTally& carried_before) {
    const std::string& folder = messages.front()->folder;
    auto deadline = drop_seen_ + time_to_carry_out(tally_of(messages, 0, messages.size(), carried_before), pace_);
    auto count = inner_->message_count(folder);
    long long seen = 0;
    for (;;) {
      if (!count) return count;
      const std::optional<long long> added = added_of(folder, *count);
      // All stored (more would tell of another writer: the wait goes on).
      if (added && *added == static_cast<long long>(messages.size())) return count;
      const auto now = Clock::now();
      if (added && *added > seen && *added < static_cast<long long>(messages.size())) {
        seen = *added;
        const auto stored = static_cast<std::size_t>(seen);
        const AppendPace since_drop{tally_of(messages, 0, stored, carried_before),
                                    std::chrono::duration_cast<std::chrono::milliseconds>(now - drop_seen_)};
        deadline =
            std::max(deadline, std::min(drop_seen_ + kLongestCarryOut,
                                        now + time_to_carry_out(tally_of(messages, stored, messages.size()), since_drop)));
      }
      if (now >= deadline) break;
      const auto step = std::min<Clock::duration>(kStillFor / 2, deadline - now);
      if (!runs::wait_unless_stopped(std::chrono::ceil<std::chrono::milliseconds>(step), run_control_)) return *drop_;
      count = inner_->message_count(folder);
    }
    for (int look = 1; look < kMostLooks; ++look) {
      if (!runs::wait_unless_stopped(kStillFor, run_control_)) return *drop_;
      auto again = inner_->message_count(folder);
      if (!again) return again;
      const bool still = *again == *count;
      count = std::move(again);
      if (still) break;
    }
    return count;
  }

  // How many messages the folder holds beyond its count before the
  // messages in question, when both are known.
  std::optional<long long> added_of(const std::string& folder, const std::optional<long long>& count) const {
    const auto before = expected_.find(folder);
    if (before == expected_.end() || !before->second || !count) return std::nullopt;
    return *count - *before->second;
  }

  std::unique_ptr<TargetStore> inner_;
  TargetOpener reopen_;
  runs::Reconnects tries_;
  const MigrationManager& run_control_;
  std::deque<Pending> pending_;  // started and not yet answered, in order
  std::vector<std::string> created_;  // the folders of start_create
  std::optional<std::string> opened_;  // the folder of the last open_folder
  std::size_t unsent_ = 0;         // of pending_: not sent on this connection, nor stored or refused
  std::size_t on_connection_ = 0;  // of pending_: sent on this connection, not answered
  std::size_t confirmed_on_connection_ = 0;
  bool reopened_ = false;  // the target was opened again: what goes out is bounded
  static constexpr std::size_t kFirstAfterDrop = 32;
  // How long the folder's count must hold still before it is read.
  static constexpr std::chrono::milliseconds kStillFor{1000};
  static constexpr int kMostLooks = 10;
  // Of the connection in hand: when its first APPEND went out, and what it
  // confirmed by when; the pace of the last one that confirmed anything.
  std::optional<Clock::time_point> first_sent_at_;
  Clock::time_point last_confirmed_at_;
  std::uint64_t confirmed_bytes_on_connection_ = 0;
  std::optional<AppendPace> pace_;
  std::optional<Error> drop_;   // the last drop, and when it was seen
  Clock::time_point drop_seen_;
  std::map<std::string, long long> confirmed_here_;  // APPENDs confirmed per folder on this connection
  bool sent_here_ = false;                           // an APPEND went out on this connection
  // By folder, its count before the messages in question.
  std::map<std::string, std::optional<long long>> expected_;
  bool stopping_ = false;                                  // stop_sending was called
  std::optional<Error> lost_;                              // the run gave up on the target
};

}  // namespace

std::unique_ptr<TargetStore> make_reconnecting_target_store(std::unique_ptr<TargetStore> first,
                                                            TargetReconnection reconnection,
                                                            const MigrationManager& run_control) {
  return std::make_unique<ReconnectingTargetStore>(std::move(first), std::move(reconnection), run_control);
}

}  // namespace corvane::migration
