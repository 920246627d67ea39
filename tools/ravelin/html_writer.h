#pragma once
#include <filesystem>
#include <memory>

#include "format_writer.h"

namespace ravelin {

// Readable pages: one <name>.html per message with its attachments in
// <name>_files/ beside it, or with combineIntoSingleFile one page
// <export name>.html for the whole export (attachments in
// <export name>_files/). The body is the HTML part made safe, or the text
// part escaped; the page forbids scripts and remote loads in its own
// content-security policy as well.
std::unique_ptr<FormatWriter> make_html_writer(const std::filesystem::path& root, const ExportSettings& settings);

// The same as plain text: <name>.txt per message, or <export name>.txt.
std::unique_ptr<FormatWriter> make_txt_writer(const std::filesystem::path& root, const ExportSettings& settings);

}  // namespace ravelin
