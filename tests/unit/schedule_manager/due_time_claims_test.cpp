// The claims of due times beside schedules.json: a due time of a job is
// taken once, by name, also by processes racing for it.
#include "schedule_manager/due_time_claims.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <csignal>

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"
#include "unit/imap/largest_allocation.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

cron::Firing firing(std::int64_t at, std::string name) {
  return {std::chrono::system_clock::from_time_t(static_cast<std::time_t>(at)), std::move(name)};
}

// Claims the due time and, when this process takes it, runs it to its end.
bool ran(const std::filesystem::path& folder, const std::string& job, const cron::Firing& due) {
  const bool taken = claim_due_time(folder, job, due).runs();
  if (taken) finish_due_time(folder, job, due);
  return taken;
}

// The claims the file holds per job.
std::map<std::string, std::size_t> claims_per_job(const std::filesystem::path& folder) {
  std::ifstream in(folder / kDueClaimsFileName);
  const nlohmann::json doc = nlohmann::json::parse(in);
  std::map<std::string, std::size_t> out;
  for (const auto& c : doc["claims"]) ++out[c["job"].get<std::string>()];
  return out;
}

TEST(DueTimeClaims, ADueTimeIsTakenOnceByItsName) {
  TempFolder data;
  constexpr std::int64_t kNight = 1792881000;  // 2026-10-25 00:30:00 UTC
  struct Step {
    const char* job;
    std::int64_t at;
    const char* name;
    bool taken;
    const char* why;
  };
  const Step steps[] = {
      {"night", kNight, "2026-10-25T02:30:00", true, "the first claim"},
      {"night", kNight, "2026-10-25T02:30:00", false, "the same due time again"},
      {"other", kNight, "2026-10-25T02:30:00", true, "another job at the same time"},
      {"night", kNight + 3600, "2026-10-25T02:30:00", false, "the second pass of a fixed time has its name"},
      {"hourly", kNight, "2026-10-25T02:30:00+0200", true, "a job through the hours, first pass"},
      {"hourly", kNight + 3600, "2026-10-25T02:30:00+0100", true, "a job through the hours, second pass"},
      {"night", kNight + 86400, "2026-10-26T02:30:00", true, "the next night"},
  };
  for (const Step& s : steps) EXPECT_EQ(ran(data.path(), s.job, firing(s.at, s.name)), s.taken) << s.why;
  EXPECT_EQ(claims_per_job(data.path()), (std::map<std::string, std::size_t>{{"hourly", 2}, {"night", 2}, {"other", 1}}));

  // Three days on, the old claims are gone; a job keeps its latest 64.
  const std::int64_t later = kNight + 3 * 86400;
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(ran(data.path(), "often", firing(later + i, std::to_string(i))));
  EXPECT_EQ(claims_per_job(data.path()), (std::map<std::string, std::size_t>{{"often", 64}}));
  EXPECT_FALSE(ran(data.path(), "often", firing(later + 69, "69")));
  EXPECT_TRUE(ran(data.path(), "often", firing(later + 1, "1"))) << "dropped by the cap";
}

TEST(DueTimeClaims, AnUnusableFileOrOneThatCannotBeWrittenLetsTheFiringRun) {
  TempFolder data;
  std::ofstream(data.path() / kDueClaimsFileName) << "{\"claims\": [ not JSON";
  EXPECT_TRUE(ran(data.path(), "j", firing(1800000000, "a")));
  EXPECT_FALSE(ran(data.path(), "j", firing(1800000000, "a"))) << "the file was made anew";
  if (::geteuid() != 0) {  // root may write anything
    TempFolder locked;
    ::chmod(locked.path().c_str(), 0500);
    EXPECT_TRUE(ran(locked.path(), "j", firing(1800000000, "a")));
    EXPECT_TRUE(ran(locked.path(), "j", firing(1800000000, "a"))) << "nothing recorded, so it runs";
    ::chmod(locked.path().c_str(), 0700);
  }
}

