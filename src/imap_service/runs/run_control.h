#pragma once
// The run-control state that steers every copying loop (migrations and
// exports, interactive and scheduled alike): Running, Paused or Stopped.
#include <chrono>
#include <cstdint>
#include <mutex>

namespace corvane {

enum class RunControl : std::uint8_t { Running = 0, Paused = 1, Stopped = 2 };

// How often a paused loop looks at the state again.
inline constexpr std::chrono::milliseconds kPausePollInterval{500};

// The shared holder of the one RunControl value. The lock is held only to
// read or write the value, never across a wait.
class MigrationManager {
 public:
  explicit MigrationManager(RunControl initial = RunControl::Running,
                            std::chrono::milliseconds pause_poll_interval = kPausePollInterval)
      : value_(initial), pause_poll_interval_(pause_poll_interval) {}

  RunControl get() const;
  void set(RunControl value);

  // A run starts: the state becomes Running, whatever it was.
  void start_run() { set(RunControl::Running); }
  // Running becomes Paused; Paused and Stopped stay.
  void pause();
  // Paused becomes Running; Running and Stopped stay.
  void resume();
  // Any state becomes Stopped.
  void stop() { set(RunControl::Stopped); }

  std::chrono::milliseconds pause_poll_interval() const { return pause_poll_interval_; }

 private:
  mutable std::mutex mutex_;
  RunControl value_;
  const std::chrono::milliseconds pause_poll_interval_;
};

// What a loop does with the item in front of it.
enum class RunCheck { Proceed, Stop };

// The check a copying loop makes immediately before each item: while Paused
// it sleeps the manager's poll interval and looks again; Stopped means the
// loop ends the run (as a success); Running means go on.
RunCheck check_run_control(const MigrationManager& manager);

}  // namespace corvane
