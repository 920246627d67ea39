#pragma once
// The content-security policy sent with every embedded page: scripts only
// from the application's own files (no inline script, no eval), no frames
// with an address (a message's body is a sandboxed frame the page writes
// itself, about:srcdoc, which no frame source governs), no plugins. Images,
// styles, fonts and requests may also reach https hosts (the sign-in pages
// call the providers' endpoints and load a web font); sound and video only
// from the page's own data (an attachment's preview).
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
    "media-src 'self' data:; "
    "connect-src 'self' https:";

}  // namespace corvane::shell
