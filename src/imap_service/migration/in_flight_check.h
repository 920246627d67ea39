#pragma once
// The Message-ID field of a message, to tell it in the target.
#include <optional>
#include <string>
#include <string_view>


namespace corvane::migration {

// The Message-ID field of a message as it stands (angle brackets kept,
// outer white space and folding removed); nothing when its header section
// has none or it is empty. The first such field counts.
std::optional<std::string> header_message_id(std::string_view message);

}  // namespace corvane::migration
