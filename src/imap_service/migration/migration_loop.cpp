#include "imap_service/migration/migration_loop.h"

#include <algorithm>
#include <deque>

#include "imap_service/migration/early_target.h"
#include "imap_service/migration/in_flight_check.h"
#include "imap_service/migration/reconnecting_target_store.h"
#include "imap_service/migration/target_naming.h"
#include "imap_service/runs/folder_count.h"
#include "imap_service/runs/give_up_text.h"
#include "imap_service/runs/reconnecting_source.h"
#include "imap_service/runs/source_walk.h"
#include "platform/ascii_case.h"
#include "platform/log/log.h"

namespace corvane::migration {

namespace {

constexpr const char* kAppendFailed = "Failed to append message to target: ";

// The target side of a migration: each folder's target folder is made, and
// every message the walk hands on is appended to it, pipelined within the
// target's window (so many messages and bytes unanswered; a larger message
// alone); each APPEND the target took counts and is reported, in order,
// with its own folder. A folder's end does not wait: the next folder's
// CREATE, SELECT and APPENDs go out behind its last APPENDs, within the same
// window, and the walk hears of the folder once the target took all of it.
class MigrationSink : public runs::MessageSink {
 private:
  // A folder whose messages went to the target: how many are in flight,
  // those not stored, and the walk's notice for its end.
  struct FolderAppends {
    std::string folder;
    std::size_t in_flight = 0;
    std::vector<std::uint32_t> failed;
    bool ended = false;
    std::function<void()> confirmed;
  };
  // An APPEND started and not yet finished, of the folder in hand or one
  // before it.
  struct InFlight {
    std::uint32_t uid;
    std::uint64_t bytes;
    std::shared_ptr<FolderAppends> of;
  };

 public:
  MigrationSink(const MigrationStores& stores, const MigrationRequest& request, const MigrationManager& run_control,
                const ProgressCallback& progress, runs::MessageSource& source, EarlyTarget& early_target)
      : stores_(stores), request_(request), filters_(request.filters), run_control_(run_control),
        progress_(progress), source_(source), early_target_(early_target) {}

  // Target folders are made on the run's own target session: one sign-in
  // for the run instead of one per folder, and no waiting for the answers
  // of CREATE and SELECT before the APPENDs behind them go out. A CREATE
  // the server refuses (a folder that exists already) counts as done. Both
  // accounts' folder layouts are read once, before the first folder is
  // named.
  Status start(runs::RunTally& tally) override {
    tally_ = &tally;
    auto opened = early_target_.take();
    if (!opened) return opened.failure();
    target_ = make_reconnecting_target_store(
        std::move(opened->store),
        TargetReconnection{stores_.reopen_target ? stores_.reopen_target : stores_.open_target, stores_.reconnect},
        run_control_);
    auto layouts = folder_layouts(std::move(opened->layout));
    if (!layouts) return layouts.failure();
    names_.emplace(filters_.maintain_folder_tree, request_.target_label, std::move(layouts.value()));
    // A lost target the run gave up on meets the first APPEND.
    (void)target_->start_create(names_->label_folder());
    return {};
  }

  Status begin_folder(const std::string& folder) override {
    // Folders before whose messages were all taken are done with.
    std::erase_if(folders_, [](const std::shared_ptr<FolderAppends>& f) {
      return f->ended && f->in_flight == 0 && f->failed.empty();
    });
    folders_.push_back(std::make_shared<FolderAppends>());
    folders_.back()->folder = folder;
    target_name_ = names_->name_for(folder);
    (void)target_->open_folder(target_name_);
    window_ = target_->append_window();
    window_.messages = std::max<std::size_t>(window_.messages, 1);
    checks_left_ = 0;
    renewed_ = false;
    return {};
  }

  // The folder's last APPENDs go out now, not when the next folder or the
  // end of the run needs them; their answers may be unanswered yet: the
  // walk hears of the folder when the target took every one. A lost
  // target meets the next step.
  Status end_folder(const std::string&, const std::function<void()>& confirmed) override {
    (void)target_->send_held();
    FolderAppends& ended = *folders_.back();
    ended.ended = true;
    ended.confirmed = confirmed;
    notify_if_confirmed(ended);
    return {};
  }

  // The APPENDs the cut run had in flight, and so may have left stored
  // unconfirmed, are among the first of the window: those are looked up
  // by their Message-ID first. The target stored them in the order sent,
  // so the first one it does not hold ends the looking up.
  void resumed() override { checks_left_ = window_.messages; }

