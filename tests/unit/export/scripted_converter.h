#pragma once
// Small converters written as shell scripts for the export tests: each one
// plays a part (polite, failing at start, crashing, deaf) and may keep what
// it was sent in a file beside it.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::testing {

inline constexpr const char* kReady = "echo '{\"status\":\"ready\"}'";

// Writes an executable script `name` into the folder; `body` runs under /bin/sh.
inline std::filesystem::path write_converter(const std::filesystem::path& folder, const std::string& body,
                                             const std::string& name = "ravelin") {
  const auto path = folder / name;
  std::ofstream(path) << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace corvane::testing
