#pragma once
// A migration's target as the migration hands it messages: every message
// and folder opening goes into one ledger (append_ledger.h) and out over
// the target connection in that order, pipelined within the target's
// window; the outcome of each message comes back in the same order, named
// by where it came from. When the connection drops (end of stream, reset,
// time-out, BYE, seen on a read or on a write) the answers that had arrived
// count; the target is signed in to again after a pause, given the time its
// pace says it takes to carry out what it had read, and for each folder the
// messages left unanswered are matched against its newest messages (how
// many more it holds than before they went out, and their Message-ID, size
// and internal date, in order); those stored count as stored, the others and
// every opening left unanswered go again, in order. Where the target cannot
// tell, a message goes again: the target may hold it twice, never lack it.
// The run gives up after the policy's tries in a row that confirm nothing;
// A refusal that asks to come back later (a busy server, a rate or
// connection limit) leaves the connection as a drop does; the message it
// refused, known not stored, goes again. Any other refusal (NO, BAD, over
// quota, a refused sign-in) is no drop.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/migration/append_ledger.h"
#include "imap_service/migration/carry_out_wait.h"
#include "imap_service/migration/target_store.h"
#include "imap_service/runs/reconnect_policy.h"
#include "imap_service/runs/run_control.h"

namespace corvane::migration {

struct TargetReconnection {
  // Signs in to the target again after a drop.
  TargetOpener reopen;
  runs::ReconnectPolicy policy;
};

class AppendQueue {
 public:
  // `first` is the target as first opened. The run control's stop ends a
  // pause between tries (the step then fails with the drop's text).
  AppendQueue(std::unique_ptr<TargetStore> first, TargetReconnection reconnection,
              const MigrationManager& run_control);

  Result<session::FolderLayout> folder_layout();
  // CREATE of a folder no message goes to right behind (the label); a
  // refusal (a folder that exists) counts as done.
  Status create(const std::string& folder);
  // CREATE and SELECT of the folder the next messages go to, without
  // waiting.
  Status open(const std::string& folder);
  // The message goes into the ledger and out within the connection's bound.
  // Fails when the run gave up on the target or the message was refused as
  // it was sent; it then still has its outcome to finish.
  Status hand_on(const std::string& folder, HeldMessage message, MessageOrigin origin);
  // Whether a message of `bytes` fits in the window beside what is
  // unfinished (a larger message goes alone).
  bool has_room(std::uint64_t bytes) const;
  std::size_t unfinished() const { return ledger_.unreported(); }
  AppendWindow window() const { return inner_->append_window(); }
  bool waits_for_go_ahead() const { return inner_->waits_for_go_ahead(); }
  // The largest message the target folder takes, where the target says.
  Result<std::optional<std::uint64_t>> append_limit(const std::string& folder);

  struct Outcome {
    MessageOrigin origin;
    Status status;  // success: the target stored it
    std::uint64_t size = 0;
  };
  // The outcome of the oldest message handed on and not yet finished,
  // waiting for it (sending it first when it is still queued).
  Result<Outcome> finish_oldest();

  // Sends what the target store holds back (an APPEND group still open).
  Status send_held();
  // After a refusal: nothing more is sent; what is in flight still
  // finishes, what was queued finishes as not sent.
  void stop_sending();
  // One message appended and waited for (a virtual item), with nothing else
  // unfinished.
  Status append_now(const std::string& folder, const std::string& bytes);
  // The keys of the folder's newest messages (see TargetStore), with
  // nothing in flight.
  Result<std::vector<MessageKey>> newest_keys(const std::string& folder, std::size_t count);
  // LOGOUT; a connection lost then has lost the run nothing.
  Status logout();

  // The target connection was lost at least once in this run.
  bool dropped() const { return reopened_ || lost_.has_value(); }
  const AppendLedger& ledger() const { return ledger_; }

 private:
  using Clock = std::chrono::steady_clock;
  // How many messages the target folder held before the messages sent on
  // connection `connection` and later: `count` then, plus those of them
  // stored since.
  struct FolderBase {
    long long count = 0;
    std::uint64_t connection = 0;
    long long stored_since = 0;
  };

  Status send_queued();
  Status send_or_recover();
  Status recover(Error lost);
  void take_answers_in_hand();
  std::map<std::string, std::optional<long long>> counts_before_unanswered();
  Status open_and_settle(const std::map<std::string, std::optional<long long>>& before);
  Status settle_folder(const std::vector<LedgerEntry*>& unanswered, std::optional<long long> before,
                       const AppendTally& carried_before);
  Result<std::optional<long long>> settled_count(const std::vector<LedgerEntry*>& unanswered,
                                                 std::optional<long long> before, const AppendTally& carried_before);
  void stored(LedgerEntry& e);
  void requeue(LedgerEntry& e);
  void answered(LedgerEntry& e);
  void openings_answered_before(const LedgerEntry& e);
  void refused_for_now(LedgerEntry& e);
  std::size_t bound() const;
  Result<Outcome> report(LedgerEntry& e);
  template <typename Step>
  auto again(const Step& step) -> decltype(step());

  AppendLedger ledger_;
  std::unique_ptr<TargetStore> inner_;
  TargetOpener reopen_;
  runs::Reconnects tries_;
  const MigrationManager& run_control_;
  std::map<std::string, FolderBase> bases_;

  std::uint64_t connection_ = 1;
  std::size_t on_connection_ = 0;        // messages sent on this connection, their answers not read
  std::size_t openings_unanswered_ = 0;  // openings sent on this connection, their answers not known
  std::uint64_t queued_from_ = 0;        // no entry before this one is queued
  std::uint64_t asked_up_to_ = 0;        // the last message whose answer this connection was asked for
  std::map<std::string, long long> stored_here_;  // by folder: stored of those sent on this connection
  bool reopened_ = false;
  bool stopping_ = false;
  std::optional<Error> lost_;  // the run gave up on the target

  // The pace of the connection in hand (when its first APPEND went out,
  // what it confirmed by when, its slowest answer) and of the last one
  // that confirmed anything.
  std::optional<Clock::time_point> first_sent_at_;
  Clock::time_point last_confirmed_at_;
  AppendTally confirmed_here_;
  Clock::duration slowest_answer_{0};
  std::optional<AppendPace> pace_;
  Clock::duration slowest_known_{0};
  Error drop_;
  Clock::time_point drop_seen_;

  static constexpr std::size_t kFirstAfterDrop = 32;
  static constexpr std::chrono::milliseconds kStillFor{1000};
  static constexpr int kMostLooks = 10;
};

}  // namespace corvane::migration
