/*
 * Exports an account over Graph in two phases: it first lists every chosen folder into one flat
 * work list, then fetches the items one by one and hands each to the progress step. Listing
 * everything first gives the progress step a fixed total from the first item on. Mail and virtual
 * folders share the list and are told apart again by folder id at each step. Failures to list a
 * folder or to fetch a mail message end the export, while a virtual item that fails does not.
 */
#include "imap_service/export/graph_export.h"

#include <algorithm>
#include <cstdint>

#include "imap_service/session/graph_mail.h"
#include "imap_service/virtual/virtual_items.h"
#include "imap_service/virtual/virtual_kinds.h"
#include "records/sync_time.h"
#include "records/virtual_folder_id.h"

namespace corvane::exporting {
namespace {

struct WorkItem {
  std::string folder;
  std::string id;
  std::string received;  // receivedDateTime of a message, as Graph listed it
};

Result<std::vector<std::string>> folders_of_account(const Settings& settings, const session::AccountConfig& account) {
  auto listed = session::list_graph_folders(settings, account);
  if (!listed) return listed.failure();
  std::vector<std::string> ids;
  for (auto& folder : *listed) ids.push_back(std::move(folder.id));
  return ids;
}

Result<std::vector<records::EmailSummary>> list_folder(const Settings& settings, const session::AccountConfig& account,
                                                       const std::string& folder,
                                                       virtual_folders::PassedOver* passed_over) {
  if (!records::is_virtual_folder(folder)) return session::list_all_graph_messages(settings, account, folder);
  auto listed = virtual_folders::list_virtual_folder(settings, account, folder);
  if (!listed) return listed.failure();
  // Refused sub-lists are noted here while the items that were listed still go on.
  if (passed_over) passed_over->sub_lists(folder, listed->passed_over);
  if (passed_over) passed_over->titles(folder, listed->items);
  return std::move(listed->items);
}

Result<std::vector<WorkItem>> list_work(const Settings& settings, const session::AccountConfig& account,
                                        const std::vector<std::string>& folders,
                                        virtual_folders::PassedOver* passed_over) {
  std::vector<WorkItem> work;
  for (const std::string& folder : folders) {
    auto listed = list_folder(settings, account, folder, passed_over);
    if (!listed) return listed.failure();
    // The date is carried for virtual items too, but only mail messages have it read later.
    for (auto& summary : *listed) work.push_back({folder, std::move(summary.id), std::move(summary.date)});
  }
  return work;
}

// A virtual item that cannot be had travels as empty content.
Result<std::string> fetch_work_item(const Settings& settings, const session::AccountConfig& account,
                                    const WorkItem& item, virtual_folders::PassedOver* passed_over) {
  if (!records::is_virtual_folder(item.folder)) return session::fetch_graph_raw_message(settings, account, item.id);
  // A virtual folder of no known item kind yields empty content without a request and without a
  // note in passed_over.
  if (!virtual_folders::virtual_item_kind(item.folder)) return std::string();
  auto text = virtual_folders::fetch_virtual_item(settings, account, item.folder, item.id);
  if (passed_over && !text) passed_over->item(item.folder, item.id, text.error());
  return text ? std::move(text.value()) : std::string();
}

}  // namespace

Status export_via_graph(const Settings& settings, const session::AccountConfig& account,
                        const std::vector<std::string>& folders, const MigrationManager& run_control,
                        const ExportProgress& progress, virtual_folders::PassedOver* passed_over) {
  std::vector<std::string> chosen = folders;
  // An empty choice stands for the whole account, as far as the Graph folder listing gives it.
  if (chosen.empty()) {
    auto all = folders_of_account(settings, account);
    if (!all) return all.failure();
    chosen = std::move(all.value());
  }
  auto work = list_work(settings, account, chosen, passed_over);
  if (!work) return work.failure();

  // The counts are 32-bit, so a longer list is cut at UINT32_MAX; the loop runs to total, which
  // keeps current from passing it.
  const auto total = static_cast<std::uint32_t>(std::min<std::size_t>(work->size(), UINT32_MAX));
  std::uint32_t current = 0;
  for (std::size_t i = 0; i < total; ++i) {
    // Checked before each fetch, so an item already in hand is finished first. A stop returns the
    // same success as a completed export, so the status alone does not tell the two apart.
    if (check_run_control(run_control) == RunCheck::Stop) return {};
    const WorkItem& item = (*work)[i];
    auto content = fetch_work_item(settings, account, item, passed_over);
    if (!content) return content.failure();
    // Counted after the fetch and before the hand-over, so three items are reported as 1, 2 and 3
    // of 3.
    ++current;
    // The list gives when each message was received; its flags it does not give.
    MessageState state;
    if (!records::is_virtual_folder(item.folder)) {
      // A date that does not parse is no error: the message goes on with internal_date left
      // untouched. Fractions of a second are dropped.
      if (auto received = records::parse_rfc3339(item.received)) {
        state.internal_date =
            std::chrono::duration_cast<std::chrono::seconds>(received.value().time_since_epoch()).count();
      }
    }
    if (auto handed = progress(current, total, item.folder, std::move(content.value()), state); !handed)
      return handed;
  }
  return {};
}

}  // namespace corvane::exporting
