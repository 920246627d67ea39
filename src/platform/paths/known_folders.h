#pragma once
// The user's known folders in their Linux (XDG) form.
#include <filesystem>
#include <optional>
#include <string_view>

namespace corvane::paths {

inline constexpr std::string_view kAppIdentifier = "com.zentaro.corvane";

// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> home_folder();

// $XDG_DATA_HOME/com.zentaro.corvane (default ~/.local/share/com.zentaro.corvane).
// Not created here.
std::optional<std::filesystem::path> app_data_folder();

// $XDG_CACHE_HOME/com.zentaro.corvane (default ~/.cache/com.zentaro.corvane):
// the web view's cache. Not created here.
std::optional<std::filesystem::path> app_cache_folder();

// The application log folder: the data folder's logs/.
std::optional<std::filesystem::path> app_log_folder();

// XDG user folders from user-dirs.dirs, else ~/Downloads and ~/Desktop.
std::optional<std::filesystem::path> downloads_folder();
std::optional<std::filesystem::path> desktop_folder();

// Reads one XDG user folder (for example "XDG_DOWNLOAD_DIR") from the text of
// a user-dirs.dirs file, expanding a leading $HOME. Exposed for tests.
std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home);

}  // namespace corvane::paths
