#include "imap_service/migration/reconnecting_target_store.h"

#include <deque>
#include <map>
#include <string>

#include <spdlog/fmt/fmt.h>

#include "imap_service/migration/in_flight_check.h"
#include "platform/log/log.h"

namespace corvane::migration {

namespace {

using runs::is_drop;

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

  // One APPEND answered at once: with nothing else in flight, it is in
  // flight alone and checked as such after a drop.
  Status append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                const std::string& internal_date) override {
    if (!pending_.empty()) return again([&] { return inner_->append(folder, bytes, flags, internal_date); });
    if (auto s = start_append(folder, SourceMessage{bytes, flags, internal_date}); !s) return s;
    return finish_append();
  }

  Status start_append(const std::string& folder, SourceMessage message) override {
    if (lost_) return *lost_;
    pending_.push_back(Pending{folder, message, header_message_id(message.bytes), false});
    sent_here_ = true;
    Status started = inner_->start_append(folder, std::move(message));
    if (started) return {};
    if (stopping_ || !is_drop(started.failure())) {
      pending_.pop_back();
      return started;
    }
    // The message may be on its way: it is checked with the others.
    return recover(started.failure());
  }

  Status finish_append() override {
    if (pending_.empty()) return make_error("No APPEND in flight");
    for (;;) {
      if (lost_) {
        pending_.pop_front();
        return *lost_;
      }
      if (pending_.front().stored) return confirm();
      Status finished = inner_->finish_append();
      if (finished) return confirm();
      if (stopping_ || !is_drop(finished.failure())) {
        pending_.pop_front();
        return finished;
      }
      // The front is now found stored, or sent again, or the run gave up.
      (void)recover(finished.failure());
    }
  }

  void stop_sending() override {
    stopping_ = true;
    inner_->stop_sending();
  }

  std::size_t append_window() const override { return inner_->append_window(); }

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
    SourceMessage message;
    std::optional<std::string> message_id;
    bool stored = false;  // found in the target after a drop
  };

  Status confirm() {
    // One found stored was in the folder before this connection opened it.
    if (!pending_.front().stored) ++confirmed_here_[pending_.front().folder];
    pending_.pop_front();
    tries_.confirmed();
    return {};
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
    const auto open = [this]() -> Status {
      auto fresh = reopen_();
      if (!fresh) return fresh.failure();
      expected_ = count_before_in_flight();
      inner_ = std::move(fresh.value());
      confirmed_here_.clear();
      sent_here_ = false;
      return send_again();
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

  // Of the messages in flight (all sent on the connection that dropped,
  // in order), those the target holds are marked stored, the others are
  // sent again, in order.
  Status send_again() {
    std::vector<Pending*> in_question;
    for (Pending& p : pending_) {
      if (!p.stored) in_question.push_back(&p);
    }
    if (in_question.empty()) return {};
    auto stored = stored_of(in_question);
    if (!stored) return stored.failure();
    for (std::size_t i = 0; i < in_question.size(); ++i) {
      Pending& p = *in_question[i];
      if ((*stored)[i]) {
        p.stored = true;
        continue;
      }
      sent_here_ = true;
      if (auto s = inner_->start_append(p.folder, p.message); !s) return s;
    }
    return {};
  }

  // How many messages the folder of the messages in question held before
  // the first of them went out, by the connection they went out on: its
  // count when it opened the folder and what it confirmed since. A
  // connection that sent nothing leaves the count of the one before.
  std::optional<long long> count_before_in_flight() const {
    std::optional<std::string> folder;
    for (const Pending& p : pending_) {
      if (p.stored) continue;
      if (folder && *folder != p.folder) return std::nullopt;
      folder = p.folder;
    }
    if (!folder) return std::nullopt;
    if (auto at_select = inner_->count_at_select(*folder)) {
      auto confirmed = confirmed_here_.find(*folder);
      return *at_select + (confirmed == confirmed_here_.end() ? 0 : confirmed->second);
    }
    return sent_here_ ? std::nullopt : expected_;
  }

  // Which of the messages the target stored. The folder's count tells how
  // many when the count before them is known; a target that cannot search
  // is judged by the count alone, and without it every message goes again.
  Result<std::vector<bool>> stored_of(const std::vector<Pending*>& messages) {
    const std::string& folder = messages.front()->folder;
    std::optional<long long> added;
    if (expected_) {
      auto count = inner_->message_count(folder);
      if (!count) return count.failure();
      if (*count) added = **count - *expected_;
    }
    std::vector<std::optional<std::string>> ids;
    for (const Pending* p : messages) ids.push_back(p->message_id);
    auto stored = stored_in_flight(ids, added, [&](const std::string& id) {
      return inner_->holds_message_id(folder, id);
    });
    if (stored || is_drop(stored.failure())) return stored;
    return stored_in_flight(std::vector<std::optional<std::string>>(ids.size()), added, nullptr);
  }

  std::unique_ptr<TargetStore> inner_;
  TargetOpener reopen_;
  runs::Reconnects tries_;
  const MigrationManager& run_control_;
  std::deque<Pending> pending_;  // started and not yet answered, in order
  std::map<std::string, long long> confirmed_here_;  // APPENDs confirmed per folder on this connection
  bool sent_here_ = false;                           // an APPEND went out on this connection
  std::optional<long long> expected_;                // the folder's count before the messages in question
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
