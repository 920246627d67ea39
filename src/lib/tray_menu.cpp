/*
 * Carries out tray menu choices and icon clicks; showing shares the click's path, and an unknown
 * id or absent main window does nothing.
 */
#include "lib/tray_menu.h"

#include "lib/window_commands.h"

namespace corvane {

void handle_tray_menu(App& app, std::string_view id) {
  if (id == kTrayQuit) {
    exit_app(app);
  } else if (id == kTrayShow) {
    handle_tray_click(app);
  }
}

void handle_tray_click(App& app) {
  Shell& shell = app.shell();
  if (!shell.window_exists(kMainWindow)) return;
  shell.show_window(kMainWindow);
  shell.focus_window(kMainWindow);
}

}  // namespace corvane
