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
// other parts named by a Content-Disposition filename, image/ and
// application/ parts (named by the Content-Type "name", else
// "unnamed_attachment"), and attached messages (named as
// attached_message_name says) are listed as attachments. An attached
// message is not entered.
void collect_mail_parts(const mime::MimePart& part, std::optional<std::string>& html,
                        std::optional<std::string>& text, std::vector<records::AttachmentInfo>& attachments);

// The name an attached message (message/rfc822) without a Content-Disposition
// filename is listed and found by: its Content-Type "name", else its subject
// as a file name, with ".eml" (see file_name_of_subject). None for every
// other part.
std::optional<std::string> attached_message_name(const mime::MimePart& part);

// A subject as a file name: characters that no file name may hold (path
// separators, control characters, and those Windows refuses: : * ? " < > |)
// become "_", white space runs one space, blanks and dots at either end go,
// and the name stops at 200 bytes on a character boundary; nothing left
// reads "No Subject". Then ".eml".
std::string file_name_of_subject(const std::string& subject);

// Parses raw message bytes, taking them over (the message is held once), and
// walks them.
Result<records::EmailDetails> details_of_message(std::string raw);

// SELECT folder, UID FETCH uid RFC822 on a signed-in session; the message
// bytes of the first record that carries them, the records after it read and
// let go as they come (a UID set naming a whole folder holds one message).
// "Message not found" when the answer has no record, "No body found" when
// no record carries the message. The uid must be a UID set of digits, ":"
// and ","; an empty one sends nothing and reads "Message not found".
Result<std::string> fetch_whole_message(imap::ImapSession& session, const std::string& folder,
                                        const std::string& uid);

Result<records::EmailDetails> fetch_email_details(const AccountConfig& account, const Settings& settings,
                                                  const BrowseRoads& roads, const std::string& folder,
                                                  const std::string& uid);

}  // namespace corvane::session
