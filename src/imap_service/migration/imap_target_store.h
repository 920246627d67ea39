#pragma once
// The migration's target over the IMAP session: copies appended with their
// flags and internal date, pipelined, and grouped into MULTIAPPEND commands
// where the server offers them, into a folder kept selected.
#include <memory>

#include "imap_service/migration/target_store.h"
#include "platform/imap/session.h"

namespace corvane::migration {

std::unique_ptr<TargetStore> make_imap_target_store(std::unique_ptr<imap::ImapSession> session);

}  // namespace corvane::migration
