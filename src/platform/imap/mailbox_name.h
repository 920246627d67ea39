#pragma once
// Mailbox names between the wire and the rest of the system.
//
// A server may list a name in bytes that are not UTF-8 (raw Latin-1 from an
// old server). Every name the client hands out is valid UTF-8, so it can
// travel in JSON to the pages and into the state files, and it turns back
// into the server's exact bytes when it is sent: each byte that is not part
// of a UTF-8 sequence becomes the character U+10FF00 + byte (a private-use
// code point, never assigned), and a name that itself holds characters of
// U+10FF80..U+10FFFF has those escaped byte by byte too, so the two forms
// map one to one.
//
// Names the user typed are different: they go out in modified UTF-7
// (RFC 3501 5.1.3), unless the server enabled UTF8=ACCEPT.
#include <string>
#include <string_view>

namespace corvane::imap {

// The name as the system holds it, from the bytes the server sent.
std::string mailbox_name_from_wire(std::string_view bytes);
// The bytes to send for a name the system holds (the inverse of the above).
std::string mailbox_name_to_wire(std::string_view name);

// A name typed by the user (UTF-8) in the form the server expects: modified
// UTF-7, or unchanged when the server accepts UTF-8 names. A byte that is not
// UTF-8 counts as U+FFFD.
std::string typed_mailbox_name(std::string_view typed, bool utf8_accepted);

// The name as a person reads it: a name held in modified UTF-7 (as most
// servers list non-ASCII names) decoded into UTF-8, for labels, file and
// folder names. A name that is not valid modified UTF-7 (a bare "&" run that
// does not decode, an encoded printable ASCII character, a lone surrogate) is
// handed back as it is. The result is never sent back to the server: the
// held name stays the folder's id.
std::string readable_mailbox_name(std::string_view held);

}  // namespace corvane::imap
