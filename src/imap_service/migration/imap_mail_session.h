#pragma once
// The migration's mail session over the IMAP session: source folders opened
// read-only, bodies fetched with BODY.PEEK[] together with their flags and
// internal date, the FETCH record of the requested UID picked out of the
// answer, and copies appended with their flags and date.
#include <memory>
#include <string>

#include "imap_service/migration/mail_session.h"
#include "platform/imap/session.h"

namespace corvane::migration {

std::unique_ptr<MailSession> make_imap_mail_session(std::unique_ptr<imap::ImapSession> session);

// The FETCH items of the migration.
inline constexpr const char* kScreeningItems = "(RFC822.HEADER BODYSTRUCTURE)";
inline constexpr const char* kMessageItems = "(FLAGS INTERNALDATE BODY.PEEK[])";

}  // namespace corvane::migration
