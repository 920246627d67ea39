#include "lib/startup_task.h"

#include "platform/log/log.h"

namespace corvane {
namespace {

void show_main_and_close_start_windows(Shell& shell) {
  shell.show_window(kMainWindow);
  shell.close_window(kSplashWindow);
  shell.close_window(kWelcomeWindow);
}

}  // namespace

void startup_task(App& app, bool is_autostart, const StartupSteps& steps) {
  if (steps.init_scheduled_jobs) {
    // A scheduler that cannot start leaves the scheduled-job commands
    // rejected for the whole process; that must be visible in the log.
    if (auto status = steps.init_scheduled_jobs(app); !status.ok())
      log::error("Scheduled jobs are not available: {}", status.error());
  }

  bool tray_shown = false;
  if (steps.build_tray) {
    auto status = steps.build_tray();
    tray_shown = status.ok();
    if (!tray_shown) log::error("Tray icon not available: {}", status.error());
  }
  app.set_tray_shown(tray_shown);

  Shell& shell = app.shell();
  if (is_autostart) {
    if (tray_shown) {
      shell.close_window(kSplashWindow);
      shell.close_window(kWelcomeWindow);
    } else {
      // Without a tray icon a start into the tray would leave the program
      // unreachable: show the main window instead.
      log::warn("Started at sign-in without a tray icon: showing the main window");
      show_main_and_close_start_windows(shell);
    }
    return;
  }
  steps.after(kSplashTime, [&shell] { show_main_and_close_start_windows(shell); });
}

}  // namespace corvane
