#pragma once
// A stand-in of the window shell for tests: it keeps the three windows'
// visibility as the real shell would (a close request hides), and records
// every window operation, emitted event, opened address or folder,
// notification and exit request. Safe from any thread.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/shell_interface.h"

namespace corvane::testing {

struct RecordedEvent {
  std::string name;
  std::string payload_json;  // as emitted
  nlohmann::ordered_json payload() const { return nlohmann::ordered_json::parse(payload_json); }
};

class RecordingShell : public Shell {
 public:
  // The windows that exist; visible ones are given separately.
  explicit RecordingShell(std::set<std::string> windows = {"main", "splash", "welcome"},
                          std::set<std::string> visible = {"splash"});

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

  // What open_url / open_folder answer from now on (empty: success).
  void set_open_url_error(std::string error);
  void set_open_folder_error(std::string error);

  // Window operations in order, as "show main", "focus main", "hide welcome",
  // "minimize main", "close splash" (exists lookups are not recorded).
  std::vector<std::string> window_ops() const;
  std::set<std::string> visible_windows() const;
  std::optional<std::string> focused_window() const;
  std::vector<RecordedEvent> events() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::filesystem::path> opened_folders() const;
  std::vector<std::pair<std::string, std::string>> notifications() const;
  std::optional<int> exit_code() const;
  // Everything in call order, e.g. "open_url https://…", "exit 0", "event migration-progress".
  std::vector<std::string> calls() const;

  // Waits until at least `count` events named `name` were emitted.
  bool wait_for_events(std::string_view name, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::set<std::string> windows_;
  std::set<std::string> visible_;
  std::optional<std::string> focused_;
  std::vector<std::string> window_ops_;
  std::vector<std::string> calls_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> urls_;
  std::vector<std::filesystem::path> folders_;
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::optional<int> exit_code_;
  std::string open_url_error_;
  std::string open_folder_error_;
};

}  // namespace corvane::testing
