/*
 * Finds the Local Folders mail path of a Thunderbird profile and replies with it as a JSON string.
 * The possible homes are tried in order; in each, profiles.ini is read whole, and active_profile
 * tries its lines, its sections and then folder names until a path exists on disk. A missing home
 * or profiles.ini only moves the search on, while a profiles.ini that cannot be read ends it with
 * an error.
 */
#include "imap_service/export/thunderbird_profile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "imap_service/export/converter_protocol.h"
#include "platform/imap/response_parser.h"
#include "platform/json/writer.h"
#include "platform/paths/known_folders.h"

namespace corvane::exporting {

namespace fs = std::filesystem;

namespace {

bool path_exists(const fs::path& p) {
  std::error_code ec;
  // An error while looking, such as a folder that may not be entered, counts as not there.
  return fs::exists(p, ec);
}

std::string_view trim(std::string_view s) {
  const char* space = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    // trim takes the carriage return too, so "a\r\nb" gives "a" and "b"; a line feed at the very
    // end adds no empty line.
    lines.push_back(trim(text.substr(0, lf)));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// The line with every occurrence of the key removed.
std::string without_every(std::string_view line, std::string_view key) {
  std::string out(line);
  // The search starts again from the front, so a key that forms through an erasure goes too:
  // "PaPath=th=x" becomes "Path=x", then "x".
  for (auto pos = out.find(key); pos != std::string::npos; pos = out.find(key)) out.erase(pos, key.size());
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<fs::path> from_default_lines(const fs::path& tb, std::string_view text) {
  for (std::string_view line : trimmed_lines(text)) {
    fs::path candidate;
    if (starts_with(line, "Default=Profiles/")) {
      candidate = tb / "Profiles" / without_every(line, "Default=Profiles/");
    } else if (starts_with(line, "Default=")) {
      candidate = tb / without_every(line, "Default=");
    } else {
      continue;
    }
    // A section's "Default=1" also gets here and gives tb/1, so a candidate counts only when it
    // exists.
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> from_default_section(const fs::path& tb, std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    const auto bracket = text.find('[', start);
    // A piece runs from one bracket to the next, so "Default=1" is found whether it stands before
    // or after the Path line.
    const std::string_view section = text.substr(start, bracket == std::string_view::npos ? text.npos : bracket - start);
    if (section.find("Default=1") != std::string_view::npos) {
      const bool absolute = section.find("IsRelative=0") != std::string_view::npos;
      for (std::string_view line : trimmed_lines(section)) {
        if (!starts_with(line, "Path=")) continue;
        const std::string value = without_every(line, "Path=");
        // Without IsRelative=0 in the section, the value is joined to tb.
        const fs::path candidate = absolute ? fs::path(value) : tb / value;
        if (path_exists(candidate)) return candidate;
      }
    }
    if (bracket == std::string_view::npos) return std::nullopt;
    start = bracket + 1;
  }
}

// A real profiles.ini holds a few sections of a few lines each; reading stops
// past this size, so a file that never ends (a link to /dev/zero) or a huge
// one cannot take the memory.
constexpr std::size_t kMaxProfilesIniBytes = 1 << 20;

Result<std::string> read_profiles_ini(const fs::path& ini) {
  std::ifstream in(ini, std::ios::binary);
  if (!in) return make_error(std::string("Could not read profiles.ini: ") + std::strerror(errno ? errno : EIO));
  // One byte past the limit is asked for: a file of exactly 1048576 bytes passes, while a count of
  // 1048577 shows a larger one without reading the rest.
  std::string content(kMaxProfilesIniBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file shorter than the buffer sets the fail and end bits but not the bad bit, so reaching the
  // end early is no error here.
  if (in.bad()) return make_error(std::string("Could not read profiles.ini: ") + std::strerror(errno ? errno : EIO));
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (content.size() > kMaxProfilesIniBytes) {
    return make_error("Could not read profiles.ini: the file is larger than 1 MiB, more than a profiles.ini holds");
  }
  return content;
}

std::optional<fs::path> from_folder_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code entry_ec;
    // is_directory follows links, so links are ruled out separately. The order of entries is
    // unspecified: with several folder names holding "default", the first one listed wins.
    if (!it->is_directory(entry_ec) || it->is_symlink(entry_ec)) continue;
    if (it->path().filename().string().find("default") != std::string::npos) return it->path();
  }
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> thunderbird_homes(const fs::path& home) {
  return {home / ".thunderbird", home / "snap" / "thunderbird" / "common" / ".thunderbird",
          home / ".var" / "app" / "org.mozilla.Thunderbird" / ".thunderbird"};
}

std::optional<fs::path> active_profile(const fs::path& tb, std::string_view ini_text) {
  if (auto p = from_default_lines(tb, ini_text)) return p;
  if (auto p = from_default_section(tb, ini_text)) return p;
  // Profiles live in tb/Profiles on some systems and beside profiles.ini on Linux.
  if (auto p = from_folder_names(tb / "Profiles")) return p;
  return from_folder_names(tb);
}

Result<std::string> detect_thunderbird_path(const std::optional<fs::path>& home) {
  if (!home) return make_error("Could not find home directory");
  bool any_home = false;
  bool any_ini = false;
  for (const fs::path& tb : thunderbird_homes(*home)) {
    if (!path_exists(tb)) continue;
    any_home = true;
    const fs::path ini = tb / "profiles.ini";
    if (!path_exists(ini)) continue;
    any_ini = true;
    auto read = read_profiles_ini(ini);
    if (!read) return read.failure();
    const std::string& content = *read;
    if (!imap::is_valid_utf8(content)) {
      return make_error("Could not read profiles.ini: the file is not valid UTF-8 text");
    }
    if (auto profile = active_profile(tb, content)) {
      // Only the profile folder was checked to exist; Mail/Local Folders below it is added
      // unchecked.
      return decode_converter_text((*profile / "Mail" / "Local Folders").string());
    }
  }
  // The flags hold over all homes, so the message tells the furthest step one of them reached: a
  // home with a profiles.ini but no profile gives the last text, even if another home has no
  // profiles.ini.
  if (!any_home) return make_error("Thunderbird folder not found. Is Thunderbird installed?");
  if (!any_ini) return make_error("Thunderbird profiles.ini not found.");
  return make_error("Could not detect an active Thunderbird profile path.");
}

Result<std::string> detect_thunderbird_path_command(App&, const NoArgs&) {
  auto path = detect_thunderbird_path(paths::home_folder());
  if (!path) return path.failure();
  std::string reply;
  json::append_quoted(reply, *path);
  return reply;
}

}  // namespace corvane::exporting
