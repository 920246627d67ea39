#include "imap_service/export/export_fetch.h"

#include <algorithm>
#include <unordered_set>

#include "imap_service/runs/folder_count.h"
#include "imap_service/runs/message_screening.h"
#include "imap_service/runs/search_criteria.h"
#include "imap_service/runs/sync_history.h"
#include "imap_service/session/mail_provider.h"
#include "platform/imap/quoting.h"
#include "platform/log/log.h"

namespace corvane::exporting {

namespace {

using runs::ScreeningAnswer;
using runs::SeenKeys;

using MailEntry = runs::FolderMessages;

enum class Outcome { Done, Stopped };

class ExportRun {
 public:
  ExportRun(const session::AccountConfig& account, const records::FilterSettings& filters,
            const MigrationManager& run_control, const std::optional<std::filesystem::path>& history_folder,
            const ExportProgress& progress, const ExportRoads& roads)
      : account_(account), filters_(filters), run_control_(run_control), history_folder_(history_folder),
        progress_(progress), roads_(roads),
        sync_account_(runs::sync_account_of(filters)),
        screening_(filters.remove_duplicates || filters.exclude_attachments) {}

  Status run(const std::vector<std::string>& folders) {
    const imap::SearchCriteria criteria = runs::build_search_criteria(filters_);
    if (takes_graph_road(account_)) return roads_.graph(account_, folders, filters_, run_control_, progress_);

    auto opened = roads_.open_imap(account_);
    if (!opened) return opened.failure();
    session_ = std::move(opened.value());

    std::vector<std::string> folder_list = folders;
    if (folder_list.empty()) {
      auto listed = session_->list("", "*");
      if (!listed) return listed.failure();
      for (auto& entry : *listed) folder_list.push_back(std::move(entry.name));
    }

    if (auto s = survey(folder_list, criteria); !s) return s;
    if (total_ == 0) return make_error(kNothingFound);

    for (const MailEntry& entry : mail_) {
      auto outcome = export_folder(entry);
      if (!outcome) return outcome.failure();
      if (*outcome == Outcome::Stopped) return {};
    }
    auto handed_over = hand_over_virtual_items();
    if (!handed_over) return handed_over.failure();
    if (*handed_over == Outcome::Stopped) return {};

    auto logout = session_->logout();
    if (!logout) return logout.failure();
    log::write(log::Level::Info, log::kMailTarget,
               fmt::format("Export completed. Processed {} out of {} total messages from {} folders.", current_,
                           total_, folder_list.size()));
    return {};
  }

 private:
  // The first pass; a virtual folder that cannot be listed ends the run.
  Status survey(const std::vector<std::string>& folder_list, const imap::SearchCriteria& criteria) {
    const runs::FolderCountSteps steps{
        [this](const std::string& folder) -> Status {
          if (auto opened = session_->examine(folder); !opened) return opened.failure();
          return {};
        },
        [this](const imap::SearchCriteria& c) { return session_->uid_search(c); },
        [this](const std::string& folder) -> Result<std::size_t> {
          auto items = list_virtual(folder);
          if (!items) {
            return make_error("Failed to fetch items from " + folder + ": " + items.error() +
                              ". Make sure you are using OAuth2 for Calendar/Contacts.");
          }
          return items->size();
        },
    };
    auto count = runs::count_folders({folder_list, criteria, filters_, history_folder_, sync_account_}, steps);
    if (!count) return count.failure();
    mail_ = std::move(count->mail);
    virtual_ = std::move(count->virtual_folders);
    total_ = count->total;
    return {};
  }

  Result<std::vector<std::string>> list_virtual(const std::string& folder) {
    if (!roads_.virtual_folders.list_items) return make_error("virtual folders are not available in this build");
    return roads_.virtual_folders.list_items(account_, folder);
  }

  Status hand_on(const std::string& folder, std::string item, const MessageState& state = {}) {
    if (current_ < total_) ++current_;
    return progress_(current_, total_, folder, std::move(item), state);
  }

  static MessageState state_of(imap::FetchRecord& record) {
    MessageState state;
    state.flags = std::move(record.flags);
    if (record.internal_date) state.internal_date = parse_internal_date(*record.internal_date);
    return state;
  }

  Result<Outcome> export_folder(const MailEntry& entry) {
    if (entry.uids.empty()) return Outcome::Done;
    if (auto opened = session_->examine(entry.folder); !opened) return opened.failure();
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::size_t start = 0; start < entry.uids.size(); start += kUidsPerFetch) {
      groups.emplace_back(
          entry.uids.begin() + static_cast<std::ptrdiff_t>(start),
          entry.uids.begin() + static_cast<std::ptrdiff_t>(std::min(entry.uids.size(), start + kUidsPerFetch)));
    }
    if (screening_) {
      for (const auto& group : groups) {
        auto outcome = screen_group(entry.folder, group);
        if (!outcome || *outcome == Outcome::Stopped) return outcome;
      }
    } else {
      auto outcome = stream_groups(entry.folder, entry.uids, groups);
      if (!outcome || *outcome == Outcome::Stopped) return outcome;
    }
    if (history_folder_) (void)runs::record_folder_sync(*history_folder_, sync_account_, entry.folder);
    return Outcome::Done;
  }

