#pragma once
// The writer of an export's format: the one place that knows every writer.
#include <filesystem>
#include <memory>

#include "format_writer.h"

namespace ravelin {

struct WriterSetup {
  ExportSettings settings;
  std::filesystem::path output_path;  // the chosen output folder
};

// The writer of the format, or none when this converter does not write it.
// An error when the output folder cannot be prepared.
corvane::Result<std::unique_ptr<FormatWriter>> make_format_writer(const WriterSetup& setup);

}  // namespace ravelin
