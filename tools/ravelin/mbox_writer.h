#pragma once
#include <filesystem>
#include <memory>

#include "format_writer.h"

namespace ravelin {

// mboxrd files: one per folder (<parent folders>/<name>.mbox), or one for
// the whole export (<export folder name>.mbox) when combined. With a split
// size, the next message that would take a file past it starts a new file
// <name>_2.mbox, <name>_3.mbox, ...; a message larger than the size stands
// alone in its file.
std::unique_ptr<FormatWriter> make_mbox_writer(const std::filesystem::path& root, const ExportSettings& settings);

}  // namespace ravelin
