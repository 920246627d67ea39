#pragma once
// Start at user sign-in: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/com.zentaro.corvane.desktop, default
// ~/.config/autostart) that starts the program with "--autostart".
#include "platform/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::autostart {

// The entry's path for the current user; nothing when there is no home.
std::optional<std::filesystem::path> entry_path();

// The text of the entry that starts `program` with `args`.
std::string entry_text(const std::filesystem::path& program, const std::vector<std::string>& args);

// Writes (or rewrites) the entry, replacing an older one whole.
Status register_entry(const std::filesystem::path& entry, const std::filesystem::path& program,
                      const std::vector<std::string>& args);

// Quotes one argument for an Exec line of a desktop entry.
std::string quote_exec_argument(std::string_view arg);

}  // namespace corvane::autostart
