#include "imap_service/migration/migration_loop.h"

#include <algorithm>
#include <cctype>

#include "imap_service/runs/folder_count.h"
#include "imap_service/runs/message_screening.h"
#include "imap_service/runs/search_criteria.h"
#include "imap_service/runs/sync_history.h"
#include "platform/ascii_case.h"
#include "platform/log/log.h"
#include "records/virtual_folder_id.h"

namespace corvane::migration {

namespace {

// One folder to copy: its name and the UIDs (or virtual item ids) to take.
struct WorkEntry {
  std::string name;
  std::vector<std::uint32_t> uids;
  std::vector<std::string> virtual_items;
  bool is_virtual = false;
  std::size_t size() const { return is_virtual ? virtual_items.size() : uids.size(); }
};


enum class EntryOutcome { Done, Stopped };

constexpr const char* kAppendFailed = "Failed to append message to target: ";

class MigrationRun {
 public:
  MigrationRun(const MigrationStores& stores, const MigrationRequest& request,
               const MigrationManager& run_control, const ProgressCallback& progress)
      : stores_(stores), request_(request), filters_(request.filters), run_control_(run_control),
        progress_(progress), sync_account_(runs::sync_account_of(filters_)) {}

  Status run() {
    const imap::SearchCriteria criteria = runs::build_search_criteria(filters_);
    if (auto s = runs::check_mailbox_name(request_.target_label); !s) return s;

    auto source = stores_.open_source();
    if (!source) return source.failure();
    source_ = std::move(source.value());

    auto folder_list = build_folder_list();
    if (!folder_list) return folder_list.failure();
    folder_count_ = folder_list->size();

    if (auto s = count_pass(*folder_list, criteria); !s) return s;
    list_virtual_entries();
    if (total_ == 0) return {};

    // Target folders are made on the run's own target session: one sign-in
    // for the run instead of one per folder. A CREATE the server refuses (a
    // folder that exists already) counts as done, as before.
    auto target = stores_.open_target();
    if (!target) return target.failure();
    target_ = std::move(target.value());
    if (filters_.maintain_folder_tree) delimiters_ = hierarchy_delimiters();
    (void)target_->create_folder(request_.target_label);

    for (const WorkEntry& entry : work_) {
      auto outcome = copy_entry(entry);
      if (!outcome) return outcome.failure();
      if (*outcome == EntryOutcome::Stopped) return {};
    }

    if (auto s = source_->logout(); !s) return s;
    if (auto s = target_->logout(); !s) return s;
    log::write(log::Level::Info, log::kMailTarget,
               fmt::format("Migration completed. Processed {} out of {} total messages from {} folders.",
                           current_, total_, folder_count_));
    return {};
  }

 private:
  Result<std::vector<std::string>> build_folder_list() {
    if (!request_.folders.empty()) return request_.folders;
    auto listed = source_->list_folders();
    if (!listed) return listed.failure();
    std::vector<std::string> names;
    for (auto& entry : *listed) {
      // A \Noselect or \NonExistent entry (a bare parent of the hierarchy)
      // holds no mail and cannot be opened.
      if (entry.selectable) names.push_back(std::move(entry.name));
    }
    return names;
  }

  // The first pass over the mail folders; the virtual folders are listed
  // after it.
  Status count_pass(const std::vector<std::string>& folders, const imap::SearchCriteria& criteria) {
    const runs::FolderCountSteps steps{
        [this](const std::string& folder) { return source_->examine(folder); },
        [this](const imap::SearchCriteria& c) { return source_->uid_search(c); },
        nullptr,
    };
    auto count = runs::count_folders({folders, criteria, filters_, request_.history_folder, sync_account_}, steps);
    if (!count) return count.failure();
    total_ = count->total;
    for (runs::FolderMessages& folder : count->mail) {
      work_.push_back(WorkEntry{std::move(folder.folder), std::move(folder.uids), {}, false});
    }
    return {};
  }

