#pragma once
// The Message-ID of a message, read straight from its header section
// without parsing the message.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::mime {

// The value of the first Message-ID field (its name in any case) as it
// stands: angle brackets kept, folding undone, outer white space removed.
// Nothing when the header section has no such field or the first one is
// empty. Only the header section is read, up to the empty line that ends
// it, so a header section alone (as BODY[HEADER] answers it, with or
// without that empty line) reads as the whole message does; lines may end
// in CR LF or in LF alone.
std::optional<std::string> header_message_id(std::string_view message);

}  // namespace corvane::mime
