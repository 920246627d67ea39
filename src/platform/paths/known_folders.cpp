/*
 * Works out the user's folders from environment variables, with paths below the home folder as
 * defaults. Results are not cached, so each call reads the environment afresh. Downloads and
 * desktop go through user_dir, which passes the text of user-dirs.dirs to parse_user_dirs and uses
 * the fallback name when that finds nothing.
 */
#include "known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::paths {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;  // XDG: relative values are ignored
  return p;
}

std::optional<std::filesystem::path> user_dir(std::string_view key, std::string_view fallback) {
  // Home is needed even if the file holds an absolute path: it is the base for the default config
  // folder, for $HOME and for the fallback.
  auto home = home_folder();
  if (!home) return std::nullopt;
  std::filesystem::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    if (auto p = parse_user_dirs(text.str(), key, *home)) return p;
  }
  return *home / std::string(fallback);
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  if (auto home = absolute_env("HOME")) return home;
  // getpwuid returns storage that a later call may overwrite, so the folder is copied into a path
  // at once.
  if (passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_folder() {
  if (auto data = absolute_env("XDG_DATA_HOME")) return *data / std::string(kAppIdentifier);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / std::string(kAppIdentifier);
}

std::optional<std::filesystem::path> app_cache_folder() {
  if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache / std::string(kAppIdentifier);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".cache" / std::string(kAppIdentifier);
}

std::optional<std::filesystem::path> app_log_folder() {
  auto data = app_data_folder();
  if (!data) return std::nullopt;
  return *data / "logs";
}

std::optional<std::filesystem::path> downloads_folder() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }

std::optional<std::filesystem::path> desktop_folder() { return user_dir("XDG_DESKTOP_DIR", "Desktop"); }

std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home) {
  std::istringstream lines{std::string(text)};
  std::string line;
  std::optional<std::filesystem::path> found;
  // A later usable line replaces an earlier one, as repeated assignments would in a shell; an
  // unusable line leaves the earlier result in place.
  while (std::getline(lines, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(start);
    // The '=' must follow the key directly, so XDG_DESKTOP_DIR does not match a line starting
    // XDG_DESKTOP_DIRS=.
    if (rest.substr(0, key.size()) != key || rest.size() <= key.size() || rest[key.size()] != '=') continue;
    rest.remove_prefix(key.size() + 1);
    if (rest.size() < 2 || rest.front() != '"') continue;
    auto close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string value(rest.substr(1, close - 1));
    if (value.rfind("$HOME", 0) == 0) {
      std::string tail = value.substr(5);
      // The slash has to go because joining an absolute path would discard home. With home
      // /home/u, "$HOME/Downloads" leaves "/Downloads", then "Downloads", and gives
      // /home/u/Downloads; "$HOME" alone gives home itself.
      if (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
      found = tail.empty() ? home : home / tail;
    } else if (!value.empty() && value.front() == '/') {
      found = std::filesystem::path(value);
    }
  }
  return found;
}

}  // namespace corvane::paths
