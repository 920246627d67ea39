/*
 * Carries out the pages' window and exit commands as short sequences of shell calls and enters
 * them in the command table. Each row pairs an argument reader with a handler, which acts through
 * the shell and answers JSON null. Of the handlers, only the log folder's can answer with an
 * error.
 */
#include "lib/window_commands.h"

namespace corvane {
namespace {

Result<std::string> null_reply() { return std::string(kJsonNull); }

// Command is a template argument, so one body adapts every function of this shape. They return
// void, hence the null reply whatever the shell did.
template <void (*Command)(App&, std::string_view)>
Result<std::string> window_command(App& app, const WindowArgs& a) {
  Command(app, a.window);
  return null_reply();
}

}  // namespace

void exit_app(App& app) {
  (void)app.shell().open_url(app.settings().product_url);
  // Comes second, so the browser is asked for while the program still runs.
  app.shell().request_exit(0);
}

void start_app(App& app, std::string_view window) {
  Shell& shell = app.shell();
  if (shell.window_exists(kMainWindow)) {
    shell.show_window(kMainWindow);
    shell.focus_window(kMainWindow);
  }
  // A call from any other window, `main` included, leaves its caller open.
  if (window == kWelcomeWindow) shell.close_window(window);
}

void close_splashscreen(App& app, std::string_view window) {
  Shell& shell = app.shell();
  if (shell.window_exists(kMainWindow)) shell.show_window(kMainWindow);
  shell.close_window(window);
}

void minimize_to_tray(App& app, std::string_view window) {
  // Without a tray icon a hidden window could never come back: the window
  // goes to the task bar instead.
  if (app.tray_shown()) {
    app.shell().hide_window(window);
  } else {
    app.shell().minimize_window(window);
  }
}

void minimize_window(App& app, std::string_view window) { app.shell().minimize_window(window); }

void close_window(App& app, std::string_view window) { app.shell().close_window(window); }

Status open_log_folder(App& app) {
  auto folder = app.log_folder();
  if (!folder) return {};
  std::string error = app.shell().open_folder(*folder);
  // The shell tells failure by a non-empty text.
  if (!error.empty()) return make_error(std::move(error));
  return {};
}

void register_window_commands(CommandTable& table) {
  using enum RunMode;
  table.add<NoArgs>("exit_app", Inline, read_no_arguments, [](App& app, const NoArgs&) {
    exit_app(app);
    return null_reply();
  });
  table.add<WindowArgs>("start_app", Inline, read_calling_window, window_command<start_app>);
  table.add<WindowArgs>("close_splashscreen", Inline, read_calling_window, window_command<close_splashscreen>);
  table.add<WindowArgs>("minimize_to_tray", Inline, read_calling_window, window_command<minimize_to_tray>);
  table.add<WindowArgs>("minimize_window", Inline, read_calling_window, window_command<minimize_window>);
  table.add<WindowArgs>("close_window", Inline, read_calling_window, window_command<close_window>);
  table.add<NoArgs>("open_log_folder", Inline, read_no_arguments, [](App& app, const NoArgs&) -> Result<std::string> {
    Status opened = open_log_folder(app);
    // Status and this handler's result are different types, so the failure is handed over on its
    // own.
    if (!opened) return opened.failure();
    return null_reply();
  });
}

}  // namespace corvane
