// The job commands through the real dispatcher, with the manager registered.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "schedule_fixture.h"
#include "support/deep_json.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Runs = std::vector<std::string>;
using nlohmann::json;

// Every test here starts with a running manager and talks to it through the dispatcher's commands,
// so argument checks, storage and the scheduler's entries are exercised together. The helpers turn
// the replies back into values.
struct JobCommandsTest : ScheduleFixture {
  void SetUp() override { ASSERT_NE(start(), nullptr); }

  json list() {
    auto [ok, text] = call("get_scheduled_jobs", json::object());
    EXPECT_TRUE(ok) << text;
    return json::parse(text);
  }
  // Keeps the order in which the jobs are listed. The tests rely on it to see that a replaced job
  // moves to the end.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& j : list()) out.push_back(j["id"]);
    return out;
  }
  // A failed assertion here leaves only this helper; the calling test goes on.
  void add(const json& job) {
    auto [ok, text] = call("add_scheduled_job", {{"job", job}});
    ASSERT_TRUE(ok) << text;
    EXPECT_EQ(text, "null");
  }
};

TEST_F(JobCommandsTest, AddListRemove) {
  EXPECT_EQ(list(), json::array());

  json job = job_json("ann_1", "0 0 9 * * MON");
  // A job may come without the two fields of its last run. They are then listed as null, which is
  // why the listed job still has its full count of members below.
  job.erase("last_run");
  job.erase("last_status");
  add(job);
  json listed = list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["last_run"], nullptr);
  EXPECT_EQ(listed[0]["last_status"], nullptr);
  EXPECT_EQ(listed[0]["source_config"]["pass"], "secret-a");
  EXPECT_EQ(listed[0].size(), 13u);
  // The credentials are not in the file in the clear.
  std::ifstream file(data.path() / "schedules.json");
  // The listing gave the password back in the clear, so its absence from the raw text of the file
  // shows that it is sealed on writing and opened on reading.
  std::string stored((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(stored.find("secret-a"), std::string::npos);

  add(job_json("ann_2", "@daily"));
  add(job_json("ann_3", "@hourly"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"ann_1", "ann_2", "ann_3"}));

  // The same id again replaces the job and moves it to the end.
  add(job_json("ann_1", "0 0 10 * * MON"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"ann_2", "ann_3", "ann_1"}));
  EXPECT_EQ(list()[2]["cron_expression"], "0 0 10 * * MON");

  auto [ok, text] = call("remove_scheduled_job", {{"id", "ann_2"}});
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, "null");
  EXPECT_EQ(ids(), (std::vector<std::string>{"ann_3", "ann_1"}));
  // An id that matches nothing is no error.
  std::tie(ok, text) = call("remove_scheduled_job", {{"id", "nobody"}});
  EXPECT_TRUE(ok) << text;
  EXPECT_EQ(ids(), (std::vector<std::string>{"ann_3", "ann_1"}));
}

// An error answer does not mean that nothing changed: the job is stored first and its expression
// is refused afterwards. A caller that sees "ParseSchedule" still finds the job in the list.
TEST_F(JobCommandsTest, RejectedExpressionAnswersParseScheduleAndTheJobStaysStored) {
  auto [ok, text] = call("add_scheduled_job", {{"job", job_json("bad", "0 0 0 * * 0")}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "ParseSchedule");
  EXPECT_EQ(ids(), std::vector<std::string>{"bad"});

  // A job replaced by one with a rejected expression: the new record is
  // stored, and the old entry no longer fires on its old time.
  add(job_json("daily", "*/10 * * * * *"));
  std::tie(ok, text) = call("add_scheduled_job", {{"job", job_json("daily", "0 0 0 * * 0")}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "ParseSchedule");
  EXPECT_EQ(ids(), (std::vector<std::string>{"bad", "daily"}));
  EXPECT_EQ(list()[1]["cron_expression"], "0 0 0 * * 0");
  // The old expression fires every ten seconds, so a leftover entry would run about six times in
  // this minute.
  advance(60s);
  EXPECT_EQ(runs(), Runs{});
}

// Both errors arise while the arguments are read, before a command does its work. A missing
// argument names the key, a job lacking a field names the field, and the texts are compared whole.
TEST_F(JobCommandsTest, ArgumentErrorsAreTheDispatchersTexts) {
  auto [ok, text] = call("remove_scheduled_job", json::object());
  EXPECT_FALSE(ok);
  EXPECT_EQ(text,
            "invalid args `id` for command `remove_scheduled_job`: command remove_scheduled_job missing required key id");
  json job = job_json("x", "@daily");
  job.erase("cron_expression");
  std::tie(ok, text) = call("add_scheduled_job", {{"job", job}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "invalid args `job` for command `add_scheduled_job`: missing field `cron_expression`");
}

// A job's connection values are kept whatever JSON they hold, as deep as the
// bound of every JSON text read allows (the argument object, the job and the
// value itself taking a level each): stored, listed and read back from the
// file. Deeper ones are refused before anything is stored or written, so the
// application lives on.
TEST_F(JobCommandsTest, ConnectionValuesAsDeepAsTheBoundAreKeptAndDeeperOnesRefused) {
  // The argument object and the job add two levels around the value: 510 + 2 = 512 just fits,
  // while 511 + 2 = 513 is the first depth refused below.
  const json deepest = nested_arrays(510);
  json fits = job_json("deep_fit", "@daily");
  fits["source_config"] = deepest;
  add(fits);
  json listed = list();
  ASSERT_EQ(listed.size(), 1u);
  // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both deeply nested values on a mismatch.
  EXPECT_TRUE(listed[0]["source_config"] == deepest);
  json stored = stored_jobs(data.path());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0]["source_config"] == deepest);

  for (std::size_t levels : {std::size_t{511}, std::size_t{25000}, std::size_t{100000}}) {
    for (const char* member : {"source_config", "target_config"}) {
      json job = job_json("deep_" + std::to_string(levels), "@daily");
      job[member] = nested_arrays(levels);
      // Built member by member and moved, because copying a JSON value recurses once per level and
      // 100000 levels could exhaust the stack of the test itself.
      json args = json::object();
      args["job"] = std::move(job);
      auto [ok, text] = call("add_scheduled_job", std::move(args));
      EXPECT_FALSE(ok) << levels << " " << member;
      EXPECT_EQ(text, "invalid args `job` for command `add_scheduled_job`: JSON nesting deeper than 512 levels");
    }
  }
  // None of the refused jobs left a record, for either member and at each depth.
  EXPECT_EQ(ids(), std::vector<std::string>{"deep_fit"});
}

TEST_F(JobCommandsTest, RemovedJobNoLongerFiresAndTheOthersDo) {
  add(job_json("a", "*/10 * * * * *"));
  add(job_json("b", "*/10 * * * * *"));
  // Replaced before it fired: one entry, so one run per due time.
  add(job_json("a", "*/10 * * * * *"));
  advance(10s);
  // Adding "a" again put it behind "b", so "b" runs first. A second "migrate a" would mean that
  // the replaced entry still fires.
  EXPECT_EQ(runs(), (Runs{"migrate b", "migrate a"}));
  auto [ok, text] = call("remove_scheduled_job", {{"id", "a"}});
  ASSERT_TRUE(ok) << text;
  advance(10s);
  EXPECT_EQ(runs(), (Runs{"migrate b", "migrate a", "migrate b"}));
}

// The add succeeds although the stored file cannot be parsed: that file is renamed with a ".bad-"
// suffix and a new one takes its place. The old content must survive unchanged, since it may be
// the only copy of the user's jobs.
TEST_F(JobCommandsTest, UnreadableFileIsKeptAsideNotReplacedSilently) {
  std::ofstream(data.path() / "schedules.json") << "{\"jobs\": [ this is not JSON";
  add(job_json("new", "@daily"));
  EXPECT_EQ(ids(), std::vector<std::string>{"new"});
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(data.path()))
    if (e.path().filename().string().rfind("schedules.json.bad-", 0) == 0) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  std::ifstream old(kept[0]);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(old)), {}), "{\"jobs\": [ this is not JSON");
}

