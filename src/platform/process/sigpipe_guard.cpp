/*
 * Blocks SIGPIPE for the calling thread in the constructor and consumes one raised meanwhile in
 * the destructor, so both must run on the same thread.
 */
#include "platform/process/sigpipe_guard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "platform/runtime/process_signals.h"

namespace corvane::process {

namespace {

sigset_t only_sigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool sigpipe_pending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeGuard::SigpipeGuard() {
  if (runtime::broken_pipes_ignored()) return;
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
      current.sa_handler == SIG_IGN)
    return;
  active_ = true;
  const sigset_t set = only_sigpipe();
  pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
  // A SIGPIPE that was pending before the guard is not ours to consume; the destructor leaves it
  // pending.
  was_pending_ = sigpipe_pending();
}

SigpipeGuard::~SigpipeGuard() {
  if (!active_) return;
  if (!was_pending_ && sigpipe_pending()) {
    const sigset_t set = only_sigpipe();
    const timespec now{0, 0};
    // The zero timeout makes this a poll: with no signal left it fails with EAGAIN, which ends the
    // loop.
    while (sigtimedwait(&set, nullptr, &now) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace corvane::process
