#pragma once
// The Date field's common form read where it stands, without GMime:
// "[Www, ]D Mmm YYYY HH:MM[:SS] +HHMM", single spaces, a real calendar day,
// a four-digit year from 1970 on (GMime reads some earlier years as none),
// a zone within 14 hours. Anything else (comments, names of zones,
// two-digit years, odd spacing) is left to GMime's reading; on the form
// read here both readings agree.
#include <optional>
#include <string_view>

#include "platform/mime/mime_message.h"

namespace corvane::mime {

std::optional<MessageDate> plain_date(std::string_view value);

}  // namespace corvane::mime
