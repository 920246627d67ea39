#pragma once
// Which addresses stay in a window and which leave it for the system.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kDeepLinkScheme = "zentaro-corvane";

// True for an address of the embedded pages ("app://localhost/...").
bool is_app_uri(std::string_view uri);

// True for the document of a frame that a page writes itself ("about:srcdoc"):
// the sandboxed frame that shows a message's HTML body. It has no address of
// its own, so it loads nothing from anywhere.
bool is_page_written_frame(std::string_view uri);

// The path part of an app://localhost/ address (query and fragment cut off,
// %XX escapes decoded); empty when the address is not one of the
// application's or its escapes are broken.
std::string app_request_path(std::string_view uri);

// True for an address a page may hand to the system's default program:
// "http://", "https://" followed by a word character, or "mailto:", "tel:"
// followed by a word character, and at least one more character.
bool is_external_link_allowed(std::string_view url);

// The deep link of a start: the single argument after the program path when
// it is a URL of the zentaro-corvane scheme; nothing otherwise.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args);

}  // namespace corvane::shell
