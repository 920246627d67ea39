#pragma once
// One message as an mboxrd entry: a From_ line with the sender's address and
// the date, the message's state headers when its state is known, the message
// with LF line ends (mbox readers such as mutt show a CR of CR LF as "^M")
// and with every line that begins with ">*From " given one more ">", a line
// feed when the message does not end with one, and an empty line. The
// message is written in pieces as it goes, never copied whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "output_files.h"
#include "protocol.h"

namespace ravelin {

// "From <address> <asctime date>\n": the date the server received the
// message when known, else its Date header, else the time of the run;
// MAILER-DAEMON without a sender.
std::string mbox_from_line(std::string_view message, const MessageState& state);

// The header lines that carry the message's read, answered and flagged state
// for mbox readers (Status, X-Status) and for Thunderbird (X-Mozilla-Status,
// X-Mozilla-Status2); empty when the flags are unknown. \Deleted is not
// carried: Thunderbird would take the message for expunged; nor \Recent:
// every message of an archive is old.
std::string mbox_state_headers(const MessageState& state);

// The bytes the entry of this message takes.
std::uint64_t mboxrd_entry_size(std::string_view from_line, std::string_view state_headers, std::string_view message);

// With state headers, the message's own headers of those names are left out,
// so a reader sees one state.
corvane::Status write_mboxrd_entry(NewFile& file, std::string_view from_line, std::string_view state_headers,
                                   std::string_view message);

}  // namespace ravelin
