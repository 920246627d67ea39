/*
 * Starts a program and returns as soon as the spawn itself has succeeded or failed. spawn_detached
 * builds the argument array and the child's attributes, then leaves the child to a detached
 * waiting thread; open_with_system goes through it too.
 */
#include "platform/opener/opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace corvane::opener {

std::string spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers aim into the strings of owned, which must stay unchanged until the spawn
  // returns.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child gets default signal handling and its own process group, so a
  // terminal's Ctrl-C for us does not reach the browser it starts.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns its error number, so errno is not consulted.
  if (err != 0) return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
  // Without this wait, an ended child would stay a zombie while this process runs.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::string open_with_system(std::string_view target) { return spawn_detached("xdg-open", {std::string(target)}); }

}  // namespace corvane::opener
