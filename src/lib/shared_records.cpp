#include "lib/shared_records.h"

#include "imap_service/migration/migration_commands.h"

namespace corvane {

void manage_run_records(App& app) { migration::manage_run_records(app.state()); }

}  // namespace corvane
