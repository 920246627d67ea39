#pragma once
// The table of the pages' commands: for each name, how it runs, how its
// arguments are read from a call and the body that answers it.
//
// Commands register where they live. Each subsystem declares its commands in
// one file of its own, `<subsystem>_commands.cpp`, with an entry point
// `register_<subsystem>_commands(CommandTable&)` that adds one row per
// command: name, run mode, argument reader, body. The argument structs and
// readers stay in that file (or beside the bodies); application_commands.cpp
// only calls the entry points, in the order of the table, so adding a
// command to an existing subsystem touches no file outside it.
#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app_context/app.h"
#include "app_context/argument_reader.h"
#include "app_context/command_args.h"
#include "app_context/command_call.h"
#include "platform/result.h"

namespace corvane {

// Inline commands are read and run on the calling thread before dispatch
// returns; task commands on the application's runtime.
enum class RunMode { Inline, Task };

// Reads the arguments of one call in the command's order; the first that
// fails is the rejection.
template <typename Args>
using ArgumentRead = Result<Args> (*)(const ArgumentReader&, const CommandCall&);

class CommandTable {
 public:
  using Runner = std::function<Result<std::string>(App&, const CommandCall&)>;
  struct Entry {
    std::string name;
    RunMode mode;
    Runner run;
    Runner read_only;  // the row without its body
    std::any read;  // the ArgumentRead<Args> of the row, for replace_body
  };

  // Adds a row. A body left empty answers "{name} is not available in this
  // build" once the arguments have been read. A name already in the table is
  // a programming error (two subsystems claiming one command) and throws
  // std::logic_error when the table is assembled.
  template <typename Args>
  void add(std::string name, RunMode mode, ArgumentRead<Args> read, CommandBody<Args> body) {
    if (index_.contains(name)) throw std::logic_error("command " + name + " is registered twice");
    index_.emplace(name, entries_.size());
    entries_.push_back(make_entry(std::move(name), mode, read, std::move(body)));
  }

  // Gives a row of the table another body, keeping its name, run mode and
  // reader (tests use it to see what the reader read). Throws
  // std::logic_error for a name not in the table, std::bad_any_cast when
  // Args is not the row's argument type.
  template <typename Args>
  void replace_body(std::string_view name, CommandBody<Args> body) {
    auto it = index_.find(std::string(name));
    if (it == index_.end()) throw std::logic_error("command " + std::string(name) + " is not in the table");
    std::shared_ptr<const Entry>& entry = entries_[it->second];
    auto read = std::any_cast<ArgumentRead<Args>>(entry->read);
    entry = make_entry(entry->name, entry->mode, read, std::move(body));
  }

  // Leaves a row of the table without a body: it reads its arguments, then
  // answers "{name} is not available in this build" (tests that check the
  // reading alone). Throws std::logic_error for a name not in the table.
  void clear_body(std::string_view name) {
    auto it = index_.find(std::string(name));
    if (it == index_.end()) throw std::logic_error("command " + std::string(name) + " is not in the table");
    auto entry = std::make_shared<Entry>(*entries_[it->second]);
    entry->run = entry->read_only;
    entries_[it->second] = std::move(entry);
  }

  // The row of a name, matched byte for byte; null for any other name.
  std::shared_ptr<const Entry> find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : entries_[it->second];
  }

  // The names in the order they were added.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e->name);
    return out;
  }

 private:
  template <typename Args>
  static std::shared_ptr<const Entry> make_entry(std::string name, RunMode mode, ArgumentRead<Args> read,
                                                 CommandBody<Args> body);

  std::vector<std::shared_ptr<const Entry>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

template <typename Args>
std::shared_ptr<const CommandTable::Entry> CommandTable::make_entry(std::string name, RunMode mode,
                                                                    ArgumentRead<Args> read, CommandBody<Args> body) {
  auto runner = [name, read](CommandBody<Args> body) -> Runner {
    return [name, read, body = std::move(body)](App& app, const CommandCall& call) -> Result<std::string> {
      ArgumentReader in(app, call.name, call.args);
      Result<Args> args = read(in, call);
      if (!args) return args.failure();
      if (!body) return make_error(name + " is not available in this build");
      return body(app, *args);
    };
  };
  Runner run = runner(std::move(body));
  Runner read_only = runner(nullptr);
  return std::make_shared<const Entry>(Entry{std::move(name), mode, std::move(run), std::move(read_only), read});
}

}  // namespace corvane
