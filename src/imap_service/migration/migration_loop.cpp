#include "imap_service/migration/migration_loop.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

#include "imap_service/migration/append_queue.h"
#include "imap_service/migration/early_target.h"
#include "imap_service/migration/target_naming.h"
#include "imap_service/runs/folder_count.h"
#include "imap_service/runs/give_up_text.h"
#include "imap_service/runs/reconnecting_source.h"
#include "imap_service/runs/source_walk.h"
#include "imap_service/runs/walk_lanes.h"
#include "platform/ascii_case.h"
#include "platform/log/log.h"
#include "platform/mime/message_id.h"
#include "platform/utf8/utf8.h"

namespace corvane::migration {

namespace {

constexpr const char* kAppendFailed = "Failed to append message to target: ";

// The target folder names of a run, asked for on the thread of every lane:
// given once, by the run's first sink, then shared.
class SharedFolderNames {
 public:
  bool given() const {
    std::lock_guard lock(mutex_);
    return names_.has_value();
  }
  void give(TargetFolderNames names) {
    std::lock_guard lock(mutex_);
    names_.emplace(std::move(names));
  }
  std::string label_folder() const {
    std::lock_guard lock(mutex_);
    return names_->label_folder();
  }
  std::string name_for(const std::string& folder) {
    std::lock_guard lock(mutex_);
    return names_->name_for(folder);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<TargetFolderNames> names_;
};

// The target side of a migration: each folder's target folder is made, and
// every message the walk hands on goes into the append queue, which sends
// it pipelined within the target's window (so many messages and bytes
// unfinished; a larger message alone); each one the target took counts and
// is reported, in order, with its own folder. A folder's end does not wait:
// the next folder's CREATE, SELECT and APPENDs go out behind its last
// APPENDs, within the same window, and the walk hears of the folder once the
// target took all of it. Into a target whose every message waits for its
// go-ahead, the walk's further lanes each have a sink of their own, with a
// target connection of its own, sharing the run's folder names.
class MigrationSink : public runs::MessageSink {
 private:
  // A folder whose messages went to the target: how many are unfinished,
  // those not stored, and the walk's notice for its end.
  struct FolderAppends {
    std::string folder;
    std::size_t unfinished = 0;
    std::vector<std::uint32_t> failed;
    bool ended = false;
    std::function<void()> confirmed;
  };
  // Messages of a folder to look up in the target before they are sent:
  // the keys of its newest messages, each found one taken once.
  struct LookUp {
    std::size_t left = 0;     // messages still to look up
    bool stop_at_miss = true;  // those stored are the first ones: the first missing ends it
    std::optional<std::vector<MessageKey>> present;
  };

 public:
  MigrationSink(const MigrationStores& stores, const MigrationRequest& request, const MigrationManager& run_control,
                const ProgressCallback& progress, runs::MessageSource& source,
                std::shared_ptr<EarlyTarget> early_target, std::shared_ptr<SharedFolderNames> names)
      : stores_(stores), request_(request), filters_(request.filters), run_control_(run_control),
        progress_(progress), source_(source), early_target_(std::move(early_target)), names_(std::move(names)) {}

  // Target folders are made on the run's own target session: one sign-in
  // for the run instead of one per folder, and no waiting for the answers
  // of CREATE and SELECT before the APPENDs behind them go out. A CREATE
  // the server refuses (a folder that exists already) counts as done. Both
  // accounts' folder layouts are read once, before the first folder is
  // named (by the run's first sink; a further lane's takes its names).
  // A failure of the target's sign-in or of its layout is the target's, and
  // the run's text says so.
  Status start(runs::RunTally& tally) override {
    tally_ = &tally;
    auto opened = early_target_->take();
    if (!opened) return target_failed(opened.failure());
    queue_.emplace(
        std::move(opened->store),
        TargetReconnection{stores_.reopen_target ? stores_.reopen_target : stores_.open_target, stores_.reconnect},
        run_control_);
    if (!names_->given()) {
      auto layouts = folder_layouts(std::move(opened->layout));
      if (!layouts) return layouts.failure();
      names_->give(TargetFolderNames(filters_.maintain_folder_tree, request_.target_label, std::move(layouts.value())));
    }
    // A lost target the run gave up on meets the first APPEND.
    (void)queue_->create(names_->label_folder());
    return {};
  }

