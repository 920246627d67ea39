#pragma once
// JSON texts from peers whose strings are not all valid text. The grammar
// lets a string hold a lone surrogate escape ("\ud83d", what a title cut in
// the middle of an emoji looks like), and a peer may send bytes that are not
// UTF-8; neither can become text we keep. Such a piece becomes U+FFFD, so it
// costs that text only and never the value around it.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::json {

// The text with every lone surrogate escape written as "\ufffd" and every
// byte that is not UTF-8 as U+FFFD; none when it needs no change, so a
// well-formed text is not copied.
std::optional<std::string> mended_peer_text(std::string_view text);

}  // namespace corvane::json
