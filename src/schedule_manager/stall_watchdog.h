#pragma once
// The watchdog of a scheduled run: when the run makes no progress step (a
// message copied or handed to the converter) for the whole limit, it calls
// on_stall once, which ends the run's connections (net::StreamGroup), so
// that a server that trickles just fast enough to keep every read alive
// cannot hold the queue of scheduled runs.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "imap_service/runs/progress.h"

namespace corvane {

class StallWatchdog {
 public:
  StallWatchdog(const ProgressManager& progress, std::chrono::milliseconds limit, std::function<void()> on_stall);
  ~StallWatchdog();  // ends the watch
  StallWatchdog(const StallWatchdog&) = delete;
  StallWatchdog& operator=(const StallWatchdog&) = delete;

  bool fired() const;

 private:
  const ProgressManager& progress_;
  const std::chrono::milliseconds limit_;
  const std::function<void()> on_stall_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace corvane