  // Every folder is named in the run's order, whichever lane copies it, so
  // two that would share a target folder are told apart as in one lane.
  void expect_folders(const std::vector<std::string>& in_run_order) override {
    for (const std::string& folder : in_run_order) (void)names_->name_for(folder);
  }

  // One connection carries one message per round trip into a target that
  // makes each wait for its go-ahead: the folders go over several then.
  std::size_t lanes_wanted() const override {
    return queue_ && queue_->waits_for_go_ahead() ? runs::kMostWalkLanes : 1;
  }

  Status begin_folder(const std::string& folder) override {
    // Folders before whose messages were all taken are done with.
    std::erase_if(folders_, [](const std::shared_ptr<FolderAppends>& f) {
      return f->ended && f->unfinished == 0 && f->failed.empty();
    });
    folders_.push_back(std::make_shared<FolderAppends>());
    folders_.back()->folder = folder;
    target_name_ = names_->name_for(folder);
    (void)queue_->open(target_name_);
    look_up_.reset();
    return {};
  }

  // The folder's last APPENDs go out now, not when the next folder or the
  // end of the run needs them; their answers may be unanswered yet: the
  // walk hears of the folder when the target took every one. A lost
  // target meets the next step.
  Status end_folder(const std::string&, const std::function<void()>& confirmed) override {
    (void)queue_->send_held();
    FolderAppends& ended = *folders_.back();
    ended.ended = true;
    ended.confirmed = confirmed;
    notify_if_confirmed(ended);
    return {};
  }

  // The APPENDs the cut run had under way, and so may have left stored
  // unconfirmed, are the first ones now: as many as any window holds (the
  // cut run's may have been larger than this one's), and as many as the
  // walk hands on between two records of its progress (a killed run
  // recorded last before those), are looked up in the target's newest
  // messages first. A refusal may have left a gap among them, so each of
  // them is looked up, not only up to the first missing one.
  void resumed() override {
    look_up_ = LookUp{kMostMessagesInFlight + runs::kPartWayRecordedEvery, false, std::nullopt};
  }

  // The source can no longer tell which of the folder's messages a run
  // took: every one is looked up among the folder's messages.
  void renewed() override { look_up_ = LookUp{SIZE_MAX, false, std::nullopt}; }

  Status take_message(const std::string& folder, std::uint32_t uid, runs::SourceMessage message) override {
    if (look_up_) {
      auto held = held_already(message);
      if (!held) return held.failure();
      if (*held) {
        log::write(log::Level::Info, log::kMailTarget,
                   fmt::format("Message UID {} of folder {} is in the target already; it was not copied again.", uid,
                               folder));
        report(folder);
        return {};
      }
    }
    message.flags = flags_for_copy(message.flags);
    const std::uint64_t size = message.bytes.size();
    auto limit = queue_->append_limit(target_name_);
    if (!limit) return after_append_failure(limit.failure());
    if (*limit && size > **limit) {
      too_large(folder, uid, size, std::to_string(**limit) + " bytes");
      return {};
    }
    while (!queue_->has_room(size)) {
      if (auto s = finish_one(); !s) return s;
    }
    // Held by the target's window from here: the source reads on.
    source_.release_taken();
    ++folders_.back()->unfinished;
    Status handed = queue_->hand_on(target_name_, std::make_shared<const SourceMessage>(std::move(message)),
                                    MessageOrigin{folder, uid});
    // A message too large for the target still has its outcome to finish.
    if (!handed && !too_big(handed.failure())) return after_append_failure(handed.failure());
    return {};
  }

  bool keeps_what_it_confirmed() const override { return true; }

  Status take_item(const std::string& folder, std::string text) override {
    if (auto s = queue_->append_now(target_name_, text); !s) {
      return positioned(s.failure().prefixed("Failed to migrate virtual item: ").otherwise(ErrorKind::Message));
    }
    report(folder);
    return {};
  }

