#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/process/line_splitter.h"
#include "platform/process/sigpipe_guard.h"

extern char** environ;

namespace corvane::process {

// What the readers, the stream and the child handle share.
struct StreamShared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ProcessEvent> queue;
  std::size_t max_queued = 256;
  bool dropped = false;  // the stream was released: discard events
  bool ended = false;    // the end event has been queued; nothing follows
  int open_outputs = 2;
  int pid = -1;
  bool reaped = false;   // waitpid has taken the child; its pid may be reused

  void push(ProcessEvent event) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return dropped || queue.size() < max_queued; });
    if (dropped) return;
    queue.push_back(std::move(event));
    changed.notify_all();
  }
};

namespace {

// The room of a program's input pipe (the default is 64 KiB).
constexpr int kInputPipeBytes = 1 << 20;

std::string system_text(int error) { return std::strerror(error); }

// Waits for the child to end and reaps it, holding the lock only for the
// reaping itself, so kill() never signals a pid that another process may
// have been given since.
ProcessEvent reap(StreamShared& shared) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(shared.pid), &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
  }
  int status = 0;
  pid_t got = -1;
  {
    std::lock_guard lock(shared.mutex);
    while ((got = waitpid(shared.pid, &status, 0)) == -1 && errno == EINTR) {
    }
    shared.reaped = true;
  }
  ProcessEvent end{ProcessEvent::Kind::Terminated, {}, std::nullopt, std::nullopt};
  if (got == -1) {
    end.kind = ProcessEvent::Kind::LauncherError;
    end.text = "Could not learn how the program ended: " + system_text(errno);
    return end;
  }
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

void finish_output(const std::shared_ptr<StreamShared>& shared) {
  {
    std::lock_guard lock(shared->mutex);
    if (--shared->open_outputs > 0) return;
  }
  ProcessEvent end = reap(*shared);
  const bool launcher_error = end.kind == ProcessEvent::Kind::LauncherError;
  shared->push(std::move(end));
  if (launcher_error) shared->push(ProcessEvent{ProcessEvent::Kind::Terminated, {}, std::nullopt, std::nullopt});
  std::lock_guard lock(shared->mutex);
  shared->ended = true;
  shared->changed.notify_all();
}

void read_output(std::shared_ptr<StreamShared> shared, int fd, ProcessEvent::Kind kind, std::size_t max_line) {
  LineSplitter splitter(max_line);
  const auto sink = [&](std::string line) { shared->push(ProcessEvent{kind, std::move(line), {}, {}}); };
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)), sink);
      continue;
    }
    if (n == -1 && errno == EINTR) continue;
    if (n == -1) {
      shared->push(ProcessEvent{ProcessEvent::Kind::LauncherError,
                                "Could not read the program's output: " + system_text(errno), {}, {}});
    }
    break;
  }
  splitter.finish(sink);
  ::close(fd);
  finish_output(shared);
}

// The two ends of a pipe, closed on release unless taken.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int& f : fd)
      if (f != -1) ::close(f);
  }
  int take(int i) { return std::exchange(fd[i], -1); }
};

}  // namespace

EventStream::~EventStream() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->dropped = true;
  shared_->queue.clear();
  shared_->changed.notify_all();
}

std::optional<ProcessEvent> EventStream::next() {
  ProcessEvent event;
  if (next_until(std::chrono::steady_clock::time_point::max(), event) == Wait::Event) return event;
  return std::nullopt;
}

EventStream::Wait EventStream::next_until(std::chrono::steady_clock::time_point deadline, ProcessEvent& event) {
  std::unique_lock lock(shared_->mutex);
  const auto ready = [&] { return !shared_->queue.empty() || shared_->ended; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    shared_->changed.wait(lock, ready);
  } else if (!shared_->changed.wait_until(lock, deadline, ready)) {
    return Wait::TimedOut;
  }
  if (shared_->queue.empty()) return Wait::Ended;
  event = std::move(shared_->queue.front());
  shared_->queue.pop_front();
  shared_->changed.notify_all();
  return Wait::Event;
}

ChildHandle::ChildHandle(int pid, int stdin_fd, std::shared_ptr<StreamShared> shared)
    : pid_(pid), stdin_fd_(stdin_fd), shared_(std::move(shared)) {}

ChildHandle::~ChildHandle() { close_stdin(); }

void ChildHandle::close_stdin() {
  if (stdin_fd_ != -1) ::close(std::exchange(stdin_fd_, -1));
}

void ChildHandle::kill() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->reaped) ::kill(pid_, SIGKILL);
}

Status ChildHandle::write_all(std::string_view bytes, std::chrono::milliseconds stall_timeout) {
  if (stdin_fd_ == -1) return make_error("the program's input is closed");
  SigpipeGuard no_sigpipe;
  while (!bytes.empty()) {
    const ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == -1 && errno == EINTR) continue;
    if (n == -1 && errno != EAGAIN) return make_error(system_text(errno));
    pollfd p{stdin_fd_, POLLOUT, 0};
    int ready;
    while ((ready = ::poll(&p, 1, static_cast<int>(stall_timeout.count()))) == -1 && errno == EINTR) {
    }
    if (ready == 0) {
      return make_error("the program stopped reading its input (nothing taken for " +
                            std::to_string(stall_timeout.count()) + " ms)",
                        ErrorKind::Transient);
    }
    if (ready == -1) return make_error(system_text(errno));
    // POLLERR / POLLHUP: the next write reports EPIPE.
  }
  return {};
}

Result<SpawnedProcess> spawn(const std::string& program, const std::vector<std::string>& args,
                             const SpawnOptions& options) {
  Pipe in, out, err;
  for (Pipe* p : {&in, &out, &err}) {
    if (::pipe2(p->fd, O_CLOEXEC) == -1) return make_error(system_text(errno));
  }
  // Our end of the program's input never blocks a write for ever: a full
  // pipe is waited for with poll and a time-out.
  ::fcntl(in.fd[1], F_SETFL, ::fcntl(in.fd[1], F_GETFL) | O_NONBLOCK);
  // A larger pipe lets us run ahead of a program that is busy with what it
  // read last (the system may refuse; the default size then stays).
  (void)::fcntl(in.fd[1], F_SETPIPE_SZ, kInputPipeBytes);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  // The program starts with the default SIGPIPE action and an empty signal
  // mask, whatever this process has set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return make_error(system_text(rc));

  auto shared = std::make_shared<StreamShared>();
  shared->pid = pid;
  shared->max_queued = std::max<std::size_t>(1, options.max_queued_events);
  ::close(in.take(0));
  ::close(out.take(1));
  ::close(err.take(1));
  std::thread(read_output, shared, out.take(0), ProcessEvent::Kind::Stdout, options.max_line_bytes).detach();
  std::thread(read_output, shared, err.take(0), ProcessEvent::Kind::Stderr, options.max_line_bytes).detach();
  return SpawnedProcess{std::make_unique<ChildHandle>(pid, in.take(1), shared), EventStream(shared)};
}

}  // namespace corvane::process
