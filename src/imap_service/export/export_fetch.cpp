#include "imap_service/export/export_fetch.h"

#include "imap_service/runs/give_up_text.h"
#include "imap_service/runs/reconnecting_source.h"
#include "imap_service/export/converter_folder.h"
#include "imap_service/runs/source_walk.h"
#include "imap_service/session/mail_provider.h"
#include "platform/log/log.h"

namespace corvane::exporting {

namespace {

// The export side of the walk: every message and item goes on to the
// progress step, which writes its convert line, as it comes. The folder
// goes on as its levels below the source's personal prefix, so the output
// keeps the tree whatever delimiter the server uses.
class ExportSink : public runs::MessageSink {
 public:
  ExportSink(const ExportProgress& progress, const ExportPassedOver& lacking, const ExportHandedOver& handed_over,
             runs::MessageSource& source, const std::string& server)
      : progress_(progress), lacking_(lacking), handed_over_(handed_over), source_(source), server_(server) {}

  Status start(runs::RunTally& tally) override {
    tally_ = &tally;
    auto layout = source_.folder_layout();
    if (!layout) return layout.failure();
    layout_ = std::move(layout.value());
    return {};
  }

  Status begin_folder(const std::string& folder) override {
    folder_ = converter_folder(folder, layout_);
    return {};
  }

  Status take_message(const std::string&, std::uint32_t, runs::SourceMessage message) override {
    MessageState state;
    state.flags = std::move(message.flags);
    if (!message.internal_date.empty()) state.internal_date = parse_internal_date(message.internal_date);
    return hand_on(std::move(message.bytes), state);
  }

  Status take_item(const std::string&, std::string text) override { return hand_on(std::move(text)); }

  void passed_over(const std::string& folder, std::uint32_t uid) override {
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("Message UID {} in folder {} could not be fetched; it was not exported.", uid, folder));
    if (lacking_) lacking_(converter_folder(folder, layout_));
  }

  void handed_on_all() override {
    if (handed_over_) handed_over_();
  }

  // The text of a run that gave up on its source: how far it got.
  Error ended_on(Error failure) const override {
    if (!tally_) return failure;
    return runs::with_run_position(std::move(failure), {runs::RunSide::Source, server_, tally_->current(),
                                                        tally_->total(), "exported"});
  }

  Status finish(const runs::RunTally& tally, std::size_t folder_count) override {
    log::write(log::Level::Info, log::kMailTarget,
               fmt::format("Export completed. Processed {} out of {} total messages from {} folders.",
                           tally.current(), tally.total(), folder_count));
    return {};
  }

 private:
  Status hand_on(std::string item, const MessageState& state = {}) {
    return progress_(tally_->advance(), tally_->total(), folder_, std::move(item), state);
  }

  const ExportProgress& progress_;
  const ExportPassedOver& lacking_;
  const ExportHandedOver& handed_over_;
  runs::MessageSource& source_;
  const std::string& server_;
  runs::RunTally* tally_ = nullptr;
  session::FolderLayout layout_;
  std::string folder_;  // the folder in hand, as the converter takes it
};

// The virtual folders of the list, each where it stands: one that cannot be
// listed in the first pass ends the export; the items handed on are those of
// a second listing, after all mail, and an item that cannot be had is passed
// over.
runs::VirtualFolderReader virtual_folder_reader(const session::AccountConfig& account,
                                                const VirtualFolderSteps& steps) {
  runs::VirtualFolderReader reader;
  reader.list_items = [&account, &steps](const std::string& folder) -> Result<std::vector<std::string>> {
    if (!steps.list_items) return make_error("virtual folders are not available in this build");
    return steps.list_items(account, folder);
  };
  reader.item = [&account, &steps](const std::string& folder, const std::string& id) -> Result<std::string> {
    if (!steps.fetch_item) return make_error("virtual folders are not available in this build");
    return steps.fetch_item(account, folder, id);
  };
  reader.unlistable = [](const std::string& folder, const Error& cause) -> Status {
    return make_error("Failed to fetch items from " + folder + ": " + cause.text +
                      ". Make sure you are using OAuth2 for Calendar/Contacts.");
  };
  reader.list_again = true;
  return reader;
}

}  // namespace

bool takes_graph_road(const session::AccountConfig& account) {
  if (!session::MailProvider::of(account.server).microsoft) return false;
  return account.tenant_id || account.client_id || account.pass.size() > 100;
}

Status export_fetch(const session::AccountConfig& account, const std::vector<std::string>& folders,
                    const records::FilterSettings& filters, const MigrationManager& run_control,
                    const std::optional<std::filesystem::path>& history_folder, const ExportProgress& progress,
                    const ExportRoads& roads, runs::PassedOverMessages* passed_over,
                    const ExportPassedOver& lacking, const ExportHandedOver& handed_over) {
  if (takes_graph_road(account)) return roads.graph(account, folders, filters, run_control, progress);
  auto first = roads.open_source(account);
  if (!first) return first.failure();
  const SourceOpener& reopen = roads.reopen_source ? roads.reopen_source : roads.open_source;
  const auto source = runs::make_reconnecting_source(
      std::move(first.value()),
      runs::SourceReconnection{[&reopen, &account] { return reopen(account); }, roads.reconnect}, run_control);
  // With screening the header sections and body structures of 50 UIDs come
  // in one answer, and the survivors of those are fetched together. The
  // messages wait in the connection, as many asked for as fit in
  // kBytesAhead, and are written on one at a time as they are read.
  const runs::WalkRequest walk{folders,
                               filters,
                               history_folder,
                               run_control,
                               kScreeningItems,
                               kUidsPerFetch,
                               runs::MessageFetch{kMessageItems, kBytesAhead, runs::MessageFetch::Ahead::InConnection},
                               virtual_folder_reader(account, roads.virtual_folders),
                               kNothingFound};
  ExportSink sink(progress, lacking, handed_over, *source, account.server);
  return runs::walk_source(*source, walk, sink, passed_over);
}

}  // namespace corvane::exporting
