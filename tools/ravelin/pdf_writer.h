#pragma once
#include <filesystem>
#include <memory>

#include "format_writer.h"

namespace ravelin {

// The readable rendering as A4 PDF: <name>.pdf per message (attachments in
// <name>_files/ beside it), or with combineIntoSingleFile one
// <export name>.pdf with each message from a new page.
std::unique_ptr<FormatWriter> make_pdf_writer(const std::filesystem::path& root, const ExportSettings& settings);

// The same as PNG images, one per page: <name>.png, <name>_page2.png, ...
std::unique_ptr<FormatWriter> make_png_writer(const std::filesystem::path& root, const ExportSettings& settings);

}  // namespace ravelin
