#include "lib/shared_records.h"

#include "imap_service/migration/progress.h"
#include "imap_service/migration/run_control.h"

namespace corvane {

void manage_run_records(App& app) {
  app.state().manage(std::make_shared<MigrationManager>(RunControl::Running));
  app.state().manage(std::make_shared<ProgressManager>());
}

}  // namespace corvane