  // A renewed folder's messages may be anywhere among those the target
  // holds: every one is looked up.
  void renewed() override {
    checks_left_ = SIZE_MAX;
    renewed_ = true;
  }

  Status take_message(const std::string& folder, std::uint32_t uid, runs::SourceMessage message) override {
    if (checks_left_ > 0) {
      --checks_left_;
      auto held = held_already(message.bytes);
      if (!held) return held.failure();
      if (*held == Held::Yes) {
        log::write(log::Level::Info, log::kMailTarget,
                   fmt::format("Message UID {} of folder {} is in the target already; it was not copied again.", uid,
                               folder));
        report(folder);
        return {};
      }
      if (*held == Held::No && !renewed_) checks_left_ = 0;
    }
    message.flags = flags_for_copy(message.flags);
    const std::uint64_t size = message.bytes.size();
    // Room for it: the window's count and bytes, or nothing in flight.
    while (!in_flight_.empty() &&
           (in_flight_.size() >= window_.messages || bytes_in_flight_ + size > window_.bytes)) {
      if (auto s = finish_appends(in_flight_.size() - 1); !s) return s;
    }
    // Held by the target's window from here: the source reads on.
    source_.release_taken();
    in_flight_.push_back({uid, size, folders_.back()});
    ++folders_.back()->in_flight;
    bytes_in_flight_ += size;
    if (auto started = target_->start_append(target_name_, std::make_shared<const SourceMessage>(std::move(message)));
        !started) {
      unconfirmed_back();
      return after_append_failure(started.failure());
    }
    return {};
  }

