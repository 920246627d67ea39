#pragma once
// A run's source that outlives its connection. When a step of the source
// drops (end of stream, reset, time-out, BYE), the source is signed in to
// again after a pause, the folder in hand is examined again, and the step
// goes on: a search or a screening fetch is asked again, and a fetch of
// messages goes on with the UIDs it has not handed on yet, so each message
// is handed on once. A folder examined again under another UIDVALIDITY
// goes on as asked; its UIDs name other messages now, which the walk, by
// uid_validity(), tells before it hands any on.
// The run gives up after the policy's tries in a row that moved it no
// further (a message handed on, a search or screening answered); a refusal
// (NO, BAD, a refused sign-in) is no drop and ends the run at once.
#include <memory>

#include "imap_service/runs/message_source.h"
#include "imap_service/runs/reconnect_policy.h"
#include "imap_service/runs/run_control.h"

namespace corvane::runs {

struct SourceReconnection {
  // Signs in to the source again after a drop.
  SourceOpener reopen;
  ReconnectPolicy policy;
};

// `first` is the source as first opened; the run control's stop ends a
// pause between tries (the step then fails with the drop's text).
std::unique_ptr<MessageSource> make_reconnecting_source(std::unique_ptr<MessageSource> first,
                                                        SourceReconnection reconnection,
                                                        const MigrationManager& run_control);

}  // namespace corvane::runs