TEST(DueTimeClaims, WhatCannotBeReadAsAClaimsFileIsKeptAsideAtOnceAndTheClaimsStartAnew) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::function<bool(const std::filesystem::path&)> kept;  // what the copy aside looks like
  };
  constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;
  const Case cases[] = {
      {"a sparse file of 1 GiB",
       [&](const std::filesystem::path& file) {
         const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0) << std::strerror(errno);
         ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kGiB)), 0) << std::strerror(errno);
         ::close(fd);
       },
       [&](const std::filesystem::path& bad) { return std::filesystem::file_size(bad) == kGiB; }},
      {"a named pipe", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       [](const std::filesystem::path& bad) { return std::filesystem::is_fifo(bad); }},
      {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
       [](const std::filesystem::path& bad) { return std::filesystem::is_directory(bad); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder data;
    const std::filesystem::path file = data.path() / kDueClaimsFileName;
    c.make(file);
    reset_largest_allocation();
    const auto start = std::chrono::steady_clock::now();
    // Generous: the watchdog keeps a regression from holding the suite.
    auto claiming = std::async(std::launch::async, [&] { return ran(data.path(), "j", firing(1800000000, "a")); });
    if (claiming.wait_for(60s) != std::future_status::ready) {
      ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));  // lets a reader held by the pipe go
      claiming.wait();
      FAIL() << "the claim blocked";
    }
    EXPECT_TRUE(claiming.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_LT(largest_allocation(), std::size_t{50} << 20);

    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(data.path()))
      if (e.path().filename().string().starts_with(std::string(kDueClaimsFileName) + ".bad-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(c.kept(kept[0]));
    EXPECT_EQ(claims_per_job(data.path()), (std::map<std::string, std::size_t>{{"j", 1}}));
    EXPECT_FALSE(ran(data.path(), "j", firing(1800000000, "a"))) << "the new file holds the claim";
  }
}

// Forks a process that runs `body` and ends with its result as exit code.
pid_t in_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  return child;
}

int exit_code_of(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A lock file that no process can open is not taken for granted: the
// processes lock a stand-in in the runtime folder, and each due time is
// still taken once.
TEST(DueTimeClaims, ProcessesRacingForTheSameDueTimesTakeEachOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;  // the lock file
  };
  const Case cases[] = {
      {"a lock file", [](const std::filesystem::path&) {}},
      {"a folder in place of the lock file", [](const std::filesystem::path& lock) { std::filesystem::create_directory(lock); }},
      {"a dangling symbolic link in its place",
       [](const std::filesystem::path& lock) { ASSERT_EQ(::symlink("/nonexistent/x.lock", lock.c_str()), 0); }},
  };
  TempFolder runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder data;
    c.make(data.path() / (std::string(kDueClaimsFileName) + ".lock"));
    constexpr int kProcesses = 4, kDueTimes = 40;
    std::vector<std::pair<pid_t, int>> children;  // pid, read end of its pipe
    for (int p = 0; p < kProcesses; ++p) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      const pid_t child = in_child([&] {
        ::close(fds[0]);
        std::string taken;
        for (int i = 0; i < kDueTimes; ++i)
          for (const char* job : {"a", "b"})
            if (ran(data.path(), job, firing(1800000000 + 3 * i, std::to_string(i))))
              taken += std::string(job) + std::to_string(i) + "\n";
        return ::write(fds[1], taken.data(), taken.size()) == static_cast<ssize_t>(taken.size()) ? 0 : 1;
      });
      ASSERT_GE(child, 0);
      ::close(fds[1]);
      children.emplace_back(child, fds[0]);
    }
    std::map<std::string, int> times_taken;
    for (auto [child, fd] : children) {
      std::string text;
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
      ASSERT_EQ(exit_code_of(child), 0);
      for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        ++times_taken[text.substr(start, end - start)];
    }
    EXPECT_EQ(times_taken.size(), std::size_t(2 * kDueTimes));
    for (const auto& [due, times] : times_taken) EXPECT_EQ(times, 1) << due;
  }

  // No stand-in either: nothing is claimed, so nothing runs unguarded.
  TempFolder data;
  std::filesystem::create_directory(data.path() / (std::string(kDueClaimsFileName) + ".lock"));
  std::ofstream(runtime.path() / "file") << "";
  ::setenv("XDG_RUNTIME_DIR", (runtime.path() / "file").c_str(), 1);
  EXPECT_EQ(claim_due_time(data.path(), "j", firing(1800000000, "a")).outcome, ClaimOutcome::NoLock);
  EXPECT_FALSE(std::filesystem::exists(data.path() / kDueClaimsFileName));
  ::unsetenv("XDG_RUNTIME_DIR");
}