  void passed_over(const std::string& folder, std::uint32_t uid) override {
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("Message UID {} in folder {} could not be fetched; it was not copied.", uid, folder));
  }

  // Before a pause waits, or a stop ends the run, the APPENDs already
  // started, of every folder, are sent and finished and reported, so the
  // progress shows what the target holds; nothing is sent while paused or
  // after a stop.
  Status settle() override { return finish_appends(0); }

  // A source failure in the middle of a folder: the APPENDs in flight are
  // finished and reported before the run ends with the source's error.
  void abandon() override { drain(); }

  std::vector<std::uint32_t> unconfirmed(const std::string& folder) const override {
    std::vector<std::uint32_t> uids;
    if (queue_) uids = queue_->ledger().not_stored_of(folder);
    for (const auto& f : folders_) {
      if (f->folder == folder) uids.insert(uids.end(), f->failed.begin(), f->failed.end());
    }
    return uids;
  }

  // The text of a run that gave up on its source: which side, and how far
  // the run got.
  Error ended_on(Error failure) const override {
    if (target_gave_up_) return failure;
    if (!tally_) {
      return runs::with_run_position(std::move(failure),
                                     {runs::RunSide::Source, stores_.source_server, 0, 0, "copied", false});
    }
    return runs::with_run_position(std::move(failure), {runs::RunSide::Source, stores_.source_server,
                                                        tally_->current(), tally_->total(), "copied"});
  }

  Status end_lane() override {
    if (auto s = settle(); !s) return s;
    return queue_->logout();
  }

  Status finish(const runs::RunTally& tally, std::size_t folder_count) override {
    if (auto s = queue_->logout(); !s) return s;
    log::write(log::Level::Info, log::kMailTarget,
               fmt::format("Migration completed. Processed {} out of {} total messages from {} folders.",
                           tally.current(), tally.total(), folder_count));
    return {};
  }

 private:
  // Finishes the oldest messages until at most `keep` are unfinished; each
  // one the target took counts and is reported, in order. At the first
  // refusal nothing more is sent, but everything already under way is
  // finished and, where the target took it, reported; the run then ends
  // with that first refusal.
  Status finish_appends(std::size_t keep) {
    while (queue_ && queue_->unfinished() > keep) {
      if (auto s = finish_one(); !s) return s;
    }
    return {};
  }

  Status finish_one() {
    auto outcome = queue_->finish_oldest();
    if (!outcome) return outcome.failure();
    if (counted(*outcome)) return {};
    return after_append_failure(outcome->status.failure());
  }

  // One message's outcome, for its own folder: reported when stored, noted
  // as not stored otherwise; the walk hears of the folder when it was the
  // last. True when stored.
  bool counted(const AppendQueue::Outcome& outcome) {
    const auto of = std::find_if(folders_.begin(), folders_.end(), [&](const std::shared_ptr<FolderAppends>& f) {
      return f->folder == outcome.origin.folder && f->unfinished > 0;
    });
    if (of == folders_.end()) return outcome.status.ok();  // a virtual item
    FolderAppends& f = **of;
    --f.unfinished;
    const bool passed_over = !outcome.status && too_big(outcome.status.failure());
    if (outcome.status) {
      report(f.folder);
    } else if (passed_over) {
      too_large(f.folder, outcome.origin.uid, outcome.size, "what it accepts");
    } else {
      f.failed.push_back(outcome.origin.uid);
    }
    notify_if_confirmed(f);
    return outcome.status.ok() || passed_over;
  }

  // The target refused the message for its size (NO [TOOBIG]).
  static bool too_big(const Error& refusal) { return refusal.imap_code == "TOOBIG"; }

  // A message the target cannot take for its size is passed over, named,
  // and the run goes on; its reply counts it among those not copied.
  void too_large(const std::string& folder, std::uint32_t uid, std::uint64_t size, const std::string& limit) {
    const std::string why = fmt::format("the message UID {} in {} is {} bytes, larger than the target accepts ({})",
                                        uid, utf8::mend(folder), size, limit);
    log::write(log::Level::Warn, log::kMailTarget, fmt::format("Message not copied: {}.", why));
    note_passed_over(folder, uid, why);
  }

