#pragma once
// Hands an address or a folder to the system's default program through
// xdg-open, started with an argument list (never through a shell). The
// command does not wait for the program.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::opener {

// Starts `program` (looked up in PATH) with `args` and does not wait for it;
// the child is reaped in the background. Returns the operating system's error
// text ("<message> (os error N)"), or an empty text on success.
std::string spawn_detached(const std::string& program, const std::vector<std::string>& args);

// xdg-open <target>. Same result as spawn_detached.
std::string open_with_system(std::string_view target);

}  // namespace corvane::opener
