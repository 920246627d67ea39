/*
 * Launches child programs, takes their wall time, memory and exit code, and fills mailboxes over
 * IMAP. A run forks through start_program and is reaped with wait4, whose usage record gives the
 * peak memory; read_time_figures can then replace that peak and add CPU times. Seeding and warming
 * each log in on a connection of their own, and a folder must be seeded before it is warmed.
 */
#include "bench_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "raw_imap.h"

namespace corvane::bench {

using testing::DovecotServer;
using testing::RawImap;

int start_program(const std::vector<std::string>& argv, const std::filesystem::path& out_file) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* out = std::fopen(out_file.c_str(), "w");
    if (out) {
      ::dup2(fileno(out), 1);
      ::dup2(fileno(out), 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void show_output(const std::filesystem::path& out_file) {
  std::ifstream o(out_file);
  std::cerr << out_file.filename().string() << ":\n" << o.rdbuf() << "\n";
}

RunFigures run_program(const std::vector<std::string>& argv, const std::filesystem::path& out_file) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_program(argv, out_file);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  RunFigures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peak_kib = usage.ru_maxrss;
  // A program killed by signal 9 reports 137, as in a shell, so a death by signal never looks like
  // exit code 0.
  f.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

void read_time_figures(const std::filesystem::path& file, RunFigures& f) {
  std::ifstream in(file);
  double user = 0, sys = 0;
  if (in >> f.peak_kib >> user >> sys) {
    // Both CPU fields keep their old values unless all three numbers parse; user 1.50 and system
    // 0.25 give 1.75 and 0.25.
    f.cpu_seconds = user + sys;
    f.system_seconds = sys;
  }
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void seed_fast(const testing::DovecotUser& user, const std::string& folder, const Corpus& corpus) {
  RawImap imap("127.0.0.1", DovecotServer::instance().plain_port());
  imap.login(user.name, user.password);
  if (folder != "INBOX") imap.command("CREATE " + RawImap::quote(folder), true);
  std::string cmd;
  std::size_t in_cmd = 0, bytes = 0;
  auto flush = [&] {
    if (in_cmd) imap.command(cmd);
    cmd.clear();
    in_cmd = bytes = 0;
  };
  for (const auto& m : corpus) {
    if (m.folder != folder) continue;
    if (in_cmd == 0) cmd = "APPEND " + RawImap::quote(folder);
    cmd += " (" + m.flags + ")";
    if (!m.internal_date.empty()) cmd += " \"" + m.internal_date + "\"";
    // The + after the size marks a literal sent without waiting for the server's go-ahead, so the
    // size must be the exact byte count.
    cmd += " {" + std::to_string(m.bytes.size()) + "+}\r\n" + m.bytes;
    bytes += m.bytes.size();
    // The size is checked after the message is added, so a batch may pass 16 MiB by its last
    // message; a 25 MiB message ends its batch at once.
    if (++in_cmd == 200 || bytes > (16u << 20)) flush();
  }
  flush();
  imap.logout();
}

void warm_up(const testing::DovecotUser& user, const std::vector<std::string>& folders) {
  RawImap warm("127.0.0.1", DovecotServer::instance().plain_port());
  warm.login(user.name, user.password);
  for (const auto& folder : folders) {
    // EXAMINE opens the folder read-only and PEEK leaves \Seen unset, so warming changes no flags
    // that later runs copy.
    warm.command("EXAMINE " + RawImap::quote(folder));
    warm.command("FETCH 1:* (FLAGS INTERNALDATE BODY.PEEK[])");
  }
  warm.logout();
}

Corpus large_messages(std::size_t count, std::size_t bytes) {
  Corpus out;
  std::string line(74, 'x');
  line += "\r\n";
  for (std::size_t i = 0; i < count; ++i) {
    std::string body;
    body.reserve(bytes + line.size());
    while (body.size() < bytes) body += line;
    out.push_back({"INBOX",
                   testing::make_test_message("large " + std::to_string(i), "Tester <t@example.com>", body),
                   "\\Seen", "01-Mar-2024 10:00:00 +0000", false});
  }
  return out;
}

}  // namespace corvane::bench
