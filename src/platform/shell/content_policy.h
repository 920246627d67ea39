#pragma once
// The content-security policy sent with every embedded page: scripts only
// from the application's own files (no inline script, no eval), no frames,
// no plugins. Images, styles, fonts and requests may also reach https hosts
// (the sign-in pages call the providers' endpoints and load a web font).
#include <string_view>

namespace corvane::shell {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "object-src 'none'; "
    "frame-src 'none'; "
    "child-src 'none'; "
    "worker-src 'self'; "
    "base-uri 'self'; "
    "form-action 'none'; "
    "style-src 'self' 'unsafe-inline' https:; "
    "font-src 'self' data: https:; "
    "img-src 'self' data: blob: https:; "
    "connect-src 'self' https:";

}  // namespace corvane::shell
