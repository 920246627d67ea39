#pragma once
// A migration's target that outlives its connection. The messages whose
// APPEND was started and not yet answered are kept; when the connection
// drops (end of stream, reset, time-out, BYE), the target is signed in to
// again after a pause, given the time its pace says it takes to carry out
// what it had read of them, asked which of those messages it stored (the
// folder's message count against what was sent, and a search by
// Message-ID), and only the others are sent again, so each message is
// stored once. finish_append answers each APPEND in the order started, as
// before; a message counts as confirmed when its answer (or its group's) was
// OK, or when the target was found to hold it. The run gives up after the
// policy's tries in a row that confirm no message; a refusal (NO, BAD, over
// quota, a refused sign-in) is no drop and is answered as it came.
#include <memory>

#include "imap_service/migration/target_store.h"
#include "imap_service/runs/reconnect_policy.h"
#include "imap_service/runs/run_control.h"

namespace corvane::migration {

struct TargetReconnection {
  // Signs in to the target again after a drop.
  TargetOpener reopen;
  runs::ReconnectPolicy policy;
};

// `first` is the target as first opened; the run control's stop ends a
// pause between tries (the step then fails with the drop's text).
std::unique_ptr<TargetStore> make_reconnecting_target_store(std::unique_ptr<TargetStore> first,
                                                            TargetReconnection reconnection,
                                                            const MigrationManager& run_control);

}  // namespace corvane::migration
