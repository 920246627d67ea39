#pragma once
// Runs a program of the build (corvane-cli, ravelin) as a child process with
// pipes on its standard input, output and error, for tests that drive it
// from outside. Output is collected on threads, so a chatty child never
// blocks on a full pipe.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

struct ChildResult {
  int exit_code = -1;  // -1 when killed by a signal or not waited for
  long peak_rss_kib = 0;  // the child's peak resident memory, from wait4
  std::string out;
  std::string err;
  // Standard error split into lines.
  std::vector<std::string> err_lines() const;
};

class ChildProcess {
 public:
  // argv[0] is the program's path. stdin_null: the child's standard input is
  // /dev/null instead of a pipe.
  explicit ChildProcess(std::vector<std::string> argv, bool stdin_null = false);
  ~ChildProcess();  // kills a child that is still running

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes a line (a newline is added) to the child's standard input.
  bool write_line(const std::string& line);
  void close_stdin();

  // Waits until standard error holds a line that contains `needle`.
  bool wait_for_err(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string err_so_far() const;
  // The child's process id (for a signal a test sends it).
  int pid() const { return pid_; }

  // Waits for the child to end (killing it after the time-out) and returns
  // what it wrote.
  ChildResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 struct Shared;  // output collected so far

 private:
  Shared* shared_;
  int pid_ = -1;
  int stdin_fd_ = -1;
  std::thread out_reader_;
  std::thread err_reader_;
  std::optional<int> exit_code_;
  long peak_rss_kib_ = 0;
};

// Convenience: runs to the end with standard input from /dev/null.
ChildResult run_child(std::vector<std::string> argv, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace corvane::testing