  // A refusal that names nothing else is about the message.
  Error after_append_failure(const Error& cause) {
    drain();
    return positioned(cause.prefixed(kAppendFailed).otherwise(ErrorKind::Message));
  }

  // A failure of the target before anything went to it (its sign-in, its
  // folder layout): the run ends on the target, not on the source that was
  // being read meanwhile.
  Error target_failed(Error failure) {
    target_gave_up_ = true;
    return runs::with_run_position(std::move(failure),
                                   {runs::RunSide::Target, stores_.target_server, tally_->current(), tally_->total(),
                                    "copied"},
                                   queue_ && queue_->dropped());
  }

  // A run that lost its target connection, given up on or met again: which
  // side, and how far the run got.
  Error positioned(Error failure) {
    if (!failure.connection_lost() && !(queue_ && queue_->dropped())) return failure;
    if (failure.connection_lost()) target_gave_up_ = true;
    return runs::with_run_position(std::move(failure),
                                   {runs::RunSide::Target, stores_.target_server, tally_->current(), tally_->total(),
                                    "copied"},
                                   true);
  }

  // Whether the target folder holds the message already: one of the newest
  // messages of the folder (asked once, with nothing under way) with its
  // Message-ID and size or internal date, each taken for one message only.
  Result<bool> held_already(const runs::SourceMessage& message) {
    LookUp& look = *look_up_;
    if (!look.present) {
      if (auto s = finish_appends(0); !s) return s.failure();
      auto keys = queue_->newest_keys(target_name_, look.left);
      if (!keys) {
        if (keys.failure().connection_lost()) return positioned(keys.failure().prefixed(kAppendFailed));
        log::write(log::Level::Warn, log::kMailTarget,
                   fmt::format("The folder {} could not be looked up ({}); its messages are copied.", target_name_,
                               keys.failure().text));
        look_up_.reset();
        return false;
      }
      look.present = std::move(keys.value());
    }
    const MessageKey key = key_of(message);
    auto& present = *look.present;
    const auto found =
        std::find_if(present.begin(), present.end(), [&](const MessageKey& p) { return same_message(key, p); });
    const bool held = found != present.end();
    if (held) present.erase(found);
    if (--look.left == 0 || (!held && look.stop_at_miss)) look_up_.reset();
    return held;
  }

  // A folder handed on whose messages are all taken, none refused or lost:
  // the walk hears of it, once.
  static void notify_if_confirmed(FolderAppends& f) {
    if (!f.ended || f.unfinished > 0 || !f.failed.empty() || !f.confirmed) return;
    const std::function<void()> notice = std::move(f.confirmed);
    f.confirmed = nullptr;
    notice();
  }

  // Sends nothing more and finishes everything under way, reporting each
  // message the target took; later refusals are passed over (the first one
  // ends the run).
  void drain() {
    if (!queue_) return;
    queue_->stop_sending();
    while (queue_->unfinished() > 0) {
      auto outcome = queue_->finish_oldest();
      if (!outcome) break;
      (void)counted(*outcome);
    }
  }

  void report(const std::string& folder) {
    tally_->advance_and_tell([&](std::uint32_t current, std::uint32_t total) { progress_(current, total, folder); });
  }

  // The source's layout matters only to a run that keeps the folder tree.
  // The target's was read when it was signed in to; one that failed then
  // is read again, through the queue that signs in again on a drop.
  Result<NamingLayouts> folder_layouts(Result<session::FolderLayout> target) {
    NamingLayouts layouts;
    if (!target) target = queue_->folder_layout();
    if (!target) return target_failed(target.failure());
    layouts.target = std::move(target.value());
    if (!filters_.maintain_folder_tree) return layouts;
    auto source = source_.folder_layout();
    if (!source) return source.failure();
    layouts.source = std::move(source.value());
    return layouts;
  }

  const MigrationStores& stores_;
  const MigrationRequest& request_;
  const FilterSettings& filters_;
  const MigrationManager& run_control_;
  const ProgressCallback& progress_;
  runs::MessageSource& source_;
  const std::shared_ptr<EarlyTarget> early_target_;

