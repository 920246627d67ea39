#pragma once
// The run-control state that steers every copying loop (migrations and
// exports, interactive and scheduled alike): Running, Paused or Stopped.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

namespace corvane {

enum class RunControl : std::uint8_t { Running = 0, Paused = 1, Stopped = 2 };

// How often a paused loop looks at the state again.
inline constexpr std::chrono::milliseconds kPausePollInterval{500};

// A side of a run ("source", "target") being opened again after a lost
// connection: told as each try begins (`try_number` from 1, of at most
// `tries_allowed` in a row), and once more with `try_number` 0 when the side
// is open again or the run has given up on it.
struct ReconnectNotice {
  std::string_view side;
  std::size_t try_number = 0;
  std::size_t tries_allowed = 0;
};
using ReconnectListener = std::function<void(const ReconnectNotice&)>;

// The shared holder of the one RunControl value, and the count of the runs
// under way that it steers. The lock is held only to read or write them; a
// start that waits for stopped runs to end waits without it.
class MigrationManager {
 public:
  explicit MigrationManager(RunControl initial = RunControl::Running,
                            std::chrono::milliseconds pause_poll_interval = kPausePollInterval)
      : value_(initial), pause_poll_interval_(pause_poll_interval) {}

  RunControl get() const;
  void set(RunControl value);

  // A run starts; every start is matched by one end_run (RunUnderWay does
  // both). The first run of an idle manager starts Running, whatever a
  // pause or stop given meanwhile left. A run that starts beside others
  // takes the state they have: it never resumes a paused run. Beside runs
  // that are being stopped it first waits until they have ended, so it
  // neither lets them go on nor ends at once itself.
  void start_run();
  void end_run();
  std::size_t runs_under_way() const;
  // Returns once no run is under way (at once when none is).
  void wait_until_no_runs() const;

  // Running becomes Paused; Paused and Stopped stay.
  void pause();
  // Paused becomes Running; Running and Stopped stay.
  void resume();
  // Any state becomes Stopped.
  void stop() { set(RunControl::Stopped); }

  std::chrono::milliseconds pause_poll_interval() const { return pause_poll_interval_; }

  // Who hears of the reconnects of the runs it steers (the application tells
  // the pages); set once, before any run starts. Without one nothing is told.
  void set_reconnect_listener(ReconnectListener listener);
  void announce_reconnect(const ReconnectNotice& notice) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  RunControl value_;
  std::size_t runs_ = 0;
  const std::chrono::milliseconds pause_poll_interval_;
  ReconnectListener reconnect_listener_;
};

// One run under way while the object lives: start_run, then end_run when
// it goes, also when the run ends by an exception.
class RunUnderWay {
 public:
  explicit RunUnderWay(MigrationManager& manager) : manager_(manager) { manager_.start_run(); }
  ~RunUnderWay() { manager_.end_run(); }
  RunUnderWay(const RunUnderWay&) = delete;
  RunUnderWay& operator=(const RunUnderWay&) = delete;

 private:
  MigrationManager& manager_;
};

// What a loop does with the item in front of it.
enum class RunCheck { Proceed, Stop };

// The check a copying loop makes immediately before each item: while Paused
// it sleeps the manager's poll interval and looks again; Stopped means the
// loop ends the run (as a success); Running means go on.
RunCheck check_run_control(const MigrationManager& manager);

}  // namespace corvane
