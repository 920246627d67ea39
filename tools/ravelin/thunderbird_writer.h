#pragma once
#include <filesystem>
#include <memory>

#include "format_writer.h"

namespace ravelin {

// Folders in a Thunderbird "Local Folders" directory, laid out as
// Thunderbird keeps them: a folder is an mbox file without extension and its
// children live in "<name>.sbd/". Everything goes below a new top folder
// (<export name>, or "<export name> (1)", ... when that name is taken by a
// file, a .sbd folder or a .msf index), so nothing of the profile is
// written into or over.
std::unique_ptr<FormatWriter> make_thunderbird_writer(const std::filesystem::path& local_folders,
                                                      std::string top_name);

}  // namespace ravelin
