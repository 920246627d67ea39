#pragma once
// HTML from mail made safe to open, and HTML as plain text.
#include <string>
#include <string_view>

namespace ravelin {

// The body's markup without what runs or loads from elsewhere: script,
// style sheets linked from outside, frames, objects, forms' targets, base and
// meta elements, every on* attribute, javascript: and vbscript: links, and
// every src, background, poster, srcset, action or data address that is not
// inline (data:) or a part of the message (cid:). The outer html, head and
// body tags are dropped (the head's content with them); what is left fits in
// a page of ours.
std::string sanitize_html(std::string_view html);

// The text of HTML: tags dropped, script and style content dropped, line
// breaks for br, p, div, tr and li, the common entities decoded.
std::string html_to_text(std::string_view html);

// Text escaped for HTML (&, <, >, ").
std::string escape_html(std::string_view text);

}  // namespace ravelin
