#pragma once
// The in-memory mailbox behind the migration's target interface: APPENDs
// and CREATEs land in its folders and are logged with the other sessions'
// operations, so tests can check what a run sent.
#include <string>

#include "imap_service/migration/target_store.h"
#include "imap_service/runs/reconnect_policy.h"
#include "support/memory_mailbox.h"

namespace corvane::migration::testing {

using corvane::testing::memory_source;
using corvane::testing::MemoryMailbox;
using corvane::testing::simple_message;
using corvane::testing::StoredMessage;

TargetOpener memory_target(MemoryMailbox& box, std::string role = "target");

// Tries to open a side again with pauses short enough for a test.
inline runs::ReconnectPolicy quick_reconnects() {
  runs::ReconnectPolicy policy;
  policy.first_pause = std::chrono::milliseconds(1);
  return policy;
}

}  // namespace corvane::migration::testing
