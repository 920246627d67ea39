#pragma once
// Path components made from mail data: subjects, senders, folder and
// attachment names become names that stay inside their folder.
#include <cstddef>
#include <string>
#include <string_view>

namespace ravelin {

// The most bytes a file name may have on the file systems we write to.
inline constexpr std::size_t kMaxNameBytes = 255;

// One path component: valid UTF-8; "/", NUL and control characters become
// "_"; white space at both ends and leading dots removed; device names that
// other systems reserve (CON, NUL, COM1, ...) get a leading "_"; cut on a
// character boundary to max_bytes. An empty result becomes fallback.
std::string sanitize_component(std::string_view raw, std::string_view fallback = "_",
                               std::size_t max_bytes = kMaxNameBytes);

// The longest prefix of text of at most max_bytes that ends on a UTF-8
// character boundary (text must be valid UTF-8).
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace ravelin
