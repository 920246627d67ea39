#pragma once
// Signals the whole process handles the same way, set once at every entry
// point (the application, corvane-cli, the converter, test mains).
namespace corvane::runtime {

// Ignores SIGPIPE process-wide: a write to a peer that went away (a socket,
// a pipe to a child program, a closed standard output) then fails with EPIPE
// where the caller can report it, instead of ending the process.
void ignore_broken_pipes();
// True once ignore_broken_pipes has set the process's action (nothing in the
// program sets another one after it).
bool broken_pipes_ignored();

}  // namespace corvane::runtime
