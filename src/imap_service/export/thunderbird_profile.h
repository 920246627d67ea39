#pragma once
// Finds the "Local Folders" mail folder of the user's active Thunderbird
// profile, reading profiles.ini of each Thunderbird home in turn: the plain
// install (~/.thunderbird), then the snap and the flatpak homes. It only
// reads; it creates, changes and locks nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app.h"
#include "app_context/command_args.h"
#include "platform/result.h"

namespace corvane::exporting {

// The Thunderbird homes under a user's home folder, in the order tried.
std::vector<std::filesystem::path> thunderbird_homes(const std::filesystem::path& home);

// The profile folder that a profiles.ini text names for the Thunderbird
// home tb: a Default= line, else the Path= of the section marked Default=1,
// else the first folder whose name holds "default". Only candidates that
// exist count.
std::optional<std::filesystem::path> active_profile(const std::filesystem::path& tb, std::string_view ini_text);

// The answer of detect_thunderbird_path for a home folder (none: unknown).
Result<std::string> detect_thunderbird_path(const std::optional<std::filesystem::path>& home);

Result<std::string> detect_thunderbird_path_command(App& app, const NoArgs& args);

}  // namespace corvane::exporting
