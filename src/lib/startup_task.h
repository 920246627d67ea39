#pragma once
// The asynchronous half of start-up: scheduled jobs, the tray icon, then the
// windows (the splash for 3 seconds and then the main window, or straight to
// the tray for a start at sign-in).
#include <chrono>
#include <functional>

#include "app_context/app.h"
#include "platform/result.h"

namespace corvane {

inline constexpr std::chrono::milliseconds kSplashTime{3000};

struct StartupSteps {
  // Puts the stored jobs back on the scheduler and registers the scheduled
  // jobs' record.
  std::function<Status(App&)> init_scheduled_jobs;
  // Builds the tray icon and its menu (on the main thread) and reports
  // whether the desktop shows it.
  std::function<Status()> build_tray;
  // Runs fn once after the delay without blocking a thread.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
};

// Runs the steps in order on the calling (worker) thread; the window requests
// go to the shell, which hands them to the event loop.
void startup_task(App& app, bool is_autostart, const StartupSteps& steps);

}  // namespace corvane
