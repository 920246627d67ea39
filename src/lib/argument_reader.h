#pragma once
// Reads the arguments of one call by key, each as its kind, and builds the
// rejection texts that name the key and the command:
//   "invalid args `{key}` for command `{command}`: {reason}"
// where the reason is "command {command} missing required key {key}" or the
// JSON reader's own text. Shared records come from the state registry:
//   "state not managed for field `{key}` on command `{command}`. You must
//    call `.manage()` before using this command"
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app.h"
#include "app_context/command_args.h"
#include "app_context/command_call.h"
#include "platform/result.h"

// Inside a function returning Result<...>: assigns the value of a read
// result to target, or returns the read's error.
#define CORVANE_CONCAT_INNER(a, b) a##b
#define CORVANE_CONCAT(a, b) CORVANE_CONCAT_INNER(a, b)
#define CORVANE_READ(target, expr)                                                         \
  auto CORVANE_CONCAT(corvane_read_, __LINE__) = (expr);                                   \
  if (!CORVANE_CONCAT(corvane_read_, __LINE__))                                            \
    return CORVANE_CONCAT(corvane_read_, __LINE__).failure();                              \
  target = std::move(*CORVANE_CONCAT(corvane_read_, __LINE__))

namespace corvane {

class ArgumentReader {
 public:
  ArgumentReader(App& app, const std::string& command, const nlohmann::json& args)
      : app_(app), command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  // Absent or null: none.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::uint16_t> port(std::string_view key) const;
  Result<std::uint32_t> count(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;

  // Reads the value under key with a reader of nlohmann::json values (for
  // example the FilterSettings reader); its error becomes the reason.
  template <typename T, typename Reader>
  Result<T> record(std::string_view key, Reader&& read) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) return missing(key);
    Result<T> r = read(*v);
    if (!r) return invalid(key, r.error());
    return r;
  }

  // The shared record of type T from the state registry.
  template <typename T>
  Result<std::shared_ptr<T>> shared(std::string_view key) const {
    if (auto record = app_.state().find<T>()) return record;
    return not_managed(key);
  }

  // The eight keys of the connection block, in order.
  Result<ConnectionBlock> connection_block() const;
  // The nine keys of a run's source or target block ("source" or "target").
  Result<RunAccountBlock> run_account_block(std::string_view prefix) const;

  Error invalid(std::string_view key, std::string_view reason) const;
  Error missing(std::string_view key) const;
  Error not_managed(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  App& app_;
  const std::string& command_;
  const nlohmann::json& args_;
};

// The readers of the commands that take nothing from the page.
inline Result<NoArgs> read_no_arguments(const ArgumentReader&, const CommandCall&) { return NoArgs{}; }
inline Result<WindowArgs> read_calling_window(const ArgumentReader&, const CommandCall& call) {
  return WindowArgs{call.window};
}

}  // namespace corvane
