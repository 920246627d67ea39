/*
 * Registers the export commands as task rows of the command table, tying each argument reader to
 * its handler through a shared argument type.
 */
#include "imap_service/export/export_commands.h"

#include "imap_service/export/run_export.h"
#include "imap_service/export/thunderbird_profile.h"

namespace corvane::exporting {

namespace {

Result<RunExportArgs> read_run_export(const ArgumentReader& in, const CommandCall&) {
  RunExportArgs a;
  CORVANE_READ(a.source, in.run_account_block("source"));
  CORVANE_READ(a.folders, in.text_list("folders"));
  CORVANE_READ(a.format, in.text("format"));
  // The quoted keys are the names the call's arguments must carry, here outputPath for
  // output_path, so renaming one means changing the callers as well.
  CORVANE_READ(a.output_path, in.text("outputPath"));
  CORVANE_READ(a.filters, in.record<records::FilterSettings>("filters", records::filter_settings_from_value));
  CORVANE_READ(a.state, in.shared<MigrationManager>("state"));
  CORVANE_READ(a.progress_manager, in.shared<ProgressManager>("progressManager"));
  return a;
}

}  // namespace

void register_export_commands(CommandTable& table) {
  using enum RunMode;
  table.add<RunExportArgs>("run_export", Task, read_run_export, run_export_command);
  table.add<NoArgs>("detect_thunderbird_path", Task, read_no_arguments, detect_thunderbird_path_command);
}

}  // namespace corvane::exporting
