#include "imap_service/export/sidecar_program.h"

#include <system_error>

namespace corvane::exporting {

namespace fs = std::filesystem;

namespace {

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::optional<fs::path> executable_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

fs::path resource_folder(const fs::path& executable_folder) {
  return executable_folder.parent_path() / "lib" / "zentaro-corvane";
}

fs::path find_sidecar_program(const std::optional<fs::path>& executable_folder,
                              const std::optional<fs::path>& resource_folder) {
  // Without the executable's folder there is no path beside it: an empty
  // path fails to start, where the bare name would be found in the working
  // folder.
  const fs::path beside = executable_folder ? *executable_folder / kSidecarName : fs::path();
  if (!beside.empty() && entry_exists(beside)) return beside;
  if (resource_folder) {
    const fs::path resource = *resource_folder / kSidecarName;
    if (entry_exists(resource)) return resource;
  }
  return beside;
}

fs::path find_sidecar_program() {
  const auto exe_folder = executable_folder();
  std::optional<fs::path> resources;
  if (exe_folder) resources = resource_folder(*exe_folder);
  return find_sidecar_program(exe_folder, resources);
}

}  // namespace corvane::exporting
