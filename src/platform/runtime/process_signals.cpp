#include "platform/runtime/process_signals.h"

#include <csignal>

namespace corvane::runtime {

void ignore_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace corvane::runtime
