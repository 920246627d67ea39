#pragma once
// A loopback TCP proxy in front of an IMAP server that hides one capability
// from the client: the word is overwritten in every line the server sends
// (with a word of the same length, so literal sizes stay right). It stands
// for a server that does not offer the capability, with everything else of
// the real server. Connections are relayed on threads of their own until
// either side closes; the proxy stops when destroyed.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

class CapabilityHidingProxy {
 public:
  CapabilityHidingProxy(std::uint16_t upstream_port, std::string capability);
  ~CapabilityHidingProxy();
  std::uint16_t port() const { return port_; }

 private:
  void accept_loop();
  void relay(int client_fd);

  std::uint16_t upstream_port_;
  std::string word_;
  std::string replacement_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> relays_;
};

}  // namespace corvane::testing