  Status take_item(const std::string& folder, std::string text) override {
    if (auto s = target_->append(target_name_, text, {}, ""); !s) {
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
    for (const InFlight& m : in_flight_) {
      if (m.of->folder == folder) uids.push_back(m.uid);
    }
    for (const auto& f : folders_) {
      if (f->folder == folder) uids.insert(uids.end(), f->failed.begin(), f->failed.end());
    }
    return uids;
  }

  // The text of a run that gave up on its source: which side, and how far
  // the run got.
  Error source_lost(const Error& failure) const {
    if (target_gave_up_ || !tally_) return failure;
    return runs::with_run_position(failure, {runs::RunSide::Source, stores_.source_server, tally_->current(),
                                             tally_->total(), "copied"});
  }

  Status finish(const runs::RunTally& tally, std::size_t folder_count) override {
    if (auto s = target_->logout(); !s) return s;
    log::write(log::Level::Info, log::kMailTarget,
               fmt::format("Migration completed. Processed {} out of {} total messages from {} folders.",
                           tally.current(), tally.total(), folder_count));
    return {};
  }

 private:
  // Finishes the oldest APPENDs until at most `keep` are in flight; each
  // one the target took counts and is reported, in order. At the first
  // refusal nothing more is sent, but every APPEND already in flight is
  // finished and, where the target took it, reported; the run then ends
  // with that first refusal.
  Status finish_appends(std::size_t keep) {
    while (in_flight_.size() > keep) {
      auto s = target_->finish_append();
      if (s) {
        confirmed();
        continue;
      }
      unconfirmed_front();
      return after_append_failure(s.failure());
    }
    return {};
  }

  // A refusal that names nothing else is about the message.
  Error after_append_failure(const Error& cause) {
    drain();
    return positioned(cause.prefixed(kAppendFailed).otherwise(ErrorKind::Message));
  }

  // A lost target connection the run gave up on: which side, and how far
  // the run got.
  Error positioned(Error failure) {
    if (!failure.connection_lost()) return failure;
    target_gave_up_ = true;
    return runs::with_run_position(std::move(failure), {runs::RunSide::Target, stores_.target_server,
                                                        tally_->current(), tally_->total(), "copied"});
  }

  // Whether the target folder holds the message (by its Message-ID, asked
  // with nothing in flight): not known for a message without one, or when
  // the target refuses the search.
  enum class Held { Yes, No, Unknown };
  Result<Held> held_already(const std::string& bytes) {
    const auto id = header_message_id(bytes);
    if (!id) return Held::Unknown;
    if (auto s = finish_appends(0); !s) return s.failure();
    auto held = target_->holds_message_id(target_name_, *id);
    if (held) return *held ? Held::Yes : Held::No;
    if (held.failure().connection_lost()) return positioned(held.failure().prefixed(kAppendFailed));
    return Held::Unknown;
  }

  // The oldest APPEND in flight was taken: it counts for its own folder,
  // whose end the walk hears of when it was the last.
  void confirmed() {
    if (in_flight_.empty()) return;
    const std::shared_ptr<FolderAppends> of = in_flight_.front().of;
    forget_front();
    --of->in_flight;
    report(of->folder);
    notify_if_confirmed(*of);
  }

  void unconfirmed_front() {
    if (in_flight_.empty()) return;
    not_stored(in_flight_.front());
    forget_front();
  }

  // The message just added to what is in flight was not sent.
  void unconfirmed_back() {
    not_stored(in_flight_.back());
    bytes_in_flight_ -= in_flight_.back().bytes;
    in_flight_.pop_back();
  }

  void not_stored(const InFlight& m) {
    m.of->failed.push_back(m.uid);
    --m.of->in_flight;
  }

  void forget_front() {
    bytes_in_flight_ -= in_flight_.front().bytes;
    in_flight_.pop_front();
  }

  // A folder handed on whose messages are all taken, none refused or lost:
  // the walk hears of it, once.
  static void notify_if_confirmed(FolderAppends& f) {
    if (!f.ended || f.in_flight > 0 || !f.failed.empty() || !f.confirmed) return;
    const std::function<void()> notice = std::move(f.confirmed);
    f.confirmed = nullptr;
    notice();
  }

  // Sends nothing more and finishes every APPEND in flight, reporting each
  // that the target took; later refusals are passed over (the first one
  // ends the run).
  void drain() {
    if (!target_) return;
    target_->stop_sending();
    while (!in_flight_.empty()) {
      if (target_->finish_append()) {
        confirmed();
      } else {
        unconfirmed_front();
      }
    }
  }

  void report(const std::string& folder) { progress_(tally_->advance(), tally_->total(), folder); }

  // The source's layout matters only to a run that keeps the folder tree.
  // The target's was read when it was signed in to; one that failed then
  // is read again, through the store that signs in again on a drop.
  Result<NamingLayouts> folder_layouts(Result<session::FolderLayout> target) {
    NamingLayouts layouts;
    if (!target) target = target_->folder_layout();
    if (!target) return target.failure();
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
  EarlyTarget& early_target_;

  runs::RunTally* tally_ = nullptr;
  std::unique_ptr<TargetStore> target_;
  std::optional<TargetFolderNames> names_;
  std::string target_name_;  // the target folder of the folder in hand
  AppendWindow window_;
  std::deque<InFlight> in_flight_;  // in the order started
  std::uint64_t bytes_in_flight_ = 0;
  // The folder in hand last; before it those with messages in flight or
  // not stored.
  std::vector<std::shared_ptr<FolderAppends>> folders_;
  bool target_gave_up_ = false;
  std::size_t checks_left_ = 0;  // messages of a resumed folder still to look up first
  bool renewed_ = false;         // the folder in hand is renewed: a message not held ends no look-up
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
  EarlyTarget early_target(stores.open_target);
  auto first = stores.open_source();
  if (!first) return first.failure();
  const auto source = runs::make_reconnecting_source(
      std::move(first.value()),
      runs::SourceReconnection{stores.reopen_source ? stores.reopen_source : stores.open_source, stores.reconnect},
      run_control);
  // A source message goes on with its own flags and date, read without
  // changing them; with screening its header section and body structure
  // are asked for first, one message at a time.
  const runs::WalkRequest walk{request.folders,
                               request.filters,
                               request.history_folder,
                               run_control,
                               kScreeningItems,
                               1,
                               runs::MessageFetch{kMessageItems, 0},
                               virtual_folder_reader(stores.virtual_items, request),
                               ""};
  MigrationSink sink(stores, request, run_control, progress, *source, early_target);
  Status walked = runs::walk_source(*source, walk, sink, passed_over);
  if (walked) return walked;
  return sink.source_lost(walked.failure());
}

std::vector<std::string> flags_for_copy(const std::vector<std::string>& source_flags) {
  std::vector<std::string> flags;
  for (const auto& flag : source_flags) {
    if (!ascii::iequals(flag, "\\recent")) flags.push_back(flag);
  }
  return flags;
}

}  // namespace corvane::migration