  Result<EntryOutcome> copy_entry(const WorkEntry& entry) {
    if (entry.size() == 0) return EntryOutcome::Done;
    const std::string target_name =
        target_folder_name(filters_.maintain_folder_tree, request_.target_label, entry.name, delimiters_);
    (void)target_->create_folder(target_name);
    if (entry.is_virtual) return copy_virtual_entry(entry, target_name);
    if (auto s = source_->examine(entry.name); !s) return s.failure();

    const bool screening = filters_.remove_duplicates || filters_.exclude_attachments;
    const std::size_t window = std::max<std::size_t>(target_->append_window(), 1);
    bool complete = true;
    for (std::size_t i = 0; i < entry.uids.size(); ++i) {
      // Before a pause waits, or a stop ends the run, the APPENDs already
      // started are sent and finished and reported, so the progress shows
      // what the target holds; nothing is sent while paused or after a stop.
      if (run_control_.get() != RunControl::Running) {
        if (auto s = finish_appends(entry.name, 0); !s) return s.failure();
      }
      if (check_run_control(run_control_) == RunCheck::Stop) {
        if (auto s = finish_appends(entry.name, 0); !s) return s.failure();
        return EntryOutcome::Stopped;
      }
      const std::uint32_t uid = entry.uids[i];
      if (screening) {
        auto answer = source_->fetch_screening(uid);
        if (!answer) return after_source_failure(entry.name, answer.failure());
        if (!*answer) {
          complete = false;
          warn_missing(entry.name, uid);
          continue;
        }
        if (runs::screen_message(**answer, entry.name, uid, filters_, seen_keys_) == runs::ScreenVerdict::ScreenedOut) {
          continue;
        }
      }
      // Without screening the next UIDs may be fetched early; with it, only
      // screening decides which bodies are wanted.
      std::span<const std::uint32_t> upcoming;
      if (!screening) upcoming = std::span<const std::uint32_t>(entry.uids).subspan(i + 1);
      auto message = source_->fetch_message(uid, upcoming);
      if (!message) return after_source_failure(entry.name, message.failure());
      if (!*message) {
        complete = false;
        warn_missing(entry.name, uid);
        continue;
      }
      SourceMessage copy = std::move(**message);
      copy.flags = flags_for_copy(copy.flags);
      ++appends_in_flight_;
      if (auto started = target_->start_append(target_name, std::move(copy)); !started) {
        --appends_in_flight_;
        return after_append_failure(entry.name, started.failure());
      }
      if (auto s = finish_appends(entry.name, window - 1); !s) return s.failure();
    }
    if (auto s = finish_appends(entry.name, 0); !s) return s.failure();
    // A folder with a message that could not be had keeps its old sync date,
    // so a delta run takes that message again.
    if (complete && request_.history_folder) {
      (void)record_folder_sync(*request_.history_folder, sync_account_, entry.name);
    }
    return EntryOutcome::Done;
  }

  // The virtual folders of the selection that the source has, after every
  // mail folder, in the source's order; a folder whose listing fails is left
  // out, one without items adds nothing.
  void list_virtual_entries() {
    const VirtualItemSource& source = stores_.virtual_items;
    for (const std::string& folder : source.folders) {
      if (std::find(request_.folders.begin(), request_.folders.end(), folder) == request_.folders.end()) continue;
      auto ids = source.list_items(folder);
      if (!ids) {
        log::write(log::Level::Warn, log::kMailTarget,
                   fmt::format("Virtual folder {} could not be listed; it was not copied: {}", folder, ids.error()));
        continue;
      }
      if (ids->empty()) continue;
      runs::add_to_total(total_, ids->size());
      work_.push_back(WorkEntry{folder, {}, std::move(ids.value()), true});
    }
  }

  // Appends the message of every item of a virtual entry; an item that
  // cannot be had is passed over.
  Result<EntryOutcome> copy_virtual_entry(const WorkEntry& entry, const std::string& target_name) {
    for (const std::string& id : entry.virtual_items) {
      if (check_run_control(run_control_) == RunCheck::Stop) return EntryOutcome::Stopped;
      auto message = stores_.virtual_items.item_message(entry.name, id);
      if (!message) {
        log::write(log::Level::Warn, log::kMailTarget,
                   fmt::format("Item {} of {} could not be fetched; it was not copied: {}", id, entry.name,
                               message.error()));
        continue;
      }
      if (auto s = target_->append(target_name, *message, {}, ""); !s) {
        return s.failure().prefixed("Failed to migrate virtual item: ").otherwise(ErrorKind::Message);
      }
      if (current_ < total_) ++current_;
      progress_(current_, total_, entry.name);
    }
    return EntryOutcome::Done;
  }

