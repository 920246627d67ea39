#pragma once
// A second start of the program hands its arguments to the running one,
// whose pages get them as the event "deep-link://fallback". No window is
// shown or focused; the working folder is not used.
#include <string>
#include <vector>

#include "app_context/app.h"

namespace corvane {

inline constexpr const char* kDeepLinkFallbackEvent = "deep-link://fallback";
inline constexpr const char* kDeepLinkNewUrlEvent = "deep-link://new-url";

// args: the second start's program path, then its arguments.
void on_second_instance(App& app, const std::vector<std::string>& args);

}  // namespace corvane
