#pragma once
#include <filesystem>
#include <memory>

#include "format_writer.h"

namespace ravelin {

// One .eml file per message, its bytes unchanged, in the folder's own folder.
std::unique_ptr<FormatWriter> make_eml_writer(const std::filesystem::path& root, std::string naming_convention);

}  // namespace ravelin
