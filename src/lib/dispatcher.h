#pragma once
// Routes each named command of the pages to its row of the command table.
// The name is matched byte for byte; the arguments are read by key in the
// command's order, and the first that fails rejects the call. Inline
// commands run on the calling thread before dispatch returns; every other
// command is spawned as a task on the application's runtime, which reads the
// arguments and runs the body there.
#include <optional>
#include <string_view>

#include "app_context/app.h"
#include "app_context/command_call.h"
#include "app_context/command_table.h"

namespace corvane {

class Dispatcher {
 public:
  Dispatcher(App& app, CommandTable table);

  // Runs the call when its name is in the table and returns true; the call
  // is then answered exactly once through its responder. Returns false,
  // without answering, for any other name. Callable from any thread.
  bool dispatch_command(CommandCall call);

  // dispatch_command, and for a name that no command answers to the shell's
  // rejection "Command {name} not found".
  void handle_call(CommandCall call);

  // How a name of the table runs; none for an unknown name.
  std::optional<RunMode> run_mode(std::string_view name) const;

 private:
  App& app_;
  const CommandTable table_;
};

}  // namespace corvane
