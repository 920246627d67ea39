#pragma once
// The converter's start: its ready line is awaited on a thread of its own
// from the moment it is spawned, so the export signs in to the source
// meanwhile; the export asks for the outcome when it first has a line for
// the converter, or when it ends before that.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "imap_service/runs/run_control.h"
#include "platform/process/child_process.h"

namespace corvane::exporting {

struct Handshake {
  // TimedOut: no ready line within the time-out; Failed: the converter
  // reported an error or ended.
  enum class Outcome { Ready, Failed, TimedOut, Stopped };
  Outcome outcome;
  std::string text;                      // Failed, TimedOut: what went wrong
  std::optional<int> exit_status = {};  // Failed by the converter's end: its exit code, if it exited
};

// A time-out in whole seconds, as the converter's failure texts give it.
std::string seconds_text(std::chrono::milliseconds d);

// Reads the converter's events until it says ready, reports an error, ends,
// stays silent past the time-out, or the user stops the run.
Handshake await_ready(process::EventStream& events, const MigrationManager& state, std::chrono::milliseconds timeout);

class ConverterStart {
 public:
  ConverterStart(process::EventStream events, const MigrationManager& state, std::chrono::milliseconds timeout);
  ~ConverterStart();
  ConverterStart(const ConverterStart&) = delete;
  ConverterStart& operator=(const ConverterStart&) = delete;

  // The handshake's outcome, waiting for it.
  const Handshake& outcome();
  // After a ready handshake: the converter's events from here on.
  process::EventStream take_events();

 private:
  std::mutex mutex_;
  std::condition_variable known_;
  std::optional<Handshake> outcome_;
  process::EventStream events_;
  std::thread thread_;
};

}  // namespace corvane::exporting
