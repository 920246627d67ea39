#pragma once
// The look-out for due times whose claimant ended before finishing them (a
// process killed in the middle of a run, or before its firing's turn): every
// interval this process reads the claims and takes each such due time of a
// stored job over as a firing of its own, which runs once, late, and says so
// (firing_turn.h). A job already waiting here is left for the next look;
// claims of jobs no longer stored are dropped.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/cron/scheduler.h"
#include "schedule_manager/firing_turn.h"

namespace corvane {

inline constexpr std::chrono::milliseconds kClaimWatchInterval{2000};

class ClaimWatch {
 public:
  // Firings are handed to run_task. The first look is made at once.
  ClaimWatch(FiringContext context, cron::TaskRunner run_task, std::chrono::milliseconds interval);
  ~ClaimWatch();  // ends the look-out and waits for a look under way
  ClaimWatch(const ClaimWatch&) = delete;
  ClaimWatch& operator=(const ClaimWatch&) = delete;

 private:
  void look();

  const FiringContext context_;
  const cron::TaskRunner run_task_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace corvane
