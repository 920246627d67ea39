#pragma once
// The application's logger: records with a level and a target, written to
// standard output and, once a file is attached, to a size-limited log file.
#include <spdlog/fmt/fmt.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::log {

enum class Level { Debug, Info, Warn, Error };

// Target of the application core and of the mail service.
inline constexpr std::string_view kCoreTarget = "zentaro_corvane_lib";
inline constexpr std::string_view kMailTarget = "zentaro_corvane_lib::imap_service";

// The text as it is written into a record: backslash, line breaks and other
// control characters become \\, \n, \r, \t and \xNN; the characters some
// viewers also end a line at (U+0085, U+2028, U+2029, and the other C1
// controls) become \u{0085}, \u{2028}, \u{2029}; a byte outside a well-formed
// UTF-8 sequence becomes \xNN, so the record is valid UTF-8.
std::string escape_controls(std::string_view text);

// Writes one record. Safe from any thread.
void write(Level level, std::string_view target, std::string_view message);

// Where the console copy of each record goes: standard output (the default)
// or standard error (corvane-cli keeps standard output for its reply).
enum class Console { Stdout, Stderr };
void set_console(Console console);

// Global level; records below it are dropped. Default Info.
void set_level(Level level);

// Adds a log file (created 0600 with its folders 0700) limited to max_bytes; when a
// write would pass the limit the file is started anew.
// Returns an error text, or an empty text on success.
std::string attach_file(const std::filesystem::path& file, std::size_t max_bytes);

template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Info, kCoreTarget, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Warn, kCoreTarget, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Error, kCoreTarget, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Debug, kCoreTarget, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace corvane::log
