#include "serve.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "control_lines.h"
#include "lib/application_commands.h"
#include "lib/dispatcher.h"
#include "lib/shared_records.h"
#include "lib/startup_task.h"
#include "platform/log/log.h"
#include "platform/notify/notify.h"
#include "schedule_manager/schedule_startup.h"
#include "stderr_shell.h"

namespace corvane::cli {
namespace {

// Notifications as lines and on the desktop.
class ServeShell : public StderrShell {
 public:
  void notify(std::string_view title, std::string_view body) override {
    StderrShell::notify(title, body);
    if (auto err = notify::show(title, body); !err.empty()) log::warn("Notification not shown: {}", err);
  }
};

}  // namespace

int serve(Settings settings, const std::optional<std::filesystem::path>& data_dir, const std::string& window) {
  // SIGTERM is taken by a thread of its own; every thread made from here on
  // inherits the blocked mask. A closed standard error must not end us.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  signal(SIGPIPE, SIG_IGN);

  ServeShell shell;
  App app(shell, std::move(settings), data_dir);
  manage_run_records(app);
  Dispatcher dispatcher(app, application_command_table());

  StartupSteps steps;
  steps.init_scheduled_jobs = [](App& a) { return start_app_scheduled_jobs(a); };
  // No tray without a desktop; the program lives on as one started into the
  // tray does.
  steps.build_tray = [] { return Status{}; };
  app.tasks().spawn([&app, steps] { startup_task(app, /*is_autostart=*/true, steps); });

  std::thread([&] {
    read_control_lines(std::cin, dispatcher, shell, window);
    kill(getpid(), SIGTERM);
  }).detach();

  int signal_number = 0;
  sigwait(&term, &signal_number);
  std::fflush(stdout);
  std::fflush(stderr);
  // Runs still under way end with the process, as in the application.
  _exit(0);
}

}  // namespace corvane::cli
