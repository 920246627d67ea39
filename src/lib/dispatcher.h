#pragma once
// Routes each named command of the pages to its body. The name is matched
// byte for byte against the command table; the arguments are read by key in
// the command's order, and the first that fails rejects the call. Inline
// commands run on the calling thread before dispatch returns; every other
// command is spawned as a task on the application's runtime, which reads the
// arguments and runs the body there.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/app.h"
#include "lib/command_call.h"
#include "lib/command_handlers.h"

namespace corvane {

class ArgumentReader;

enum class RunMode { Inline, Task };

class Dispatcher {
 public:
  Dispatcher(App& app, CommandHandlers handlers);

  // Runs the call when its name is in the table and returns true; the call
  // is then answered exactly once through its responder. Returns false,
  // without answering, for any other name. Callable from any thread.
  bool dispatch_command(CommandCall call);

  // dispatch_command, and for a name that no command answers to the shell's
  // rejection "Command {name} not found".
  void handle_call(CommandCall call);

  // The names of the table, and how each runs; none for an unknown name.
  std::optional<RunMode> run_mode(std::string_view name) const;

 private:
  using Runner = std::function<Result<std::string>(App&, const CommandCall&)>;
  struct Entry {
    RunMode mode;
    Runner run;
  };

  template <typename Args>
  void add(const std::string& name, RunMode mode,
           Result<Args> (*read)(const ArgumentReader&, const CommandCall&), CommandBody<Args> body);

  App& app_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> table_;
};

}  // namespace corvane
