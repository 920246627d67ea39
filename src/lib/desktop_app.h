#pragma once
// The application entry: assembles the logger, the single-instance guard,
// the window shell with its three windows, the command bridge and the tray,
// then runs the event loop until an exit request.
#include <functional>
#include <span>
#include <string>

#include "platform/shell/asset_table.h"
#include "platform/shell/gtk_shell.h"

namespace corvane {

struct DesktopAppOptions {
  // The embedded page table the windows load.
  std::span<const shell::EmbeddedAsset> assets;
  // Reports of the shell (tests watch the windows through it).
  shell::ShellObserver observer;
  // Called on the main thread once the windows exist, with the shell and a
  // way to choose a tray menu item (tests drive the program through it).
  std::function<void(shell::GtkShell&, std::function<void(const std::string&)> choose_tray_item)> on_windows_created;
};

// Runs the program; returns only the exit code of a start that handed over to
// the running instance or could not start. A running program ends the process
// with the code of its exit request.
int run_desktop_app(int argc, char** argv, DesktopAppOptions options);

}  // namespace corvane
