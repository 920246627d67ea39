#pragma once
#include <filesystem>
#include <memory>

#include "format_writer.h"

namespace ravelin {

// A JSON array of message records per folder (<folder>.json) or for the
// whole export: {"attachments":[...],"cc","date","folder","from","index",
// "messageId","size","subject","textBody","to"}.
std::unique_ptr<FormatWriter> make_json_writer(const std::filesystem::path& root, const ExportSettings& settings);

// The same fields as CSV rows (RFC 4180, CRLF, a header row; attachment
// names joined by "; ").
std::unique_ptr<FormatWriter> make_csv_writer(const std::filesystem::path& root, const ExportSettings& settings);

}  // namespace ravelin