  // Finishes the oldest APPENDs until at most `keep` are in flight; each
  // one the target took counts and is reported, in order. At the first
  // refusal nothing more is sent, but every APPEND already in flight is
  // finished and, where the target took it, reported; the run then ends
  // with that first refusal.
  Status finish_appends(const std::string& folder, std::size_t keep) {
    while (appends_in_flight_ > keep) {
      --appends_in_flight_;
      auto s = target_->finish_append();
      if (s) {
        report(folder);
        continue;
      }
      return after_append_failure(folder, s.failure());
    }
    return {};
  }

  // A refusal that names nothing else is about the message.
  Error after_append_failure(const std::string& folder, const Error& cause) {
    drain(folder);
    return cause.prefixed(kAppendFailed).otherwise(ErrorKind::Message);
  }

  // A source failure in the middle of a folder: the APPENDs in flight are
  // finished and reported before the run ends with the source's error.
  Error after_source_failure(const std::string& folder, const Error& cause) {
    drain(folder);
    return cause;
  }

  // Sends nothing more and finishes every APPEND in flight, reporting each
  // that the target took; later refusals are passed over (the first one
  // ends the run).
  void drain(const std::string& folder) {
    target_->stop_sending();
    while (appends_in_flight_ > 0) {
      --appends_in_flight_;
      if (target_->finish_append()) report(folder);
    }
  }

  void report(const std::string& folder) {
    // current never passes total, whatever a server answers.
    if (current_ < total_) ++current_;
    progress_(current_, total_, folder);
  }

  // Both accounts' delimiters, so the folder tree keeps its levels on a
  // target that separates them otherwise. A target that does not tell is
  // taken to use "/"; a source that does not tell, or has no hierarchy,
  // leaves the names as they are.
  HierarchyDelimiters hierarchy_delimiters() {
    HierarchyDelimiters d;
    auto target = target_->hierarchy_delimiter();
    d.target = target ? *target : std::optional<char>('/');
    auto source = source_->hierarchy_delimiter();
    d.source = source && *source ? *source : d.target;
    return d;
  }

  void warn_missing(const std::string& folder, std::uint32_t uid) {
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("Message UID {} in folder {} could not be fetched; it was not copied.", uid, folder));
  }

  const MigrationStores& stores_;
  const MigrationRequest& request_;
  const FilterSettings& filters_;
  const MigrationManager& run_control_;
  const ProgressCallback& progress_;
  const runs::SyncAccount sync_account_;

  std::unique_ptr<MailSession> source_;
  std::unique_ptr<MailSession> target_;
  std::vector<WorkEntry> work_;
  std::size_t folder_count_ = 0;
  std::uint32_t total_ = 0;
  std::uint32_t current_ = 0;
  runs::SeenKeys seen_keys_;
  std::size_t appends_in_flight_ = 0;
  HierarchyDelimiters delimiters_;
};

}  // namespace

Status run_migration_loop(const MigrationStores& stores, const MigrationRequest& request,
                          const MigrationManager& run_control, const ProgressCallback& progress) {
  return MigrationRun(stores, request, run_control, progress).run();
}

std::string target_folder_name(bool maintain_folder_tree, const std::string& label, const std::string& entry,
                               const HierarchyDelimiters& delimiters) {
  if (!maintain_folder_tree) return label;
  if (!delimiters.target) return label.empty() ? entry : label + "/" + entry;
  const char to = *delimiters.target;
  std::string name = entry;
  if (delimiters.source && *delimiters.source != to) {
    const char from = *delimiters.source;
    for (char& c : name) {
      if (c == to) {
        c = '_';
      } else if (c == from) {
        c = to;
      }
    }
  }
  if (label.empty()) return name;
  return label + to + name;
}

std::vector<std::string> flags_for_copy(const std::vector<std::string>& source_flags) {
  std::vector<std::string> flags;
  for (const auto& flag : source_flags) {
    if (!ascii::iequals(flag, "\\recent")) flags.push_back(flag);
  }
  return flags;
}

}  // namespace corvane::migration
