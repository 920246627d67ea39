#include "lib/desktop_app.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <memory>

#include "app_context/app.h"
#include "lib/page_commands.h"
#include "lib/second_start.h"
#include "lib/shared_records.h"
#include "app_context/settings.h"
#include "lib/start_args.h"
#include "lib/startup_task.h"
#include "lib/tray_menu.h"
#include "platform/autostart/autostart.h"
#include "platform/instance/single_instance.h"
#include "platform/log/log.h"
#include "platform/paths/known_folders.h"
#include "platform/paths/private_files.h"
#include "platform/runtime/large_allocations.h"
#include "platform/runtime/process_signals.h"
#include "platform/shell/link_rules.h"
#include "platform/shell/main_thread.h"
#include "platform/shell/shell_bindings.h"
#include "platform/shell/tray.h"
#include "platform/shell/window_config.h"
#include "schedule_manager/schedule_startup.h"

namespace corvane {
namespace {

constexpr std::size_t kLogFileLimit = 40000;

void attach_log_file(App& app) {
  auto folder = app.log_folder();
  if (!folder) {
    log::warn("No log folder: logging to standard output only");
    return;
  }
  std::string file = std::string(shell::kProductName) + ".log";
  if (auto err = log::attach_file(*folder / file, kLogFileLimit); !err.empty()) log::warn("{}", err);
}

// The folder of the tray icon's image: the checked private folder of the
// instance socket, else a new private folder made for this run (mkdtemp
// creates it 0700 and never reuses a name someone else made).
std::filesystem::path runtime_folder(const Result<std::filesystem::path>& socket_path) {
  if (socket_path.ok()) return socket_path->parent_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "com.zentaro.corvane-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Everything the application keeps is for its user alone: folders 0700 and
// files 0600, also those an earlier build left with wider modes.
void keep_files_private(App& app) {
  ::umask(077);
  auto data = app.data_folder();
  if (!data) return;
  if (auto err = paths::make_private_folder(*data); !err.empty()) log::warn("{}", err);
  if (auto err = paths::restrict_tree(*data); !err.empty()) log::warn("{}", err);
  if (auto cache = paths::app_cache_folder())
    if (auto err = paths::restrict_tree(*cache); !err.empty()) log::warn("{}", err);
}

void renew_autostart() {
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto entry = autostart::entry_path();
  if (ec || !entry) {
    log::warn("Start at sign-in not registered: the program or the configuration folder is unknown");
    return;
  }
  if (auto status = autostart::register_entry(*entry, program, {kAutostartFlag}); !status.ok())
    log::warn("Start at sign-in not registered: {}", status.error());
}

std::string current_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

int run_desktop_app(int argc, char** argv, DesktopAppOptions options) {
  runtime::ignore_broken_pipes();
  runtime::return_large_blocks_at_once();
  std::vector<std::string> args(argv, argv + argc);

  shell::GtkShell gtk_shell(options.assets);
  App app(gtk_shell, default_settings());

  // Logger: standard output and the capped log file.
  log::set_level(log::Level::Info);
  keep_files_private(app);
  attach_log_file(app);

  // A deep link given as the only argument; its text is never logged.
  std::optional<std::string> deep_link = shell::deep_link_from_args(args);

  // Single instance: a later start hands its arguments over and ends.
  auto socket_path = instance::default_socket_path();
  std::unique_ptr<instance::InstanceServer> instance_server;
  if (socket_path.ok()) {
    auto claim = instance::claim_instance(*socket_path, {args, current_folder()},
                                          [&app](instance::StartRequest request) {
                                            shell::run_on_main([&app, args = std::move(request.args)] {
                                              on_second_instance(app, args);
                                            });
                                          });
    if (claim.ok() && claim->handed_over) {
      log::info("Another instance is running: the start was handed over to it");
      return 0;
    }
    if (claim.ok()) instance_server = std::move(claim->server);
    else log::error("Single-instance guard not available: {}", claim.error());
  } else {
    log::error("Single-instance guard not available: {}", socket_path.error());
  }

  // The windows' class names the installed desktop entry (StartupWMClass),
  // so a desktop groups them under its icon.
  g_set_prgname(paths::kAppIdentifier.data());
  gdk_set_program_class(paths::kAppIdentifier.data());
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Failed to setup app: cannot open the display\n");
    return 1;
  }

  // Shared records, registered before the event loop runs.
  manage_run_records(app);

  PageCommands commands(app);
  shell::ShellBindings bindings(gtk_shell, deep_link);
  gtk_shell.set_command_handler([&commands](shell::PageCall call) {
    commands.handle(std::move(call.window), std::move(call.name), std::move(call.args), std::move(call.respond));
  });
  gtk_shell.set_shell_handler([&bindings](shell::PageCall call) { bindings.handle(std::move(call)); });
  gtk_shell.set_observer(options.observer);

  if (auto status = gtk_shell.create_windows(); !status.ok()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
    return 1;
  }

  // Setup step.
  renew_autostart();
  bool autostart = is_autostart(args);
  if (deep_link) gtk_shell.emit_after_load(kDeepLinkNewUrlEvent, nlohmann::json::array({*deep_link}).dump());

  std::unique_ptr<shell::Tray> tray;
  auto choose_tray_item = [&app](const std::string& id) { handle_tray_menu(app, id); };
  std::filesystem::path icon_folder = runtime_folder(socket_path);
  StartupSteps steps;
  steps.init_scheduled_jobs = [](App& a) { return start_app_scheduled_jobs(a); };
  steps.build_tray = [&app, &tray, &choose_tray_item, icon_folder]() -> Status {
    if (icon_folder.empty()) return make_error("no private folder for the tray icon");
    Status result;
    shell::run_on_main_and_wait([&] {
      auto built = shell::Tray::create(icon_folder, {choose_tray_item, [&app] { handle_tray_click(app); }});
      if (!built.ok()) {
        result = built.failure();
        return;
      }
      tray = std::move(*built);
      result = shell::tray_host_available();
    });
    return result;
  };
  steps.after = [](std::chrono::milliseconds delay, std::function<void()> fn) {
    shell::run_on_main_after(delay, std::move(fn));
  };
  app.tasks().spawn([&app, autostart, steps] { startup_task(app, autostart, steps); });

  if (options.on_windows_created) options.on_windows_created(gtk_shell, choose_tray_item);

  int code = gtk_shell.run();
  instance_server.reset();
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks still running (a migration, a scheduled run) are not waited for.
  _exit(code);
}

}  // namespace corvane
