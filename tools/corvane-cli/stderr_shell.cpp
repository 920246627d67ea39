/*
 * Turns events and shell operations into one JSON object per line, sent to standard error or to
 * the given sink. The shell operations build a small ordered object and pass it through text_of,
 * while emit splices a ready-made payload into a line it builds by hand. Both paths end in
 * write_line, whose mutex keeps lines from different threads whole.
 */
#include "stderr_shell.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/json/writer.h"

namespace corvane::cli {
namespace {

using Line = nlohmann::ordered_json;

std::string text_of(const Line& line) {
  // Indent -1 keeps the object on one line, and the replace handler puts U+FFFD for invalid UTF-8,
  // where the default handler would throw.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void StderrShell::write_line(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (sink_) {
    // The sink runs with mutex_ held, so it must not call back into this shell's writing methods.
    sink_(line);
    return;
  }
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void StderrShell::emit(std::string_view event, std::string_view payload_json) {
  // The payload is written as it came, so its keys keep their order.
  const std::string_view payload = payload_json.empty() ? std::string_view("null") : payload_json;
  std::string line;
  line.reserve(event.size() + payload.size() + 32);
  line += R"({"event":)";
  json::append_quoted(line, event);
  line += R"(,"payload":)";
  // Nothing here checks or escapes the payload, so it must already be valid JSON without line
  // breaks.
  line += payload;
  line += "}";
  write_line(line);
}

void StderrShell::window_op(std::string_view op, std::string_view label) {
  write_line(text_of(Line{{"shell", op}, {"window", label}}));
}

bool StderrShell::window_exists(std::string_view label) {
  return label == kMainWindow || label == kSplashWindow || label == kWelcomeWindow;
}

void StderrShell::show_window(std::string_view label) { window_op("show_window", label); }
void StderrShell::hide_window(std::string_view label) { window_op("hide_window", label); }
void StderrShell::focus_window(std::string_view label) { window_op("focus_window", label); }
void StderrShell::minimize_window(std::string_view label) { window_op("minimize_window", label); }
void StderrShell::close_window(std::string_view label) { window_op("close_window", label); }

std::string StderrShell::open_url(std::string_view url) {
  write_line(text_of(Line{{"shell", "open_url"}, {"url", url}}));
  return {};
}

std::string StderrShell::open_folder(const std::filesystem::path& folder) {
  write_line(text_of(Line{{"shell", "open_folder"}, {"path", folder.string()}}));
  return {};
}

void StderrShell::notify(std::string_view title, std::string_view body) {
  write_line(text_of(Line{{"shell", "notify"}, {"title", title}, {"body", body}}));
}

void StderrShell::request_exit(int code) {
  // Only the request is written; the process is still running when this returns.
  write_line(text_of(Line{{"shell", "request_exit"}, {"code", code}}));
}

}  // namespace corvane::cli
