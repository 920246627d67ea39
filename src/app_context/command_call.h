#pragma once
// One call of a page as the shell hands it to the dispatcher, and its answer.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

// The answer of a call: on success `text` is the reply as compact JSON text
// ("null" for a command without a value); on failure it is the rejection text.
struct CommandReply {
  bool ok = false;
  std::string text;

  static CommandReply success(std::string json) { return {true, std::move(json)}; }
  static CommandReply rejection(std::string error) { return {false, std::move(error)}; }
};

// Answers the call exactly once; may be called from any thread.
using Responder = std::function<void(CommandReply)>;

struct CommandCall {
  std::string name;
  // The argument object as the page sent it (the pages always send an
  // object, possibly empty).
  nlohmann::json args = nlohmann::json::object();
  // Label of the calling window (main, splash or welcome).
  std::string window;
  Responder respond;
};

// The shell's rejection of a name that no command answers to.
inline std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace corvane
