#pragma once
// Where the companion converter is started from: `ravelin` beside this
// application's executable, else in the application's resource folder, else
// the path beside the executable (whose start then fails with the system's
// text). The working folder is never looked in, so a program dropped there
// is never run.
#include <filesystem>
#include <optional>

namespace corvane::exporting {

inline constexpr const char* kSidecarName = "ravelin";

// The folder of the running executable; nothing when it cannot be found.
std::optional<std::filesystem::path> executable_folder();

// The resource folder of an installed build: <prefix>/lib/zentaro-corvane
// beside the executable's <prefix>/bin.
std::filesystem::path resource_folder(const std::filesystem::path& executable_folder);

// The lookup on given folders (tests).
std::filesystem::path find_sidecar_program(const std::optional<std::filesystem::path>& executable_folder,
                                           const std::optional<std::filesystem::path>& resource_folder);

// The lookup for this process.
std::filesystem::path find_sidecar_program();

}  // namespace corvane::exporting
