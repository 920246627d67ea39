#pragma once
// The window shell of corvane-cli: no windows, no browser. Every event and
// every shell operation becomes one JSON line on standard error:
//   {"event":"migration-progress","payload":{...}}
//   {"shell":"show_window","window":"main"}
//   {"shell":"open_folder","path":"/…/logs"}
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/shell/shell_interface.h"

namespace corvane::cli {

class StderrShell : public Shell {
 public:
  using LineSink = std::function<void(const std::string& line)>;
  // Lines go to standard error unless another sink is given (tests).
  explicit StderrShell(LineSink sink = {}) : sink_(std::move(sink)) {}

  void emit(std::string_view event, std::string_view payload_json) override;
  bool window_exists(std::string_view label) override;
  void show_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void minimize_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  std::string open_url(std::string_view url) override;
  std::string open_folder(const std::filesystem::path& folder) override;
  void notify(std::string_view title, std::string_view body) override;
  void request_exit(int code) override;

  // Writes one whole line to standard error.
  void write_line(const std::string& line);

 private:
  void window_op(std::string_view op, std::string_view label);

  std::mutex mutex_;
  LineSink sink_;
};

}  // namespace corvane::cli
