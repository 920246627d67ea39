#pragma once
// An export run: starts the companion converter, waits for its ready line,
// hands its reports to the output pump, sends the init line, runs the export
// fetch with the progress step, and ends the exchange with the done line when
// the fetch succeeded. After the done line it waits, bounded, for the
// converter to finish, so a converter that fails at the end fails the run;
// a converter that stopped on an error of its own gives the run its text.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/export/export_fetch.h"
#include "imap_service/runs/progress.h"
#include "imap_service/runs/run_control.h"
#include "imap_service/runs/run_inputs.h"
#include "imap_service/session/account_config.h"
#include "app_context/app.h"
#include "app_context/command_args.h"
#include "records/filter_settings.h"

namespace corvane::exporting {

struct ExportRunOptions {
  // The converter to start; find_sidecar_program() when not given.
  std::optional<std::filesystem::path> program;
  // How long the converter may take to say ready.
  std::chrono::milliseconds handshake_timeout{std::chrono::seconds(30)};
  // How long one write may wait for a converter that takes nothing.
  std::chrono::milliseconds write_stall_timeout{std::chrono::seconds(60)};
  // How long the converter may go without reporting progress once the
  // done line is out before it is given up on.
  std::chrono::milliseconds finish_timeout{std::chrono::seconds(60)};
  // The reading half; export_fetch over the application's roads when not given.
  std::optional<ExportRoads> roads;
  // The settings of the run's connections; the application's when not given.
  const Settings* settings = nullptr;
};

inline constexpr const char* kAuthenticationFailed =
    "Authentication failed during export. Your session may have expired. Please go back and log in again to "
    "refresh your credentials. ({})";

// The run's error text for a failed fetch.
std::string fetch_failure_text(const session::AccountConfig& account, const std::string& fetch_error);

Status run_export_with_sidecar(App& app, session::AccountConfig account, const std::vector<std::string>& folders,
                               const std::string& format, const std::string& output_path,
                               const records::FilterSettings& filters, MigrationManager& state,
                               ProgressManager& progress, const ExportRunOptions& options = {});

// The arguments of run_export beside those of every run.
struct RunExportArgs : runs::RunArgs {
  std::string format;
  std::string output_path;
};

// The command run_export: sets the run-control state to Running, runs the
// export and answers null, or the run's error text.
Result<std::string> run_export_command(App& app, const RunExportArgs& args);

}  // namespace corvane::exporting
