#pragma once
// The control lines that corvane-cli reads from standard input while a call
// runs: "pause", "resume", "stop" and "progress" send pause_migration,
// resume_migration, stop_migration and get_current_progress. Each answer is
// one line on standard error:
//   {"control":"progress","ok":true,"reply":{...}}
//   {"control":"bogus","ok":false,"error":"unknown control line"}
//   {"control":"<the line>","ok":false,"error":"JSON nesting deeper than 512 levels"}
// A line {"cmd":"<command>","args":{...}} sends that command with those
// arguments; its answer is headed {"control":"<command>",...}.
#include <istream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/dispatcher.h"
#include "platform/result.h"
#include "stderr_shell.h"

namespace corvane::cli {

// The command that a control line sends, if any.
std::optional<std::string> control_command(const std::string& line);

struct CommandLine {
  std::string name;
  nlohmann::json args;
};
// The command and arguments of a {"cmd":...} line; otherwise "unknown control
// line", or the nesting text for a line nested past the bound of every JSON
// text we read.
Result<CommandLine> command_line(const std::string& line);

// Reads lines until the stream ends; blank lines are passed over.
void read_control_lines(std::istream& in, Dispatcher& dispatcher, StderrShell& shell, const std::string& window);

}  // namespace corvane::cli
