/*
 * Supplies the command bodies for the window, the application, run control and progress. Each body
 * calls the function or shared record that does the work and answers "null", except the progress
 * query, which answers with JSON. The application's full set starts from this one and adds the
 * other subsystems' bodies.
 */
#include "lib/command_handlers.h"

#include "imap_service/migration/progress.h"
#include "imap_service/migration/run_control.h"
#include "lib/window_commands.h"

namespace corvane {
namespace {

Result<std::string> null_reply() { return std::string(kJsonNull); }

// Taking the command as a template argument gives each window command its own plain function with
// the signature CommandBody expects.
template <void (*Command)(App&, std::string_view)>
Result<std::string> window_command(App& app, const WindowArgs& a) {
  Command(app, a.window);
  return null_reply();
}

}  // namespace

CommandHandlers built_in_command_handlers() {
  CommandHandlers h;
  h.exit_app = [](App& app, const NoArgs&) {
    exit_app(app);
    return null_reply();
  };
  h.start_app = window_command<start_app>;
  h.close_splashscreen = window_command<close_splashscreen>;
  h.minimize_to_tray = window_command<minimize_to_tray>;
  h.minimize_window = window_command<minimize_window>;
  h.close_window = window_command<close_window>;
  // The return type is spelled out because the two returns have different types, an error and a
  // Result, from which a lambda cannot deduce one.
  h.open_log_folder = [](App& app, const NoArgs&) -> Result<std::string> {
    Status opened = open_log_folder(app);
    if (!opened) return make_error(opened.error());
    return null_reply();
  };
  h.pause_migration = [](App&, const RunControlArgs& a) {
    a.state->pause();
    return null_reply();
  };
  h.resume_migration = [](App&, const RunControlArgs& a) {
    a.state->resume();
    return null_reply();
  };
  h.get_current_progress = [](App&, const ProgressArgs& a) -> Result<std::string> {
    // The JSON is written from this copy, not from the shared record itself.
    MigrationProgress copy = a.state->snapshot();
    return records::to_compact_json(copy);
  };
  h.stop_migration = [](App&, const RunControlArgs& a) {
    a.state->stop();
    return null_reply();
  };
  return h;
}

}  // namespace corvane
