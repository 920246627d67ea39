#pragma once
// corvane-cli serve: stays up as the application does when it is started
// into the tray, without any window. The start-up task runs, so stored jobs
// are scheduled and fire; events, shell operations and notifications go to
// standard error as JSON lines (notifications are also shown on the desktop's
// notification service when one answers). Standard input takes the control
// lines of control_lines.h. Ends at the end of standard input or on SIGTERM.
#include <filesystem>
#include <optional>
#include <string>

#include "app_context/settings.h"

namespace corvane::cli {

int serve(Settings settings, const std::optional<std::filesystem::path>& data_dir, const std::string& window);

}  // namespace corvane::cli
