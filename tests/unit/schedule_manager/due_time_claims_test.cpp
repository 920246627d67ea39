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

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"
#include "unit/imap/largest_allocation.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

cron::Firing firing(std::int64_t at, std::string name) {
  return {std::chrono::system_clock::from_time_t(static_cast<std::time_t>(at)), std::move(name)};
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
  for (const Step& s : steps) EXPECT_EQ(claim_due_time(data.path(), s.job, firing(s.at, s.name)), s.taken) << s.why;
  EXPECT_EQ(claims_per_job(data.path()), (std::map<std::string, std::size_t>{{"hourly", 2}, {"night", 2}, {"other", 1}}));

  // Three days on, the old claims are gone; a job keeps its latest 64.
  const std::int64_t later = kNight + 3 * 86400;
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(claim_due_time(data.path(), "often", firing(later + i, std::to_string(i))));
  EXPECT_EQ(claims_per_job(data.path()), (std::map<std::string, std::size_t>{{"often", 64}}));
  EXPECT_FALSE(claim_due_time(data.path(), "often", firing(later + 69, "69")));
  EXPECT_TRUE(claim_due_time(data.path(), "often", firing(later + 1, "1"))) << "dropped by the cap";
}

TEST(DueTimeClaims, AnUnusableFileOrOneThatCannotBeWrittenLetsTheFiringRun) {
  TempFolder data;
  std::ofstream(data.path() / kDueClaimsFileName) << "{\"claims\": [ not JSON";
  EXPECT_TRUE(claim_due_time(data.path(), "j", firing(1800000000, "a")));
  EXPECT_FALSE(claim_due_time(data.path(), "j", firing(1800000000, "a"))) << "the file was made anew";
  if (::geteuid() != 0) {  // root may write anything
    TempFolder locked;
    ::chmod(locked.path().c_str(), 0500);
    EXPECT_TRUE(claim_due_time(locked.path(), "j", firing(1800000000, "a")));
    EXPECT_TRUE(claim_due_time(locked.path(), "j", firing(1800000000, "a"))) << "nothing recorded, so it runs";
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
    auto claiming = std::async(std::launch::async, [&] { return claim_due_time(data.path(), "j", firing(1800000000, "a")); });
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
    EXPECT_FALSE(claim_due_time(data.path(), "j", firing(1800000000, "a"))) << "the new file holds the claim";
  }
}

TEST(DueTimeClaims, ProcessesRacingForTheSameDueTimesTakeEachOnce) {
  TempFolder data;
  constexpr int kProcesses = 4, kDueTimes = 40;
  std::vector<std::pair<pid_t, int>> children;  // pid, read end of its pipe
  for (int p = 0; p < kProcesses; ++p) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      std::string taken;
      for (int i = 0; i < kDueTimes; ++i)
        for (const char* job : {"a", "b"})
          if (claim_due_time(data.path(), job, firing(1800000000 + 3 * i, std::to_string(i))))
            taken += std::string(job) + std::to_string(i) + "\n";
      const bool written = ::write(fds[1], taken.data(), taken.size()) == static_cast<ssize_t>(taken.size());
      ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    children.emplace_back(child, fds[0]);
  }
  std::map<std::string, int> times_taken;
  for (auto [child, fd] : children) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      ++times_taken[text.substr(start, end - start)];
  }
  EXPECT_EQ(times_taken.size(), std::size_t(2 * kDueTimes));
  for (const auto& [due, times] : times_taken) EXPECT_EQ(times, 1) << due;
}

}  // namespace
}  // namespace corvane::testing
