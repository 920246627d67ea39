#include "lib/dispatcher.h"

#include <exception>

#include "app_context/argument_reader.h"
#include "platform/json/nesting.h"
#include "platform/log/log.h"

namespace corvane {
namespace {

CommandReply to_reply(const Result<std::string>& r) {
  return r ? CommandReply::success(*r) : CommandReply::rejection(r.error());
}

// A page, a terminal or a second start may send arguments of any depth, and
// the commands copy and write what they are given on threads of limited
// stack: an argument that nests past the bound of every JSON text we read
// (the argument object counting as the first level) is refused before the
// call goes anywhere.
std::optional<Error> too_deep_argument(App& app, const CommandCall& call) {
  if (!call.args.is_object()) return std::nullopt;
  for (const auto& [key, value] : call.args.items()) {
    if (json::nests_deeper_than(value, json::kMaxNesting - 1)) {
      return ArgumentReader(app, call.name, call.args).invalid(key, json::nesting_too_deep_text());
    }
  }
  return std::nullopt;
}

}  // namespace

Dispatcher::Dispatcher(App& app, CommandTable table) : app_(app), table_(std::move(table)) {}

std::optional<RunMode> Dispatcher::run_mode(std::string_view name) const {
  auto entry = table_.find(name);
  if (!entry) return std::nullopt;
  return entry->mode;
}

bool Dispatcher::dispatch_command(CommandCall call) {
  // The task keeps its own reference to the entry and the application, so it
  // does not depend on the dispatcher outliving it.
  std::shared_ptr<const CommandTable::Entry> entry = table_.find(call.name);
  if (!entry) return false;
  if (auto refused = too_deep_argument(app_, call)) {
    if (call.respond) call.respond(CommandReply::rejection(refused->text));
    return true;
  }
  auto run = [&app = app_, entry](const CommandCall& c) {
    Result<std::string> result = make_error("");
    try {
      result = entry->run(app, c);
    } catch (const std::exception& e) {
      log::error("command {} ended with an exception: {}", c.name, e.what());
      result = make_error("command " + c.name + " failed: " + e.what());
    }
    if (c.respond) c.respond(to_reply(result));
  };
  if (entry->mode == RunMode::Inline) {
    run(call);
  } else {
    app_.tasks().spawn([run, call = std::move(call)] { run(call); });
  }
  return true;
}

void Dispatcher::handle_call(CommandCall call) {
  Responder respond = call.respond;
  std::string name = call.name;
  if (!dispatch_command(std::move(call)) && respond) respond(CommandReply::rejection(command_not_found_text(name)));
}

}  // namespace corvane