  runs::RunTally* tally_ = nullptr;
  std::optional<AppendQueue> queue_;
  const std::shared_ptr<SharedFolderNames> names_;
  std::string target_name_;  // the target folder of the folder in hand
  // The folder in hand last; before it those with messages unfinished or
  // not stored.
  std::vector<std::shared_ptr<FolderAppends>> folders_;
  bool target_gave_up_ = false;
  std::optional<LookUp> look_up_;  // of the folder in hand
};

// The virtual folders the source serves, as the migration reads them: those
// of the selection, in the source's order; a folder whose listing fails is
// passed over, and an item that cannot be had too.
runs::VirtualFolderReader virtual_folder_reader(const VirtualItemSource& source, const MigrationRequest& request) {
  runs::VirtualFolderReader reader;
  std::vector<std::string> order;
  for (const std::string& folder : source.folders) {
    if (std::find(request.folders.begin(), request.folders.end(), folder) != request.folders.end()) {
      order.push_back(folder);
    }
  }
  reader.order = std::move(order);
  reader.list_items = source.list_items;
  reader.item = [&source](const std::string& folder, const std::string& id) -> Result<std::string> {
    auto message = source.item_message(folder, id);
    if (!message) {
      log::write(log::Level::Warn, log::kMailTarget,
                 fmt::format("Item {} of {} could not be fetched; it was not copied: {}", id, folder, message.error()));
    }
    return message;
  };
  reader.unlistable = [](const std::string& folder, const Error& cause) -> Status {
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("Virtual folder {} could not be listed; it was not copied: {}", folder, cause.text));
    return {};
  };
  return reader;
}

}  // namespace

Status run_migration_loop(const MigrationStores& stores, const MigrationRequest& request,
                          const MigrationManager& run_control, const ProgressCallback& progress,
                          runs::PassedOverMessages* passed_over) {
  if (auto s = runs::check_mailbox_name(request.target_label); !s) return s;
  for (const std::string& folder : request.folders) {
    if (auto s = runs::check_mailbox_name(folder); !s) return s;
  }
  auto early_target = std::make_shared<EarlyTarget>(stores.open_target);
  const auto open_source = [&]() -> Result<std::unique_ptr<runs::MessageSource>> {
    auto first = stores.open_source();
    if (!first) return first.failure();
    return runs::make_reconnecting_source(
        std::move(first.value()),
        runs::SourceReconnection{stores.reopen_source ? stores.reopen_source : stores.open_source, stores.reconnect},
        run_control);
  };
  auto opened = open_source();
  if (!opened) return opened.failure();
  const std::unique_ptr<runs::MessageSource> source = std::move(opened.value());
  const auto names = std::make_shared<SharedFolderNames>();
  // A further lane signs in to both sides, the target on a thread of its
  // own meanwhile.
  const auto open_lane = [&](std::size_t) -> Result<runs::WalkLane> {
    auto lane_target = std::make_shared<EarlyTarget>(stores.open_target);
    auto lane_source = open_source();
    if (!lane_source) return lane_source.failure();
    runs::WalkLane lane{std::move(lane_source.value()), nullptr};
    lane.sink = std::make_unique<MigrationSink>(stores, request, run_control, progress, *lane.source,
                                                std::move(lane_target), names);
    return lane;
  };
  // A source message goes on with its own flags and date, read without
  // changing them; with screening its header section and body structure
  // are asked for first, one message at a time.
  const runs::WalkRequest walk{request.folders,
                               request.filters,
                               request.history_folder,
                               run_control,
                               kScreeningItems,
                               1,
                               runs::MessageFetch{kMessageItems},
                               virtual_folder_reader(stores.virtual_items, request),
                               "",
                               open_lane};
  MigrationSink sink(stores, request, run_control, progress, *source, early_target, names);
  return runs::walk_source(*source, walk, sink, passed_over);
}

std::vector<std::string> flags_for_copy(const std::vector<std::string>& source_flags) {
  std::vector<std::string> flags;
  for (const auto& flag : source_flags) {
    if (!ascii::iequals(flag, "\\recent")) flags.push_back(flag);
  }
  return flags;
}

}  // namespace corvane::migration
