// corvane-link-relay: the link relay of the tests as a program, for the
// benchmarks and for trying a build over a slow or cutting link by hand
// (usage in link_relay.h).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "link_relay.h"

namespace {

// Hands back 2 so that main can return it directly: 2 means the arguments were wrong, 1 that the
// relay could not start or run.
int usage() {
  std::cerr << "usage: corvane-link-relay --to HOST:PORT [--listen PORT] [--rtt-ms MS] [--cut-every BYTES]"
               " [--cut-by close|reset]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::testing::LinkOptions options;
  bool have_target = false;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // Each option takes a value, so the loop uses two arguments a turn, and an option standing
      // last without one ends in the usage text.
      if (i + 1 >= argc) return usage();
      const std::string value = argv[++i];
      if (arg == "--to") {
        // The last colon splits host from port, which keeps an IPv6 host whole: "[::1]:993" gives
        // "[::1]" and 993, and the brackets are then taken off for the resolver.
        const auto colon = value.rfind(':');
        if (colon == std::string::npos) return usage();
        options.upstream_host = value.substr(0, colon);
        if (options.upstream_host.size() > 2 && options.upstream_host.front() == '[')
          options.upstream_host = options.upstream_host.substr(1, options.upstream_host.size() - 2);
        options.upstream_port = static_cast<std::uint16_t>(std::stoul(value.substr(colon + 1)));
        have_target = true;
      } else if (arg == "--listen") {
        options.listen_port = static_cast<std::uint16_t>(std::stoul(value));
      } else if (arg == "--rtt-ms") {
        // Fractions of a millisecond count: 2.5 becomes 2500 microseconds, of which the relay
        // holds 1250 each way.
        options.round_trip = std::chrono::microseconds(static_cast<long long>(std::stod(value) * 1000));
      } else if (arg == "--cut-every") {
        options.cut_every = std::stoull(value);
      } else if (arg == "--cut-by") {
        if (value != "close" && value != "reset") return usage();
        options.cut = value == "reset" ? corvane::testing::LinkCut::Reset : corvane::testing::LinkCut::Close;
      } else {
        return usage();
      }
    }
  } catch (const std::exception&) {
    return usage();
  }
  if (!have_target) return usage();

  // SIGINT and SIGTERM are waited for, not delivered; SIGPIPE never ends it.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Must come before the relay is built: its threads inherit this mask, and a thread without it
  // could take the signal and end the process before sigwait sees it.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    corvane::testing::LinkRelay relay(options);
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(relay.port()));
    // Standard output into a pipe is buffered in full, so without the flush a script waiting for
    // the port would not see this line while the relay runs.
    std::fflush(stdout);
    int got = 0;
    sigwait(&stop, &got);
    std::fprintf(stderr, "%zu connections, %zu cut\n", relay.connections(), relay.cuts());
  } catch (const std::exception& e) {
    std::cerr << "corvane-link-relay: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
