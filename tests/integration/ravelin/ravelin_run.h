#pragma once
// Runs the built converter over its standard input and output as the
// exporter does, and reads back what it wrote.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/mail_files.h"
#include "support/temp_folder.h"

namespace ravelin_test {

namespace fs = std::filesystem;

// The init line of the exporter's own form (sorted keys, compact), with
// the given members replacing the defaults.
std::string init_line(const fs::path& output, nlohmann::json overrides = nlohmann::json::object());
// state: the optional member "state" ({"flags":[...],"internalDate":N}), when not null.
std::string convert_line(const std::string& folder, const std::string& item, nlohmann::json state = nullptr);
inline const std::string kDoneLine = "{\"action\": \"done\"}";

struct RunResult {
  int exit_code = -1;
  std::vector<nlohmann::json> status;  // every standard output line, parsed
  std::string err;
};

// Writes the lines (a line feed after each), closes standard input and waits.
// With a file size limit (bytes, a multiple of 512) every file the converter
// writes fails past it. With disk room (bytes) the files it writes take that
// much in all and every later write fails with "No space left on device", as
// on a full disk.
RunResult run_ravelin(const std::vector<std::string>& lines, std::optional<std::uint64_t> file_size_limit = {},
                      std::optional<std::uint64_t> disk_room = {});

std::string read_file(const fs::path& path);
// The text with CR LF line ends made LF, as mailbox files hold messages.
std::string lf(std::string text);
std::vector<std::string> lf(std::vector<std::string> texts);
std::string fixture(const std::string& name);  // tests/fixtures/mime/<name>
using corvane::testing::files_below;
// Runs python3 with the script and arguments; its standard output.
std::string python(const std::string& script, const std::vector<std::string>& args);

// A message with the given headers and body, CRLF line ends.
std::string message(const std::string& subject, const std::string& date, const std::string& body,
                    const std::string& from = "Ann Example <ann@example.com>");

}  // namespace ravelin_test
