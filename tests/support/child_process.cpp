/*
 * Starts a child with fork and execv while two threads drain its output and error into buffers
 * that share one mutex. A test can write lines to the child and watch its error text as it runs;
 * wait() then reaps it, joins the readers and copies the buffers. The exit code is kept, so a
 * later wait() returns the same result without reaping again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>

namespace corvane::testing {

// Kept on the heap so that the reader threads hold a stable pointer; the destructor frees it after
// joining them.
struct ChildProcess::Shared {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::string out;
  std::string err;
};

namespace {

// Runs on a reader thread and owns fd. The member pointer picks the buffer, out or err.
void read_all(int fd, ChildProcess::Shared* shared, std::string ChildProcess::Shared::*target) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Locked after the blocking read, so a silent child does not keep others from the buffers.
    std::lock_guard lock(shared->mutex);
    (shared->*target).append(buffer, static_cast<std::size_t>(n));
    shared->changed.notify_all();
  }
  ::close(fd);
}

}  // namespace

std::vector<std::string> ChildResult::err_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A failed pipe leaves pid_ at -1, and wait() then reports exit code -1. O_CLOEXEC drops the
// surplus pipe ends at execv, while the copies made by dup2 stay open.
ChildProcess::ChildProcess(std::vector<std::string> argv, bool stdin_null) : shared_(new Shared) {
  int in[2] = {-1, -1}, out[2], err[2];
  if (!stdin_null && ::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = ::fork();
  // The child leaves with 127 when execv fails, so a wrong path shows up as that exit code.
  if (pid_ == 0) {
    int null_fd = stdin_null ? ::open("/dev/null", O_RDONLY) : in[0];
    ::dup2(null_fd, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // The parent must close its copies of the child's ends; with a write end still open, the readers
  // would not see the end of the output.
  if (!stdin_null) {
    ::close(in[0]);
    stdin_fd_ = in[1];
  }
  ::close(out[1]);
  ::close(err[1]);
  out_reader_ = std::thread(read_all, out[0], shared_, &Shared::out);
  err_reader_ = std::thread(read_all, err[0], shared_, &Shared::err);
}

ChildProcess::~ChildProcess() {
  // A zero time-out polls once and then kills.
  if (pid_ > 0 && !exit_code_) wait(std::chrono::milliseconds(0));
  close_stdin();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  delete shared_;
}

bool ChildProcess::write_line(const std::string& line) {
  if (stdin_fd_ < 0) return false;
  std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may take part of the text, so the loop continues from what was written.
    ssize_t n = ::write(stdin_fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

bool ChildProcess::wait_for_err(const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  // Searches all text collected so far, so a line that arrived before the call counts too.
  return shared_->changed.wait_for(lock, timeout, [&] { return shared_->err.find(needle) != std::string::npos; });
}

std::string ChildProcess::err_so_far() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->err;
}

// Standard input stays open while waiting. A child that reads to the end of its input needs
// close_stdin() first, or it runs into the time-out.
ChildResult ChildProcess::wait(std::chrono::milliseconds timeout) {
  ChildResult result;
  if (pid_ > 0 && !exit_code_) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    rusage usage{};
    for (;;) {
      pid_t r = ::wait4(pid_, &status, WNOHANG, &usage);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::wait4(pid_, &status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    peak_rss_kib_ = usage.ru_maxrss;
  }
  close_stdin();
  // Joining before the copy makes the returned output complete.
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  result.exit_code = exit_code_.value_or(-1);
  result.peak_rss_kib = peak_rss_kib_;
  std::lock_guard lock(shared_->mutex);
  result.out = shared_->out;
  result.err = shared_->err;
  return result;
}

ChildResult run_child(std::vector<std::string> argv, std::chrono::milliseconds timeout) {
  ChildProcess child(std::move(argv), true);
  return child.wait(timeout);
}

}  // namespace corvane::testing
