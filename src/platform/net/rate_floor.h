#pragma once
// The least a peer must move while a transfer is under way: at least `bytes`
// in every `window`. The inactivity bound of each read and write catches a
// peer that stops; this catches one that trickles (a byte now and then keeps
// every single read and write alive).
#include <chrono>
#include <cstddef>

#include "platform/result.h"

namespace corvane::net {

struct RateFloor {
  std::size_t bytes = 1024;
  std::chrono::milliseconds window{120000};
};

// Measures one transfer against a floor.
class Pace {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Pace(RateFloor floor, Clock::time_point now = Clock::now()) : floor_(floor), since_(now) {}

  // A new window starts now, with nothing moved in it.
  void restart(Clock::time_point now = Clock::now()) {
    since_ = now;
    moved_ = 0;
  }
  // Counts bytes that moved now. True when the floor is broken: a whole
  // window has passed with fewer bytes than the floor.
  bool moved(std::size_t n, Clock::time_point now = Clock::now()) {
    moved_ += n;
    if (moved_ >= floor_.bytes) {
      restart(now);
      return false;
    }
    return now - since_ >= floor_.window;
  }
  // Time that counts for nothing (the peer was not in the middle of a
  // transfer): the window ends that much later.
  void pass_over(Clock::duration d) { since_ += d; }
  const RateFloor& floor() const { return floor_; }

 private:
  RateFloor floor_;
  Clock::time_point since_;
  std::size_t moved_ = 0;
};

// The failure of a transfer whose peer moved fewer bytes than the floor in a
// whole window: the server's answer (reading) or its taking our bytes.
Error below_floor_error(const RateFloor& floor, bool reading);

}  // namespace corvane::net
