#pragma once
// A TCP relay on 127.0.0.1 that stands for a real network link between a
// client and a server: it delays both directions by half a chosen round trip
// each (order kept, bandwidth not limited), and it can cut every connection
// after a number of bytes (both directions counted), by an orderly close or
// by a reset. No root is needed: it is a user-space relay, not a traffic
// shaper. Each connection is relayed by two threads, one per direction, each
// holding the bytes it read with the time they are due.
//
// Used by the tests and, as the program corvane-link-relay, by the
// benchmarks:
//   corvane-link-relay --to HOST:PORT [--listen PORT] [--rtt-ms MS]
//                      [--cut-every BYTES] [--cut-by close|reset]
// prints "listening on 127.0.0.1:PORT" and relays until SIGINT or SIGTERM.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

enum class LinkCut {
  Close,  // FIN to both sides
  Reset,  // RST to both sides
};

struct LinkOptions {
  std::string upstream_host = "127.0.0.1";
  std::uint16_t upstream_port = 0;
  std::uint16_t listen_port = 0;  // 0: a free port
  // Added to every round trip: half on the way to the server, half back.
  std::chrono::microseconds round_trip{0};
  // Bytes after which a connection is cut, counting both directions; the
  // bytes up to exactly this count are delivered. 0: never cut.
  std::uint64_t cut_every = 0;
  LinkCut cut = LinkCut::Close;
};

class LinkRelay {
 public:
  // Throws std::runtime_error when it cannot listen or resolve the server.
  explicit LinkRelay(LinkOptions options);
  ~LinkRelay();
  LinkRelay(const LinkRelay&) = delete;
  LinkRelay& operator=(const LinkRelay&) = delete;

  std::uint16_t port() const { return port_; }
  // Connections accepted so far, and how many of them were cut.
  std::size_t connections() const { return connections_; }
  std::size_t cuts() const { return cuts_; }

  struct Link;

 private:
  void accept_loop();
  void reap(bool all);

  LinkOptions options_;
  std::string upstream_address_;  // the resolved sockaddr
  int upstream_family_ = 0;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> cuts_{0};
  std::mutex mu_;
  std::vector<std::unique_ptr<Link>> links_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
