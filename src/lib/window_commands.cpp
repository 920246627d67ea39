#include "lib/window_commands.h"

namespace corvane {

void exit_app(App& app) {
  (void)app.shell().open_url(app.settings().product_url);
  app.shell().request_exit(0);
}

void start_app(App& app, std::string_view window) {
  Shell& shell = app.shell();
  if (shell.window_exists(kMainWindow)) {
    shell.show_window(kMainWindow);
    shell.focus_window(kMainWindow);
  }
  if (window == kWelcomeWindow) shell.close_window(window);
}

void close_splashscreen(App& app, std::string_view window) {
  Shell& shell = app.shell();
  if (shell.window_exists(kMainWindow)) shell.show_window(kMainWindow);
  shell.close_window(window);
}

void minimize_to_tray(App& app, std::string_view window) { app.shell().hide_window(window); }

void minimize_window(App& app, std::string_view window) { app.shell().minimize_window(window); }

void close_window(App& app, std::string_view window) { app.shell().close_window(window); }

Status open_log_folder(App& app) {
  auto folder = app.log_folder();
  if (!folder) return {};
  std::string error = app.shell().open_folder(*folder);
  if (!error.empty()) return make_error(std::move(error));
  return {};
}

}  // namespace corvane
