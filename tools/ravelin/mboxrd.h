#pragma once
// One message as an mboxrd entry: a From_ line with the sender's address and
// the date, the message with every line that begins with ">*From " given one
// more ">", a line feed when the message does not end with one, and an empty
// line. The message is written in pieces as it stands, never copied whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "output_files.h"

namespace ravelin {

// "From <address> <asctime date>\n"; MAILER-DAEMON without a sender, the
// time of the run without a date.
std::string mbox_from_line(std::string_view message);

// The bytes the entry of this message takes.
std::uint64_t mboxrd_entry_size(std::string_view from_line, std::string_view message);

corvane::Status write_mboxrd_entry(NewFile& file, std::string_view from_line, std::string_view message);

}  // namespace ravelin
