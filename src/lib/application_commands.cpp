#include "lib/application_commands.h"

#include "imap_service/export/export_commands.h"
#include "imap_service/migration/migration_commands.h"
#include "imap_service/session/session_commands.h"
#include "lib/sealed_text_commands.h"
#include "lib/window_commands.h"
#include "schedule_manager/schedule_commands.h"

namespace corvane {

// The rows go in the order of the command table: window and application
// commands, run control and progress, mail access, runs, exports, scheduled
// jobs. A subsystem adds its commands in its own `<subsystem>_commands.cpp`;
// a new subsystem adds one line here (and links its commands library to
// corvane_application_commands).
CommandTable application_command_table() {
  CommandTable table;
  register_window_commands(table);
  migration::register_run_control_commands(table);
  session::register_session_commands(table);
  migration::register_migration_commands(table);
  exporting::register_export_commands(table);
  register_schedule_commands(table);
  register_sealed_text_commands(table);
  return table;
}

}  // namespace corvane
