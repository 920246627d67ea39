/*
 * Composes a desktop entry and puts it on disk, so that the session starts the program at sign-in.
 * The caller passes the target path, which entry_path can supply, to register_entry; that takes
 * the content from entry_text, which quotes the program and each argument separately for the Exec
 * line. No state is kept between calls.
 */
#include "platform/autostart/autostart.h"

#include "platform/paths/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace corvane::autostart {

std::optional<std::filesystem::path> entry_path() {
  std::filesystem::path config;
  // An empty or relative value counts as unset, as the XDG rules want absolute paths.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    auto home = paths::home_folder();
    if (!home) return std::nullopt;
    config = *home / ".config";
  }
  return config / "autostart" / (std::string(paths::kAppIdentifier) + ".desktop");
}

std::string quote_exec_argument(std::string_view arg) {
  // Desktop Entry Specification: an argument with reserved characters is put
  // in double quotes, inside which ", `, $ and \ are escaped with a
  // backslash; a literal % is written %%.
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument needs the quotes too, or it would vanish from the line.
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out = "\"" + out + "\"";
  // The entry file's own string escaping doubles every backslash.
  std::string escaped;
  // Runs last so that it also doubles the backslashes added above: a$b becomes "a\$b" and then
  // "a\\$b".
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string entry_text(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::string exec = quote_exec_argument(program.string());
  for (const auto& a : args) exec += " " + quote_exec_argument(a);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zentaro Corvane\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status register_entry(const std::filesystem::path& entry, const std::filesystem::path& program,
                      const std::vector<std::string>& args) {
  std::error_code ec;
  std::filesystem::create_directories(entry.parent_path(), ec);
  if (ec) return make_error("cannot create " + entry.parent_path().string() + ": " + ec.message());
  // The temporary file lies beside the entry, so the rename stays in one file system and a reader
  // finds the old or the new text, not half of one.
  std::filesystem::path tmp = entry;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << entry_text(program, args);
    // Without the flush, an error in writing buffered text would come after the check.
    out.flush();
    if (!out) return make_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, entry, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return make_error("cannot write " + entry.string());
  }
  return {};
}

}  // namespace corvane::autostart