  // Only the records of the UIDs asked for count, each once: a server may
  // add unsolicited FETCH records (flag changes of other messages).
  class WantedUids {
   public:
    explicit WantedUids(const std::vector<std::uint32_t>& group) : uids_(group.begin(), group.end()) {}
    bool take(const imap::FetchRecord& record) { return record.uid && uids_.erase(*record.uid) > 0; }

   private:
    std::unordered_set<std::uint32_t> uids_;
  };

  // The messages of a folder's groups go on to the converter as the
  // server's answers arrive, so one message at a time is held; the session
  // may ask for the next group while one is being read. A stop ends the
  // answer.
  Result<Outcome> stream_groups(const std::string& folder, const std::vector<std::uint32_t>& uids,
                                const std::vector<std::vector<std::uint32_t>>& groups) {
    WantedUids wanted(uids);
    std::vector<std::string> sets;
    for (const auto& group : groups) sets.push_back(imap::uid_set(group));
    bool stopped = false;
    Status fetched = session_->uid_fetch_each_of(sets, kGroupMessageItems, [&](imap::FetchRecord&& record) -> Status {
      if (!wanted.take(record)) return {};
      if (check_run_control(run_control_) == RunCheck::Stop) {
        stopped = true;
        return make_error("The export was stopped");
      }
      return export_message(folder, record);
    });
    if (stopped) return Outcome::Stopped;
    if (!fetched) return fetched.failure();
    return Outcome::Done;
  }

  // Screening reads the group's headers whole, then each survivor's body.
  Result<Outcome> screen_group(const std::string& folder, const std::vector<std::uint32_t>& group) {
    auto records = session_->uid_fetch(imap::uid_set(group), kGroupScreeningItems);
    if (!records) return records.failure();
    WantedUids wanted(group);
    for (imap::FetchRecord& record : *records) {
      if (!wanted.take(record)) continue;
      if (check_run_control(run_control_) == RunCheck::Stop) return Outcome::Stopped;
      if (auto handed = export_message(folder, record); !handed) return handed.failure();
    }
    return Outcome::Done;
  }

  Status export_message(const std::string& folder, imap::FetchRecord& record) {
    const std::uint32_t uid = *record.uid;
    std::optional<std::string> bytes;
    MessageState state;
    if (screening_) {
      ScreeningAnswer answer{std::move(record.header), std::nullopt};
      if (record.body_structure) answer.body_structure_text = runs::write_body_structure(*record.body_structure);
      if (runs::screen_message(answer, folder, uid, filters_, seen_keys_) ==
          runs::ScreenVerdict::ScreenedOut) {
        return {};
      }
      auto full = session_->uid_fetch(std::to_string(uid), kSingleMessageItem);
      if (!full) return full.failure();
      for (auto& r : *full) {
        if (r.uid == uid && r.message) {
          bytes = std::move(r.message);
          state = state_of(r);
          break;
        }
      }
    } else {
      bytes = std::move(record.message);
      state = state_of(record);
    }
    if (!bytes) {
      log::write(log::Level::Warn, log::kMailTarget,
                 fmt::format("Message UID {} in folder {} could not be fetched; it was not exported.", uid, folder));
      return {};
    }
    return hand_on(folder, std::move(*bytes), state);
  }

  // Virtual items are listed again and handed on after all mail; a folder
  // or an item that cannot be had is passed over. Like a message, each item
  // waits while the run is paused, and a stop ends the run before it.
  Result<Outcome> hand_over_virtual_items() {
    for (const std::string& folder : virtual_) {
      auto items = list_virtual(folder);
      if (!items || !roads_.virtual_folders.fetch_item) continue;
      for (const std::string& id : *items) {
        if (check_run_control(run_control_) == RunCheck::Stop) return Outcome::Stopped;
        auto text = roads_.virtual_folders.fetch_item(account_, folder, id);
        if (!text || text->empty()) continue;
        if (auto s = hand_on(folder, std::move(text.value())); !s) return s.failure();
      }
    }
    return Outcome::Done;
  }

  const session::AccountConfig& account_;
  const records::FilterSettings& filters_;
  const MigrationManager& run_control_;
  const std::optional<std::filesystem::path>& history_folder_;
  const ExportProgress& progress_;
  const ExportRoads& roads_;
  const runs::SyncAccount sync_account_;
  const bool screening_;

  std::unique_ptr<imap::ImapSession> session_;
  std::vector<MailEntry> mail_;
  std::vector<std::string> virtual_;
  SeenKeys seen_keys_;
  std::uint32_t total_ = 0;
  std::uint32_t current_ = 0;
};

}  // namespace

bool takes_graph_road(const session::AccountConfig& account) {
  if (!session::MailProvider::of(account.server).microsoft) return false;
  return account.tenant_id || account.client_id || account.pass.size() > 100;
}

Status export_fetch(const session::AccountConfig& account, const std::vector<std::string>& folders,
                    const records::FilterSettings& filters, const MigrationManager& run_control,
                    const std::optional<std::filesystem::path>& history_folder, const ExportProgress& progress,
                    const ExportRoads& roads) {
  return ExportRun(account, filters, run_control, history_folder, progress, roads).run(folders);
}

}  // namespace corvane::exporting
