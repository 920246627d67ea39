#pragma once
// The converter's standard input, shared by the export run (init and done
// lines) and the progress step (convert lines): one line at a time under one
// lock. The first write that fails is kept: every later line fails at once
// with the same text, so nothing is skipped in silence.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "imap_service/export/message_state.h"
#include "platform/result.h"

namespace corvane::exporting {

class ConverterInput {
 public:
  // Writes bytes to the converter, waiting until it took all of them.
  using WriteFn = std::function<Status(std::string_view bytes)>;
  // Closes the converter's input.
  using CloseFn = std::function<void()>;

  ConverterInput(WriteFn write, CloseFn close) : write_(std::move(write)), close_(std::move(close)) {}
  ~ConverterInput() { close(); }

  // One whole line (with its line feed).
  Status write_line(std::string_view line);
  // The convert line of one item, written in pieces under the lock.
  Status write_item(std::string_view item, std::string_view folder, const MessageState& state);
  // The first write failure's text, if any.
  std::optional<std::string> failure() const;
  void close();

 private:
  Status write_locked(std::string_view bytes);

  mutable std::mutex mutex_;
  WriteFn write_;
  CloseFn close_;
  std::optional<std::string> failure_;
  bool closed_ = false;
};

}  // namespace corvane::exporting
