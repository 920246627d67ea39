#pragma once
// fetch_email_details: one message's bodies and attachment list.
#include <optional>
#include <string>
#include <vector>

#include "imap_service/session/account_config.h"
#include "imap_service/session/browse_roads.h"
#include "platform/imap/session.h"
#include "platform/mime/mime_message.h"
#include "records/result_records.h"

namespace corvane::session {

// Walks a part and its whole subtree, depth first in document order: the
// first text/plain fills the text slot, the first text/html the HTML slot;
// other parts named by a Content-Disposition filename, and image/ and
// application/ parts (named by the Content-Type "name", else
// "unnamed_attachment"), are listed as attachments.
void collect_mail_parts(const mime::MimePart& part, std::optional<std::string>& html,
                        std::optional<std::string>& text, std::vector<records::AttachmentInfo>& attachments);

// Parses raw message bytes and walks them.
Result<records::EmailDetails> details_of_message(std::string_view raw);

// Of a FETCH answer, the first record that carries the whole message:
// "Message not found" when the answer has no record, "No body found" when
// no record carries the message.
Result<const imap::FetchRecord*> record_with_message(const std::vector<imap::FetchRecord>& records);

// SELECT folder, UID FETCH uid RFC822 on a signed-in session; the message
// bytes. The uid must be a UID set of digits, ":" and ","; an empty one sends
// nothing and reads "Message not found".
Result<std::string> fetch_whole_message(imap::ImapSession& session, const std::string& folder,
                                        const std::string& uid);

Result<records::EmailDetails> fetch_email_details(const AccountConfig& account, const Settings& settings,
                                                  const BrowseRoads& roads, const std::string& folder,
                                                  const std::string& uid);

}  // namespace corvane::session
