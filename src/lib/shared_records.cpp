#include "lib/shared_records.h"

#include "imap_service/migration/migration_commands.h"
#include "imap_service/runs/progress.h"

namespace corvane {

void manage_run_records(App& app) {
  migration::manage_run_records(app.state());
  // A run's reconnects reach the pages as they happen, so a run that waits for
  // a side to come back is not mistaken for one that hangs.
  if (auto control = app.state().find<MigrationManager>()) {
    control->set_reconnect_listener(
        [&shell = app.shell()](const ReconnectNotice& notice) { emit_run_reconnect(shell, notice); });
  }
}

}  // namespace corvane
