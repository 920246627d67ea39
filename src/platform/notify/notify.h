#pragma once
// Desktop notifications (freedesktop, through libnotify) under the
// application identifier.
#include <string>
#include <string_view>

namespace corvane::notify {

// Shows a notification with a title and a body. Returns an error text, or an
// empty text on success (no notification daemon is such an error).
std::string show(std::string_view title, std::string_view body);

}  // namespace corvane::notify
