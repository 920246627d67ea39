#pragma once
#include <filesystem>
#include <memory>

#include "format_writer.h"

namespace ravelin {

// Apple Mail's form, one file per message named like eml files: the
// message's byte count on the first line, the message unchanged, then an XML
// property list (date-received, date-sent, flags, sender, subject, to). The
// flags hold read, answered, flagged, draft and forwarded; date-received is
// the server's internal date, else the Date header; a date not known is left
// out.
std::unique_ptr<FormatWriter> make_emlx_writer(const std::filesystem::path& root, std::string naming_convention);

// The property list that follows the message.
std::string emlx_property_list(std::string_view message, const MessageState& state);

}  // namespace ravelin
