#pragma once
// A corvane-cli of its own in a fresh folder of the build tree, with a
// converter beside it, the way an installed build has ravelin beside its
// executable. The converter is a script of the test's, or the built one.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "../../unit/export/scripted_converter.h"

namespace corvane::testing {

class CliInstall {
 public:
  CliInstall() {
    const auto parent = std::filesystem::path(CORVANE_BINARY_DIR) / "tests" / "integration" / "export" / "installs";
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / "cli-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    const auto cli = std::filesystem::path(CORVANE_BINARY_DIR) / "tools" / "corvane-cli" / "corvane-cli";
    std::error_code ec;
    std::filesystem::create_hard_link(cli, dir_ / "corvane-cli", ec);
    if (ec) std::filesystem::copy_file(cli, dir_ / "corvane-cli");
  }
  ~CliInstall() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  CliInstall(const CliInstall&) = delete;
  CliInstall& operator=(const CliInstall&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  void set_converter(const std::string& script) { write_converter(dir_, script); }
  // The converter the build makes.
  void use_built_converter() {
    const auto built = std::filesystem::path(CORVANE_BINARY_DIR) / "tools" / "ravelin" / "ravelin";
    std::filesystem::copy_file(built, dir_ / "ravelin", std::filesystem::copy_options::overwrite_existing);
  }
  std::vector<std::string> command_line(const std::filesystem::path& data_dir, const std::string& command,
                                        const std::string& args_json) const {
    return {(dir_ / "corvane-cli").string(), "--data-dir", data_dir.string(), "call", command, args_json};
  }
  // What the scripted converter kept of its input.
  std::string converter_input() const { return read_file(dir_ / "input"); }

 private:
  std::filesystem::path dir_;
};

}  // namespace corvane::testing
