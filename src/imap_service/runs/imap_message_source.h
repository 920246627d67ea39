#pragma once
// The source of a run over the IMAP session: folders opened read-only,
// bodies read with BODY.PEEK so the source is never changed, only the FETCH
// records of the UIDs asked for taken from an answer, and messages read
// ahead on a stream of their own where the run leaves the commands to it.
#include <memory>

#include "imap_service/runs/message_source.h"
#include "platform/imap/session.h"

namespace corvane::runs {

std::unique_ptr<MessageSource> make_imap_message_source(std::unique_ptr<imap::ImapSession> session);

}  // namespace corvane::runs