TEST_F(JobCommandsTest, ANamedPipeInPlaceOfTheKeyFileFailsTheAddAtOnceAndChangesNothing) {
  // The key file, not a keyring, seals the job's credentials here.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied into a string because the pointer from getenv may no longer be valid once the variable
  // is unset.
  const std::optional<std::string> kept_bus = bus ? std::optional<std::string>(bus) : std::nullopt;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const std::filesystem::path key = data.path() / "protection.key";
  // Opening a named pipe for reading normally blocks until a writer appears, so a plain open of
  // the key file would hang the command.
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);

  std::promise<CommandReply> answered;
  auto reply = answered.get_future();
  // Calls the dispatcher directly rather than through `call`, so that the wait for the reply can
  // be bounded.
  dispatcher->handle_call({"add_scheduled_job", {{"job", job_json("piped", "@daily")}}, "main",
                           [&answered](CommandReply r) { answered.set_value(std::move(r)); }});
  if (reply.wait_for(20s) != std::future_status::ready) {
    ::close(::open(key.c_str(), O_WRONLY | O_NONBLOCK));  // lets the held reader go
    // The reply callback refers to `answered` on this stack, so the test must not return before it
    // has run.
    reply.wait();
    FAIL() << "add_scheduled_job blocked on the key file";
  }
  const CommandReply r = reply.get();
  if (kept_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", kept_bus->c_str(), 1);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find("key file " + key.string() +
                        " is a named pipe, not a regular file; it is left in place and nothing is sealed or opened "
                        "with it"),
            std::string::npos)
      << r.text;
  EXPECT_TRUE(std::filesystem::is_fifo(key));
  // Sealing fails before the schedules are written, so no file appears with the job or its
  // credentials.
  EXPECT_FALSE(std::filesystem::exists(data.path() / "schedules.json"));
}

// Each thread makes its three calls in order, so its "-gone" job is there before it is removed.
// Only the threads interleave. An update based on a stale read of the file would lose another
// thread's job or bring back a removed one.
TEST_F(JobCommandsTest, ConcurrentAddsAndRemovalsLoseNothing) {
  constexpr int kJobs = 16;
  std::vector<std::thread> callers;
  for (int i = 0; i < kJobs; ++i) {
    callers.emplace_back([this, i] {
      const std::string id = "job" + std::to_string(i);
      call("add_scheduled_job", {{"job", job_json(id, "0 0 3 * * *")}});
      call("add_scheduled_job", {{"job", job_json(id + "-gone", "0 0 4 * * *")}});
      call("remove_scheduled_job", {{"id", id + "-gone"}});
    });
  }
  for (auto& t : callers) t.join();
  auto stored = ids();
  // The threads finish in no fixed order, so both lists are sorted; as text, "job10" comes before
  // "job2".
  std::sort(stored.begin(), stored.end());
  std::vector<std::string> expected;
  for (int i = 0; i < kJobs; ++i) expected.push_back("job" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
  // The entry count is read under the scheduler's own mutex. 32 adds less 16 removals leave 16
  // entries, so the scheduler agrees with the file.
  std::lock_guard lock(manager->scheduler->mutex);
  EXPECT_EQ(manager->scheduler->instance->entry_count(), std::size_t(kJobs));
}

}  // namespace
}  // namespace corvane::testing
