/*
 * Turns lines of text into dispatcher calls and writes one JSON answer line for each call or
 * rejected line. A trimmed line is first matched against the four short words, then tried as a
 * JSON object with a "cmd" string. A line that fits neither is answered at once with an error, and
 * reading goes on.
 */
#include "control_lines.h"

#include <nlohmann/json.hpp>

#include "platform/json/nesting.h"

namespace corvane::cli {
namespace {

std::string json_quoted(const std::string& text) {
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw on them.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string trimmed(const std::string& s) {
  auto start = s.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  auto end = s.find_last_not_of(" \t\r\n");
  return s.substr(start, end - start + 1);
}

}  // namespace

std::optional<std::string> control_command(const std::string& line) {
  if (line == "pause") return "pause_migration";
  if (line == "resume") return "resume_migration";
  if (line == "stop") return "stop_migration";
  if (line == "progress") return "get_current_progress";
  return std::nullopt;
}

Result<CommandLine> command_line(const std::string& line) {
  const Error unknown = make_error("unknown control line");
  // The first character must be the brace itself, so the caller trims the line beforehand.
  if (line.empty() || line.front() != '{') return unknown;
  auto parsed = json::parse_document(line);
  if (!parsed) return parsed.too_deep() ? parsed.failure() : unknown;
  nlohmann::json& j = *parsed;
  if (!j.is_object()) return unknown;
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return unknown;
  auto args = j.find("args");
  if (args != j.end() && !args->is_object()) return unknown;
  // Missing "args" becomes an empty object, so {"cmd":"x"} gives the name x and {}.
  return CommandLine{cmd->get<std::string>(), args == j.end() ? nlohmann::json::object() : std::move(*args)};
}

void read_control_lines(std::istream& in, Dispatcher& dispatcher, StderrShell& shell, const std::string& window) {
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty()) continue;
    CommandLine call;
    // For a JSON line this is replaced by the command name, while a short word such as "pause"
    // stays as typed.
    std::string label = line;  // what the answer line is headed with
    if (auto command = control_command(line)) {
      call = {*command, nlohmann::json::object()};
    } else if (auto any = command_line(line)) {
      call = std::move(*any);
      label = call.name;
    } else {
      shell.write_line(R"({"control":)" + json_quoted(line) + R"(,"ok":false,"error":)" + json_quoted(any.error()) +
                       "}");
      continue;
    }
    const std::string head = R"({"control":)" + json_quoted(label);
    // head is captured by value so that it outlasts this pass of the loop, whereas shell is held
    // by reference and must live until the last reply.
    dispatcher.handle_call({call.name, std::move(call.args), window, [&shell, head](CommandReply r) {
                              if (r.ok) {
                                // A successful reply is inserted unquoted because it is already
                                // JSON; the error text below is plain and needs quoting.
                                shell.write_line(head + R"(,"ok":true,"reply":)" + r.text + "}");
                              } else {
                                shell.write_line(head + R"(,"ok":false,"error":)" + json_quoted(r.text) + "}");
                              }
                            }});
  }
}

}  // namespace corvane::cli
