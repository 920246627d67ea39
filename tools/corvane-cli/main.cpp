// corvane-cli: drives the real command dispatcher from a terminal, for tests
// and benchmarks.
//
//   corvane-cli [--data-dir DIR] [--window LABEL] [--settings FILE] call <command> ['<json args>']
//   corvane-cli [--data-dir DIR] [--window LABEL] [--settings FILE] serve
//
// --settings FILE: a JSON object of Settings fields (REST and token roots,
// allowed Zoho regions, extra CA file, ...) that replace the built-in ones.
// Prints the reply as JSON on standard output and exits 0, or prints the
// rejection text and exits 1 (2 for a usage error). Events and shell
// operations go to standard error, one JSON line each. While the call runs,
// the lines "pause", "resume", "stop" and "progress" on standard input send
// pause_migration, resume_migration, stop_migration and get_current_progress;
// their answers go to standard error as {"control":...} lines; a line
// {"cmd":"<command>","args":{...}} sends any command. serve stays up with the
// start-up task's scheduled jobs (serve.h).
#include <unistd.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/application_commands.h"
#include "lib/dispatcher.h"
#include "lib/shared_records.h"
#include "platform/json/nesting.h"
#include "platform/log/log.h"
#include "platform/runtime/large_allocations.h"
#include "platform/runtime/process_signals.h"
#include "control_lines.h"
#include "settings_file.h"
#include "serve.h"
#include "stderr_shell.h"

namespace corvane::cli {
namespace {

constexpr const char* kUsage =
    "usage: corvane-cli [--data-dir DIR] [--window LABEL] [--settings FILE] call <command> ['<json args>']\n"
    "       corvane-cli [--data-dir DIR] [--window LABEL] [--settings FILE] serve\n";

struct Options {
  std::optional<std::filesystem::path> data_dir;
  std::string window = std::string(kMainWindow);
  std::optional<std::filesystem::path> settings_file;
  std::string command;
  std::string args_json = "{}";
  bool serve = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      o.data_dir = std::filesystem::absolute(argv[++i]);
    } else if (a == "--window" && i + 1 < argc) {
      o.window = argv[++i];
    } else if (a == "--settings" && i + 1 < argc) {
      o.settings_file = argv[++i];
    } else {
      break;
    }
  }
  if (i + 1 == argc && std::string(argv[i]) == "serve") {
    o.serve = true;
    return o;
  }
  if (i >= argc || std::string(argv[i]) != "call" || i + 1 >= argc) return std::nullopt;
  o.command = argv[i + 1];
  if (i + 2 < argc) o.args_json = argv[i + 2];
  if (i + 3 < argc) return std::nullopt;
  return o;
}

[[noreturn]] void finish(const std::string& out, int code) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks still running (and the blocked reader of standard input) end with
  // the process, as they do when the application exits.
  _exit(code);
}

int run(int argc, char** argv) {
  runtime::ignore_broken_pipes();
  runtime::return_large_blocks_at_once();
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Settings settings;
  if (options->settings_file) {
    auto read = read_settings_file(*options->settings_file);
    if (!read) {
      std::fprintf(stderr, "corvane-cli: %s\n", read.error().c_str());
      return 2;
    }
    settings = std::move(read.value());
  }
  if (options->serve) {
    log::set_console(log::Console::Stderr);
    return serve(std::move(settings), options->data_dir, options->window);
  }
  auto parsed_args = json::parse_document(options->args_json);
  if (!parsed_args) {
    const char* what = parsed_args.too_deep() ? "the arguments" : "the arguments are not JSON";
    std::fprintf(stderr, "corvane-cli: %s: %s\n", what, parsed_args.error().c_str());
    return 2;
  }
  nlohmann::json args = std::move(*parsed_args);

  log::set_console(log::Console::Stderr);
  StderrShell shell;
  App app(shell, std::move(settings), options->data_dir);
  manage_run_records(app);
  Dispatcher dispatcher(app, application_command_table());

  std::promise<CommandReply> answered;
  auto reply = answered.get_future();
  dispatcher.handle_call({options->command, std::move(args), options->window,
                          [&answered](CommandReply r) { answered.set_value(std::move(r)); }});

  std::thread([&] { read_control_lines(std::cin, dispatcher, shell, options->window); }).detach();

  CommandReply r = reply.get();
  finish(r.text, r.ok ? 0 : 1);
}

}  // namespace
}  // namespace corvane::cli

int main(int argc, char** argv) { return corvane::cli::run(argc, argv); }
