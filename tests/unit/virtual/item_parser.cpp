/*
 * Writes the text to a temporary file, runs a Python script on it as a child process and turns the
 * script's JSON output into a ParsedItem. A failed run or unreadable output gives an error text
 * while ok stays false.
 */
#include "item_parser.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane::virtual_folders {

ParsedItem parse_item_text(const std::string& text, const std::string& extension, const std::string& time_zone) {
  testing::TempFolder folder;
  const auto file = folder.path() / ("item" + extension);
  std::ofstream(file, std::ios::binary) << text;
  std::vector<std::string> argv{"/usr/bin/python3", std::string(CORVANE_SOURCE_DIR) + "/tests/unit/virtual/parse_items.py",
                                file.string()};
  // env sets TZ for the child alone, so the test process keeps its own zone.
  if (!time_zone.empty()) argv.insert(argv.begin(), {"/usr/bin/env", "TZ=" + time_zone});
  auto run = testing::run_child(argv);
  ParsedItem parsed;
  if (run.exit_code != 0) {
    parsed.error = "parser did not run: " + run.err;
    return parsed;
  }
  // With exceptions turned off, bad JSON gives a discarded value instead of throwing.
  auto line = nlohmann::json::parse(run.out, nullptr, false);
  if (line.is_discarded()) {
    parsed.error = "parser output is not JSON: " + run.out;
    return parsed;
  }
  parsed.ok = line.value("ok", false);
  parsed.error = line.value("error", "");
  if (auto props = line.find("props"); props != line.end()) {
    for (const auto& [key, value] : props->items()) parsed.props[key] = value.is_string() ? value.get<std::string>() : value.dump();
  }
  return parsed;
}

}  // namespace corvane::virtual_folders
