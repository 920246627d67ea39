#pragma once
// The application handle that commands and tasks receive: the window shell,
// the settings, the shared records and the asynchronous runtime.
#include <atomic>
#include <filesystem>
#include <optional>

#include "app_context/settings.h"
#include "platform/shell/shell_interface.h"
#include "app_context/state_registry.h"
#include "platform/runtime/task_pool.h"

namespace corvane {

class App {
 public:
  // data_folder, when given, replaces the user's application data folder
  // (corvane-cli and tests use a folder of their own).
  App(Shell& shell, Settings settings, std::optional<std::filesystem::path> data_folder = std::nullopt);

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Shell& shell() const { return shell_; }
  const Settings& settings() const { return settings_; }
  StateRegistry& state() { return state_; }
  runtime::TaskPool& tasks() { return tasks_; }

  // The application data folder (schedules.json, migration_history.json),
  // or none when it cannot be resolved. Not created here.
  std::optional<std::filesystem::path> data_folder() const;
  // The data folder, else the working directory, else an empty path (files
  // then resolve against the working directory).
  std::filesystem::path resolve_data_dir() const;
  // The application log folder: the data folder's logs/.
  std::optional<std::filesystem::path> log_folder() const;

  // Whether a tray icon is shown (set by the start-up task once the icon is
  // built and a tray host answers). Without one a hidden window could not
  // be brought back.
  bool tray_shown() const { return tray_shown_.load(); }
  void set_tray_shown(bool shown) { tray_shown_.store(shown); }

 private:
  Shell& shell_;
  const Settings settings_;
  const std::optional<std::filesystem::path> data_folder_override_;
  StateRegistry state_;
  std::atomic<bool> tray_shown_{false};
  // Last member: destroyed first, so tasks finish while the rest still lives.
  runtime::TaskPool tasks_;
};

}  // namespace corvane
