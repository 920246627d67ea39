#pragma once
// corvane-cli --settings FILE: a JSON object whose members replace fields of
// the built-in Settings (the provider REST roots, the token roots, the Graph
// root, the allowed Zoho regions, the extra CA file, ...), so every road can
// be driven against a stand-in from a terminal.
#include <filesystem>

#include "app_context/settings.h"
#include "platform/result.h"

namespace corvane::cli {

// The defaults with the file's members applied; an unknown member, or one of
// the wrong type, fails the read with its name.
Result<Settings> read_settings_file(const std::filesystem::path& file);

}  // namespace corvane::cli
