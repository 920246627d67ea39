#pragma once
// Starts a program with its standard input, output and error piped to us and
// hands back two things: the child handle, through which its standard input
// is written (releasing it closes that input, it does not stop the program),
// and the stream of what the program does: one event per line of standard
// output and of standard error (both read at once, on threads of their own),
// a launcher failure with a text, and one end event with the exit code or the
// signal. The stream ends after the program's output has ended and it has
// been reaped.
//
// A closed pipe is an error return of write_all, never a SIGPIPE.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace corvane::process {

struct ProcessEvent {
  enum class Kind { Stdout, Stderr, LauncherError, Terminated };
  Kind kind = Kind::Stdout;
  // Stdout and Stderr: the line's bytes without its terminator, as sent (not
  // necessarily UTF-8). LauncherError: the launcher's text.
  std::string text;
  // Terminated: the exit code of a program that exited, the signal number of
  // one that a signal ended.
  std::optional<int> exit_code;
  std::optional<int> signal;
};

struct SpawnOptions {
  // A longer output line is cut (see LineSplitter).
  std::size_t max_line_bytes = std::size_t{1} << 20;
  // Events read but not yet taken; the readers wait beyond that, so a
  // program that writes faster than we take its events is slowed down
  // instead of filling our memory.
  std::size_t max_queued_events = 256;
};

struct StreamShared;

class EventStream {
 public:
  explicit EventStream(std::shared_ptr<StreamShared> shared) : shared_(std::move(shared)) {}
  EventStream(EventStream&&) = default;
  EventStream& operator=(EventStream&&) = default;
  // Dropping the stream discards the events not yet taken and all later
  // ones; the program's output is still read, so it never blocks on it.
  ~EventStream();

  // The next event, waiting for it; nothing once the stream has ended.
  std::optional<ProcessEvent> next();

  enum class Wait { Event, Ended, TimedOut };
  // Like next(), waiting at most until the deadline.
  Wait next_until(std::chrono::steady_clock::time_point deadline, ProcessEvent& event);

 private:
  std::shared_ptr<StreamShared> shared_;
};

class ChildHandle {
 public:
  ChildHandle(int pid, int stdin_fd, std::shared_ptr<StreamShared> shared);
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;
  // Closes the program's standard input; the program goes on.
  ~ChildHandle();

  // Writes every byte to the program's standard input, waiting while the
  // pipe is full. Fails when the program has closed its input (or ended),
  // or, with an error of kind Transient (a write that timed out), when the
  // pipe took nothing for `stall_timeout`.
  Status write_all(std::string_view bytes,
                   std::chrono::milliseconds stall_timeout = std::chrono::seconds(60));
  void close_stdin();
  // Ends the program with SIGKILL, unless it has already ended.
  void kill();
  int pid() const { return pid_; }

 private:
  const int pid_;
  int stdin_fd_;
  std::shared_ptr<StreamShared> shared_;
};

struct SpawnedProcess {
  std::unique_ptr<ChildHandle> child;
  EventStream events;
};

// Starts program (a path, not looked up in PATH) with the arguments after
// it, the environment and working directory of this process. Fails with the
// system's text (for example "No such file or directory") when it cannot be
// started.
Result<SpawnedProcess> spawn(const std::string& program, const std::vector<std::string>& args = {},
                             const SpawnOptions& options = {});

}  // namespace corvane::process