// A claim belongs to the process that made it: while it lives the others
// pass the due time over; once it has ended without finishing, the next
// process to look takes the due time over, once.
TEST(DueTimeClaims, AClaimWhoseProcessEndedUnfinishedIsTakenOverOnce) {
  TempFolder data;
  const cron::Firing due = firing(1800000000, "2027-01-15T08:00:00+0000");
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t claimant = in_child([&] {
    const bool taken = claim_due_time(data.path(), "backup", due).runs();
    char c = taken ? 'y' : 'n';
    if (::write(from_child[1], &c, 1) != 1) return 1;
    // Holds the claim, unfinished, until told to end.
    return ::read(to_child[0], &c, 1) >= 0 ? 0 : 1;
  });
  ASSERT_GE(claimant, 0);
  char taken = 0;
  ASSERT_EQ(::read(from_child[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');

  DueTimeClaim held = claim_due_time(data.path(), "backup", due);
  EXPECT_EQ(held.outcome, ClaimOutcome::HeldByLivingProcess);
  ASSERT_TRUE(held.holder);
  EXPECT_EQ(held.holder->pid, claimant);
  EXPECT_TRUE(forsaken_claims(data.path()).empty());

  ::kill(claimant, SIGKILL);
  ::waitpid(claimant, nullptr, 0);
  const auto forsaken = forsaken_claims(data.path());
  ASSERT_EQ(forsaken.size(), 1u);
  EXPECT_EQ(forsaken[0].job_id, "backup");
  EXPECT_EQ(forsaken[0].firing.name, due.name);
  EXPECT_EQ(forsaken[0].firing.due, due.due);
  EXPECT_EQ(forsaken[0].holder.pid, claimant);

  // Two processes look at once: one takes it over.
  std::vector<pid_t> lookers;
  for (int i = 0; i < 2; ++i)
    lookers.push_back(in_child([&] { return ran(data.path(), "backup", due) ? 10 : 20; }));
  std::multiset<int> outcomes;
  for (pid_t looker : lookers) outcomes.insert(exit_code_of(looker));
  EXPECT_EQ(outcomes, (std::multiset<int>{10, 20}));
  EXPECT_TRUE(forsaken_claims(data.path()).empty()) << "the taker finished it";
  EXPECT_EQ(claim_due_time(data.path(), "backup", due).outcome, ClaimOutcome::AlreadyRun);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
}

TEST(DueTimeClaims, ClaimsOfJobsNoLongerStoredAreDroppedAndAnUnfinishedOneOutlastsTheCap) {
  TempFolder data;
  const std::int64_t at = 1800000000;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ran(data.path(), "gone-" + std::to_string(i), firing(at, "a")));
  // Left unfinished by this (living) process, then 70 more claims of the job.
  ASSERT_TRUE(claim_due_time(data.path(), "kept", firing(at, "first")).runs());
  const std::set<std::string> stored = {"kept"};
  for (int i = 1; i <= 70; ++i) ASSERT_TRUE(ran(data.path(), "kept", firing(at + i, std::to_string(i))));
  EXPECT_TRUE(claim_due_time(data.path(), "kept", firing(at + 71, "71"), &stored).runs());
  EXPECT_EQ(claims_per_job(data.path()), (std::map<std::string, std::size_t>{{"kept", 65}}));
  EXPECT_EQ(claim_due_time(data.path(), "kept", firing(at, "first")).outcome, ClaimOutcome::AlreadyRun);

  // The look-out's way: every claim of a job not stored goes.
  ASSERT_TRUE(ran(data.path(), "other", firing(at, "a")));
  drop_claims_of_removed_jobs(data.path(), stored);
  EXPECT_EQ(claims_per_job(data.path()), (std::map<std::string, std::size_t>{{"kept", 65}}));
}

}  // namespace
}  // namespace corvane::testing
