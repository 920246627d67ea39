#pragma once
// Keeps SIGPIPE off the calling thread while it lives: a write into a pipe
// whose reader has gone then fails with EPIPE instead of ending the process.
// A SIGPIPE raised meanwhile is taken off the thread before the old signal
// mask comes back, so it is never delivered late. In a process that ignores
// SIGPIPE (the application and corvane-cli do) there is nothing to keep
// off: the guard costs no system call where runtime::ignore_broken_pipes set
// that, and one where the process was started ignoring it.
#include <csignal>

namespace corvane::process {

class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  bool active_ = false;  // SIGPIPE was not ignored: the mask is ours to restore
  sigset_t old_mask_;
  bool was_pending_ = false;
};

}  // namespace corvane::process
