/*
 * Sets SIGPIPE to ignored and records that in an atomic flag, which other threads can read without
 * a system call.
 */
#include "platform/runtime/process_signals.h"

#include <atomic>
#include <csignal>

namespace corvane::runtime {
namespace {

std::atomic<bool> ignoring_broken_pipes{false};

}  // namespace

void ignore_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  // A failed sigaction leaves the flag as it was.
  if (sigaction(SIGPIPE, &action, nullptr) == 0) ignoring_broken_pipes.store(true, std::memory_order_release);
}

bool broken_pipes_ignored() { return ignoring_broken_pipes.load(std::memory_order_acquire); }

}  // namespace corvane::runtime
