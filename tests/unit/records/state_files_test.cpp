/*
 * Runs the loading and saving of the two state files, the job schedule and the migration history,
 * against real folders, processes and file system faults. A load gives empty records for a file it
 * cannot use and leaves it alone; the next save moves that file aside under a ".bad-" name before
 * it writes. Connection objects pass through a protector on the way to disk and back. Threads and
 * processes run updates at the same time to show that no change is lost. Many log and error texts
 * are compared literally, so rewording a message needs a change here.
 */
#include "records/state_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <future>
#include <fstream>
#include <set>
#include <thread>

#include "records/connection_protection.h"
#include "records/state_file_io.h"
#include "support/temp_folder.h"
#include "unit/imap/largest_allocation.h"

namespace rec = corvane::records;
namespace fs = std::filesystem;
using corvane::testing::TempFolder;
using nlohmann::json;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the next line runs. An existing file is emptied first, but a missing folder is not created.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string fixture(const char* name) {
  return read_file(fs::path(CORVANE_SOURCE_DIR) / "tests/fixtures/records" / name);
}

// Follows symbolic links and keeps just the permission bits. A failed stat gives 0, which differs
// from the modes the tests expect.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, and the tests pick names by index. Sorted, "schedules.json"
  // comes first, then its ".bad-" copy, then "schedules.json.lock", since 'b' is below 'l'.
  std::sort(out.begin(), out.end());
  return out;
}

// source_config and target_config are not set, so this job carries no credentials; tests that need
// some add connection(). The fixture schedules_one_export.json holds the stored form of these
// values and has to change with them.
rec::ScheduledJob export_job() {
  rec::ScheduledJob j;
  j.id = "ana@example.org_1718000000000";
  j.cron_expression = "0 30 2 * * 1";
  j.frequency = "Weekly";
  j.folders = {"INBOX", "Archiv/2023"};
  j.filters.remove_duplicates = true;
  j.filters.exclude_empty_folders = true;
  j.filters.naming_convention = "Date_Subject";
  j.filters.search_subject = "Grüße \"quoted\"";
  j.filters.split_pst_mbox = true;
  j.filters.split_size_bytes = 1073741824;
  j.filters.delta_migration = true;
  j.filters.source_user = "ana@example.org";
  j.filters.target_path = "/home/ana/Export";
  j.format = "mbox";
  j.output_path = "/home/ana/Export";
  j.is_export = true;
  j.last_run = "2024-06-10 02:30:05";
  j.last_status = "Success";
  return j;
}

// Holds three secrets, pass, clientSecret and refreshToken, whose texts
// CredentialsNeverStandInTheClear looks for in the stored file.
json connection(const std::string& user) {
  return json{{"server", "imap.example.org"}, {"port", 993},          {"user", user},
              {"pass", "S3cret-Pass"},      {"useSsl", true},       {"tenantId", nullptr},
              {"clientId", "client-1"},     {"clientSecret", "Client-Secret-9"}, {"refreshToken", "1//Refresh-Token-77"}};
}

class StateFiles : public ::testing::Test {
 protected:
  // Members are built in this order: data is made from tmp and the protector from data, so they
  // cannot be swapped. The data folder lies two levels down and is not created here, which lets a
  // test check how its parent is made too.
  TempFolder tmp;
  fs::path data = tmp.path() / "share" / "com.zentaro.corvane";
  std::unique_ptr<corvane::secret::Protector> protector = corvane::secret::key_file_protector(data);
};

}  // namespace

TEST_F(StateFiles, LoadingFromAMissingFolderCreatesItPrivateAndGivesEmptyRecords) {
  EXPECT_TRUE(rec::load_schedule_config(data, *protector).jobs.empty());
  EXPECT_TRUE(rec::load_migration_state(data).history.empty());
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data.parent_path()), 0700u);
  // Neither building the protector nor the two loads leave a key, a lock or an empty state file
  // behind.
  EXPECT_TRUE(names_in(data).empty());
}

TEST_F(StateFiles, PrettyFormsMatchTheGoldenFiles) {
  ASSERT_TRUE(rec::save_schedule_config(data, {}, *protector));
  EXPECT_EQ(read_file(data / "schedules.json"), fixture("schedules_empty.json"));
  ASSERT_TRUE(rec::save_migration_state(data, {}));
  EXPECT_EQ(read_file(data / "migration_history.json"), fixture("migration_history_empty.json"));

  rec::MigrationState history;
  using namespace std::chrono;
  // The outer key is an account, the inner one a folder, and the time is 2024-03-01 05:06:07.250.
  // The comparison after the load fails if the milliseconds are dropped.
  history.history["ana@example.org:bo@example.org:"]["INBOX"] = {
      sys_days{year{2024} / 3 / 1} + hours{5} + minutes{6} + seconds{7} + milliseconds{250}, std::nullopt,
      std::nullopt};
  ASSERT_TRUE(rec::save_migration_state(data, history));
  EXPECT_EQ(read_file(data / "migration_history.json"), fixture("migration_history_one_folder.json"));
  EXPECT_EQ(rec::load_migration_state(data), history);

  // Null connection values carry no credentials and are stored as they are.
  rec::ScheduleConfig config{{export_job()}};
  ASSERT_TRUE(rec::save_schedule_config(data, config, *protector));
  EXPECT_EQ(read_file(data / "schedules.json"), fixture("schedules_one_export.json"));
  EXPECT_EQ(rec::load_schedule_config(data, *protector), config);
  EXPECT_EQ(mode_of(data / "schedules.json"), 0600u);
  EXPECT_EQ(mode_of(data / "migration_history.json"), 0600u);
}

TEST_F(StateFiles, CredentialsNeverStandInTheClear) {
  rec::ScheduledJob job = export_job();
  job.is_export = false;
  job.source_config = connection("ana@example.org");
  job.target_config = connection("bo@example.org");
  ASSERT_TRUE(rec::save_schedule_config(data, {{job}}, *protector));
  EXPECT_EQ(mode_of(data.parent_path()), 0700u);
  EXPECT_EQ(mode_of(data / "protection.key"), 0600u);
  const std::string stored = read_file(data / "schedules.json");
  // The server name is in the list because the connection object is protected whole, not secret by
  // secret. The search is case-sensitive, so "Refresh" matches the token's text and not the key
  // refreshToken.
  for (const auto* secret : {"S3cret-Pass", "Client-Secret-9", "1//Refresh-Token-77", "Refresh", "imap.example.org"}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(stored.find("\"source_config\": \"zentaro-corvane-protected:file:"), std::string::npos);
  const auto loaded = rec::load_schedule_config(data, *protector);
  ASSERT_EQ(loaded.jobs.size(), 1u);
  // Equality covers both connection objects, so the load must have opened the protected strings
  // again.
  EXPECT_EQ(loaded.jobs[0], job);
  // The reply form carries the plain objects, keys in byte order.
  EXPECT_NE(rec::scheduled_jobs_to_compact(loaded.jobs).find(R"("source_config":{"clientId":"client-1",)"),
            std::string::npos);
}

TEST_F(StateFiles, PlainConnectionObjectsInTheFileAreRead) {
  rec::ScheduledJob job = export_job();
  job.source_config = connection("ana@example.org");
  std::string out;
  corvane::json::Writer w(out, corvane::json::Form::Pretty);
  // Goes through the plain writer and not through save_schedule_config, which leaves the
  // connection object unprotected in the text.
  rec::write_schedule_config({{job}}, w);
  rec::create_private_folder(data);
  write_file(data / "schedules.json", out);
  const auto loaded = rec::load_schedule_config(data, *protector);
  ASSERT_EQ(loaded.jobs.size(), 1u);
  EXPECT_EQ(loaded.jobs[0].source_config, job.source_config);
  // The next save stores them protected.
  ASSERT_TRUE(rec::save_schedule_config(data, loaded, *protector));
  EXPECT_EQ(read_file(data / "schedules.json").find("S3cret-Pass"), std::string::npos);
}

TEST_F(StateFiles, ValuesThatCannotBeUnprotectedAreKeptAsStored) {
  rec::ScheduledJob job = export_job();
  job.source_config = connection("ana@example.org");
  ASSERT_TRUE(rec::save_schedule_config(data, {{job}}, *protector));
  const std::string before = read_file(data / "schedules.json");
  // Another user's key (here: another folder's key file) cannot open them.
  TempFolder other;
  auto stranger = corvane::secret::key_file_protector(other.path());
  auto loaded = rec::load_schedule_config(data, *stranger);
  ASSERT_EQ(loaded.jobs.size(), 1u);
  // The stored string itself takes the place of the object, so the job still loads and can be
  // saved again.
  EXPECT_TRUE(rec::is_protected_value(loaded.jobs[0].source_config));
  loaded.jobs[0].last_status = "Failed";
  ASSERT_TRUE(rec::save_schedule_config(data, loaded, *stranger));
  const std::string after = read_file(data / "schedules.json");
  // The texts are compared up to target_config, which covers source_config but stops before the
  // changed last_status. Equal text means that the protected string was written back as it was and
  // not protected a second time.
  EXPECT_EQ(after.substr(0, after.find("\"target_config\"")), before.substr(0, before.find("\"target_config\"")));
  // The owner still opens them.
  EXPECT_EQ(rec::load_schedule_config(data, *protector).jobs[0].source_config, job.source_config);
}

TEST_F(StateFiles, UnusableFilesLoadEmptyAndAreKeptAsBadBeforeTheFirstSave) {
  // Besides broken text the list holds valid JSON of the wrong shape, two documents in a row, a
  // byte order mark and a job with a bad id: one bad job makes the whole file unusable.
  const std::vector<std::string> unusable = {"{}", "[]", "", "  \n", "{\"jobs\": []} {\"jobs\": []}",
                                             "\xef\xbb\xbf{\"jobs\": []}", "{\"jobs\": [{\"id\": 1}]}"};
  for (const auto& text : unusable) {
    TempFolder t;
    const fs::path folder = t.path();
    write_file(folder / "schedules.json", text);
    EXPECT_TRUE(rec::load_schedule_config(folder, *protector).jobs.empty()) << text;
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"schedules.json"})) << "load leaves the file alone";
    ASSERT_TRUE(rec::save_schedule_config(folder, {}, *protector));
    // Beside the two files, the savers' lock file.
    const auto names = names_in(folder);
    ASSERT_EQ(names.size(), 3u) << text;
    EXPECT_TRUE(names[1].starts_with("schedules.json.bad-")) << names[1];
    EXPECT_EQ(names[2], "schedules.json.lock");
    EXPECT_EQ(read_file(folder / names[1]), text);
    EXPECT_EQ(read_file(folder / "schedules.json"), fixture("schedules_empty.json"));
    // Saving over the now valid file keeps no further copy.
    ASSERT_TRUE(rec::save_schedule_config(folder, {}, *protector));
    EXPECT_EQ(names_in(folder).size(), 3u);
  }

  rec::create_private_folder(data);
  write_file(data / "migration_history.json", "{\"history\": []}");
  // An empty list where a map belongs makes the history unusable too. Two names are left
  // afterwards, as no lock file is kept beside the history.
  ASSERT_TRUE(rec::update_migration_state(data, [](rec::MigrationState& s) {
    s.history["k"]["INBOX"] = {};
    return true;
  }));
  const auto names = names_in(data);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("migration_history.json.bad-"));
  EXPECT_EQ(read_file(data / names[1]), "{\"history\": []}");
}

TEST_F(StateFiles, ASaveKilledHalfWayLeavesTheOldFile) {
  ASSERT_TRUE(rec::save_migration_state(data, {}));
  const std::string old_text = read_file(data / "migration_history.json");
  rec::MigrationState big;
  // Two thousand folders make the new text far longer than the old one, so a partly written file
  // could not pass for it.
  for (int i = 0; i < 2000; ++i) big.history["account"]["folder " + std::to_string(i)] = {};
  const std::string new_text = rec::stored_history_text(big);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The function passed in runs before the old file is replaced: killed there, the child leaves
    // the old text in place. A process of its own is needed because SIGKILL cannot be caught and
    // would end the whole test run.
    rec::replace_file(data / "migration_history.json", new_text, [] {
      ::raise(SIGKILL);
      return true;
    });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Had the function not been called, the child would have reached _exit and this check would
  // fail.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(read_file(data / "migration_history.json"), old_text);
  EXPECT_TRUE(rec::load_migration_state(data).history.empty());

  // A full disk half-way: the error is reported and nothing is left behind.
  auto s = rec::replace_file(data / "migration_history.json", new_text, [] { return false; });
  // A function that returns false stands for a failed write and ends the replacement with the text
  // of error 28.
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "No space left on device (os error 28)");
  EXPECT_EQ(read_file(data / "migration_history.json"), old_text);

  // The next save writes the new file and clears the dead saver's temporary file.
  ASSERT_TRUE(rec::save_migration_state(data, big));
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"migration_history.json"}));
  EXPECT_EQ(rec::load_migration_state(data), big);
}

TEST_F(StateFiles, ManyThreadsRecordingAtOnceLoseNoEntry) {
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it while the thread runs. A failed ASSERT
    // inside leaves this thread's function, not the test.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto s = rec::update_migration_state(data, [&](rec::MigrationState& m) {
          // Thread and round make the folder names unique, while t % 3 puts several threads on one
          // account: threads 0, 3 and 6 share account 0. A save built on an outdated read would
          // drop a neighbour's entry and bring the total below 8 * 10 = 80.
          m.history["acct:" + std::to_string(t % 3) + ":"]["folder-" + std::to_string(t) + "-" + std::to_string(i)] = {};
          return true;
        });
        ASSERT_TRUE(s) << s.error();
      }
    });
  }
  for (auto& th : threads) th.join();
  std::size_t entries = 0;
  // The loop binds to a member of the returned state, which keeps that whole temporary alive until
  // the loop ends.
  for (const auto& [account, folders] : rec::load_migration_state(data).history) entries += folders.size();
  EXPECT_EQ(entries, static_cast<std::size_t>(kThreads * kEach));
}

// kProcesses processes adding kEach jobs each to the seeded file at once;
// the ids stored at the end, or none when a save failed in a process.
constexpr int kProcesses = 2, kEach = 20;

std::set<std::string> ids_after_adds_from_processes(const fs::path& data, corvane::secret::Protector& protector) {
  rec::ScheduleConfig seed;
  // The seed job is in the file before the first fork, so the processes add to an existing list.
  // Its id differs from the added ones.
  seed.jobs.push_back(export_job());
  EXPECT_TRUE(rec::save_schedule_config(data, seed, protector));
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
      // Travels to the parent as the exit status, which has room for 0 to 255; at most 20 saves
      // can fail here. _exit skips destructors and exit handlers, so the child does not tidy up
      // the parent's objects or go on with its test run.
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        // The change is made to the configuration handed in by the update. Adding to a copy loaded
        // earlier would write over the other process's jobs.
        auto s = rec::update_schedule_config(data, protector, [&](rec::ScheduleConfig& c) {
          rec::ScheduledJob job = export_job();
          job.id = "p" + std::to_string(p) + "-" + std::to_string(i);
          job.source_config = connection(job.id);
          c.jobs.push_back(std::move(job));
          return true;
        });
        if (!s) ++failed;
      }
      ::_exit(failed);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed saves in one process";
  }
  std::set<std::string> ids;
  for (const auto& job : rec::load_schedule_config(data, protector).jobs) ids.insert(job.id);
  return ids;
}

void expect_every_add(const std::set<std::string>& ids) {
  // One seed job and 2 * 20 added ones make 41.
  EXPECT_EQ(ids.size(), std::size_t(1 + kProcesses * kEach));
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(ids.count("p" + std::to_string(p) + "-" + std::to_string(i))) << p << " " << i;
}

TEST_F(StateFiles, TwoProcessesChangingTheJobsAtOnceLoseNothing) {
  // The application and corvane-cli on one data folder: each answered change
  // must be in the file at the end.
  expect_every_add(ids_after_adds_from_processes(data, *protector));
}

// A lock file that no process of the user can open (a folder, a symbolic
// link, one left by a run as another user) is never taken for granted: the
// savers lock a stand-in in the runtime folder instead and say so, and where
// there is none either a save changes nothing and says why.
TEST_F(StateFiles, ALockFileThatCannotBeOpenedIsNeverTakenForGranted) {
  // A folder of its own for each case: the warning is given once per lock
  // file and trouble.
  fs::path folder;
  // The functions in the table capture folder and lock by reference and run later, so the loop
  // must set both before it calls make.
  fs::path lock;
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be shown here
    const char* named;           // how the warning names the trouble
  };
  const Case cases[] = {
      {"a folder", [&] { return fs::create_directories(lock); }, " is a folder"},
      {"a dangling symbolic link", [&] { return ::symlink("/nonexistent/corvane.lock", lock.c_str()) == 0; },
       " is a symbolic link"},
      {"a symbolic link to a file", [&] {
         write_file(tmp.path() / "elsewhere", "");
         return ::symlink((tmp.path() / "elsewhere").c_str(), lock.c_str()) == 0;
       }, " is a symbolic link"},
      // Even root cannot open an immutable file for writing: the form of a
      // lock file that belongs to another user, where tests run as root.
      {"an immutable file", [&] {
         write_file(lock, "");
         // The quotes are needed since the folder is named after the case and contains spaces.
         // Where the flag cannot be set, for want of rights or of support by the file system, the
         // command fails and the case is skipped.
         return std::system(("chattr +i '" + lock.string() + "' 2>/dev/null").c_str()) == 0;
       }, " cannot be opened: Operation not permitted"},
  };
  const char* runtime_before = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because the setenv calls below may invalidate the text that getenv points to.
  // Afterwards the pointer itself is tested just for null.
  const std::string saved_runtime = runtime_before ? runtime_before : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder = tmp.path() / c.what;
    lock = folder / "schedules.json.lock";
    fs::create_directories(folder);
    if (!c.make()) {
      std::cout << "not shown here: " << c.what << "\n";
      continue;
    }
    const fs::path runtime = tmp.path() / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::testing::internal::CaptureStdout();
    expect_every_add(ids_after_adds_from_processes(folder, *protector));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(lock.string() + c.named), std::string::npos) << out;
    EXPECT_NE(out.find("is locked in its place"), std::string::npos) << out;
    EXPECT_FALSE(fs::is_empty(runtime / "com.zentaro.corvane" / "locks"));

    // No stand-in either: nothing is saved, and the text names the lock file.
    write_file(tmp.path() / "not-a-folder", "");
    ::setenv("XDG_RUNTIME_DIR", (tmp.path() / "not-a-folder").c_str(), 1);
    // XDG_RUNTIME_DIR now names a regular file, below which no folder for locks can be made.
    const std::string before = read_file(folder / "schedules.json");
    auto refused = rec::update_schedule_config(folder, *protector, [](rec::ScheduleConfig& config) {
      config.jobs.clear();
      return true;
    });
    ASSERT_FALSE(refused);
    // rfind with position 0 can match at the start alone, so this asks that the error begins with
    // the lock file's path.
    EXPECT_EQ(refused.error().rfind(lock.string() + c.named, 0), 0u) << refused.error();
    EXPECT_NE(refused.error().find("nothing is saved"), std::string::npos) << refused.error();
    EXPECT_EQ(read_file(folder / "schedules.json"), before);
    // An immutable file cannot be deleted, so the flag comes off before the folder is cleared
    // away. In the other cases there is no flag to undo and the result is ignored.
    std::system(("chattr -i '" + lock.string() + "' 2>/dev/null").c_str());
    fs::remove(tmp.path() / "not-a-folder");
  }
  // Puts the variable back as it was, unset included, since later tests in this process share the
  // environment.
  if (runtime_before) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(StateFiles, SaveFailuresGiveTheOperatingSystemsText) {
  TempFolder t;
  write_file(t.path() / "blocker", "x");
  // The path given as data folder is itself a regular file, so nothing can be created below it and
  // the system answers ENOTDIR, number 20.
  auto s = rec::save_migration_state(t.path() / "blocker", {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Not a directory (os error 20)");

  if (::geteuid() != 0) {  // root may write anything
    ASSERT_TRUE(rec::save_migration_state(data, {}));
    ::chmod((data / "migration_history.json").c_str(), 0400);
    rec::MigrationState one;
    one.history["k"]["INBOX"] = {};
    // The folder is still writable, so a rename over the file would be possible; the refusal shows
    // that the file's own read-only mode is respected.
    s = rec::save_migration_state(data, one);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Permission denied (os error 13)");
    EXPECT_EQ(read_file(data / "migration_history.json"), fixture("migration_history_empty.json"));

    // A damaged file that cannot be kept aside is not saved over either.
    const fs::path locked = t.path() / "locked";
    rec::create_private_folder(locked);
    write_file(locked / "schedules.json", "damaged");
    ::chmod(locked.c_str(), 0500);
    // With mode 0500 no name in the folder can be added or changed, so the damaged file cannot be
    // moved aside. The save must then stop, as going on would destroy the one copy of that text.
    // Write access is given back right after the call.
    s = rec::save_schedule_config(locked, {}, *protector);
    ::chmod(locked.c_str(), 0700);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "schedules.json could not be read and could not be kept aside: Permission denied (os error 13)");
    EXPECT_EQ(read_file(locked / "schedules.json"), "damaged");

    // So is a folder in the file's place; the text names it.
    fs::remove(locked / "schedules.json");
    fs::create_directory(locked / "schedules.json");
    ::chmod(locked.c_str(), 0500);
    s = rec::save_schedule_config(locked, {}, *protector);
    ::chmod(locked.c_str(), 0700);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), (locked / "schedules.json").string() +
                             " is a folder, not a regular file, and could not be kept aside: Permission denied (os error 13)");
    EXPECT_TRUE(fs::is_directory(locked / "schedules.json"));
  }
}

namespace {

// What the logger writes to standard output while `body` runs.
std::string logged_while(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  // gtest allows one capture of standard output at a time, so the body must not call logged_while
  // again.
  body();
  return ::testing::internal::GetCapturedStdout();
}

// Puts something that is no regular file at the path.
void make_in_place(const std::string& kind, const fs::path& at) {
  if (kind == "a folder") {
    // The entry inside shows later that the folder was moved together with its content.
    fs::create_directories(at / "inside");
  } else if (kind == "a named pipe") {
    ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
  } else {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // strcpy also writes the closing zero, hence less than and not equal. On failure ASSERT leaves
    // this helper, not the calling test.
    ASSERT_LT(at.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, at.c_str());
    // bind creates the socket's name in the folder, and the name stays there after the descriptor
    // is closed.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
}

}  // namespace

TEST_F(StateFiles, WhatIsNoRegularFileReadsAsEmptyWithoutBlockingAndIsKeptAsideBeforeASave) {
  for (const std::string kind : {"a folder", "a named pipe", "a socket"}) {
    for (const char* name : {"schedules.json", "migration_history.json"}) {
      SCOPED_TRACE(kind + " as " + name);
      TempFolder t;
      const fs::path folder = t.path();
      const fs::path file = folder / name;
      make_in_place(kind, file);
      const bool schedules = std::string(name) == "schedules.json";
      auto load = [&] {
        return schedules ? rec::load_schedule_config(folder, *protector).jobs.empty()
                         : rec::load_migration_state(folder).history.empty();
      };
      // A reader held by a named pipe would hold this test: bounded here.
      auto loading = std::async(std::launch::async, [&] { return logged_while([&] { EXPECT_TRUE(load()); }); });
      // A plain open of a named pipe for reading waits until a writer appears, which is how a load
      // could hang here.
      if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the held reader go (a writer opens the pipe and leaves), then fail.
        ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
        // The future from std::async waits in its destructor, so leaving through FAIL while the
        // reader is still held would hang the test.
        loading.wait();
        FAIL() << "the load blocked";
      }
      EXPECT_NE(loading.get().find(file.string() + " is " + kind + ", not a regular file; it is read as empty"),
                std::string::npos);
      EXPECT_EQ(logged_while([&] { EXPECT_TRUE(load()); }), "") << "named once, not at every load";

      const std::string saved = logged_while([&] {
        ASSERT_TRUE(schedules ? rec::save_schedule_config(folder, {}, *protector) : rec::save_migration_state(folder, {}));
      });
      EXPECT_NE(saved.find(file.string() + " was " + kind + ", not a regular file; it is kept as " + name + ".bad-"),
                std::string::npos)
          << saved;
      EXPECT_EQ(read_file(file), fixture(schedules ? "schedules_empty.json" : "migration_history_empty.json"));
      std::vector<std::string> kept;
      // Selected by prefix and not by count, since schedules.json also has a lock file beside it.
      for (const auto& n : names_in(folder))
        if (n.starts_with(std::string(name) + ".bad-")) kept.push_back(n);
      ASSERT_EQ(kept.size(), 1u);
      // The folder, pipe or socket must have the same kind under its new name, so it was moved and
      // not copied as text.
      EXPECT_EQ(rec::not_regular_file(folder / kept[0]), std::optional<std::string>(kind));
      if (kind == "a folder") {
        EXPECT_TRUE(fs::exists(folder / kept[0] / "inside"));
      }
    }
  }
}

TEST_F(StateFiles, SavingOverASymbolicLinkWritesWhereItLeads) {
  TempFolder elsewhere;
  rec::create_private_folder(data);
  rec::ScheduleConfig config{{export_job()}};

  // A link to a file, through a second link: both links stay, the file
  // gets the text, and loads read it.
  write_file(elsewhere.path() / "real.json", "{\"jobs\": []}");
  fs::create_symlink("real.json", elsewhere.path() / "hop.json");  // relative to its own folder
  fs::create_symlink(elsewhere.path() / "hop.json", data / "schedules.json");
  ASSERT_TRUE(fs::equivalent(data / "schedules.json", elsewhere.path() / "real.json"));
  ASSERT_TRUE(rec::save_schedule_config(data, config, *protector));
  EXPECT_TRUE(fs::is_symlink(data / "schedules.json"));
  EXPECT_TRUE(fs::is_symlink(elsewhere.path() / "hop.json"));
  EXPECT_EQ(read_file(elsewhere.path() / "real.json"), fixture("schedules_one_export.json"));
  EXPECT_EQ(rec::load_schedule_config(data, *protector), config);

  // A link that leads nowhere yet: the file is made where it leads.
  fs::create_symlink(elsewhere.path() / "history.json", data / "migration_history.json");
  ASSERT_TRUE(rec::save_migration_state(data, {}));
  EXPECT_TRUE(fs::is_symlink(data / "migration_history.json"));
  EXPECT_EQ(read_file(elsewhere.path() / "history.json"), fixture("migration_history_empty.json"));

  // Links that cannot be written through say why; nothing is moved.
  struct Case {
    // make builds the link and error gives the text expected for it; both are functions because
    // the temporary paths are known at run time only.
    std::function<void(const fs::path& link)> make;
    std::function<std::string(const fs::path& link)> error;
  };
  const Case cases[] = {
      {[&](const fs::path& link) {
         fs::create_directories(elsewhere.path() / "a-folder");
         fs::create_symlink(elsewhere.path() / "a-folder", link);
       },
       [&](const fs::path&) {
         return "schedules.json is a symbolic link to " + (elsewhere.path() / "a-folder").string() +
                ", which is a folder, not a regular file; nothing is saved";
       }},
      {[&](const fs::path& link) {
         // The two links lead to each other, so resolving them ends in ELOOP, number 40.
         fs::create_symlink(link.parent_path() / "loop-b", link);
         fs::create_symlink(link, link.parent_path() / "loop-b");
       },
       [](const fs::path&) {
         return std::string("schedules.json is a symbolic link that cannot be followed: ") +
                "Too many levels of symbolic links (os error 40)";
       }},
      {[&](const fs::path& link) { fs::create_symlink(elsewhere.path() / "missing" / "x.json", link); },
       [&](const fs::path&) {
         // The folder "missing" does not exist. A link to an absent file in an existing folder is
         // written through, as history.json shows above, but a save creates no folder at the far
         // end of a link.
         return "schedules.json is a symbolic link to " + (elsewhere.path() / "missing" / "x.json").string() +
                ", which cannot be written: No such file or directory (os error 2)";
       }},
  };
  for (const auto& c : cases) {
    TempFolder t;
    const fs::path link = t.path() / "schedules.json";
    c.make(link);
    auto s = rec::save_schedule_config(t.path(), config, *protector);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.error(link));
    // Unlike a damaged file, such a link is not renamed to a ".bad-" name: it stays in place, and
    // a load through it gives no jobs.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(rec::load_schedule_config(t.path(), *protector).jobs.empty());
  }
}

namespace {

constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;

// A file of the size that takes no room on the disk (a hole).
void make_sparse(const fs::path& file, std::uintmax_t size) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << std::strerror(errno);
  ::close(fd);
}

// Gives the length and not the room used on the disk, so a sparse file of kGiB counts as
// 1073741824. A failed stat gives 0.
std::uintmax_t size_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

}  // namespace

TEST_F(StateFiles, AFileAboveTheBoundIsNotReadAndOneAtItIs) {
  TempFolder t;
  const fs::path file = t.path() / "schedules.json";
  const std::string record = "{\"jobs\": []}";
  struct Case {
    std::uintmax_t size;
    bool read;
  };
  // The limit itself is still allowed: with 8 MiB, 8388608 bytes are read and 8388609 are refused,
  // with that number in the message.
  for (const Case c : {Case{rec::kStateFileSizeLimit, true}, Case{rec::kStateFileSizeLimit + 1, false}}) {
    SCOPED_TRACE(c.size);
    // Trailing spaces are valid in JSON, so the two files differ in size alone: the 12 bytes of
    // the record, then filler up to c.size.
    write_file(file, record + std::string(static_cast<std::size_t>(c.size) - record.size(), ' '));
    ASSERT_EQ(size_of(file), c.size);
    const rec::StateFileRead read = rec::read_state_file(file);
    EXPECT_EQ(read.text.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(read.text->size(), c.size);
      EXPECT_FALSE(read.unusable);
    } else {
      EXPECT_EQ(read.unusable, "larger than the 8 MiB a state file may hold (" + std::to_string(c.size) + " bytes)");
    }
  }
}

TEST_F(StateFiles, AHugeSparseFileIsReadAsEmptyAtOnceWithLittleMemoryAndKeptAsideBeforeASave) {
  for (const char* name : {"schedules.json", "migration_history.json"}) {
    SCOPED_TRACE(name);
    TempFolder t;
    const fs::path folder = t.path();
    const fs::path file = folder / name;
    make_sparse(file, kGiB);
    const bool schedules = std::string(name) == "schedules.json";
    const std::string too_large = "larger than the 8 MiB a state file may hold (" + std::to_string(kGiB) + " bytes)";

    // Reading a gigabyte would take seconds and a gigabyte of memory; the
    // watchdog only keeps a regression from holding the suite for long.
    corvane::testing::reset_largest_allocation();
    const auto start = std::chrono::steady_clock::now();
    auto loading = std::async(std::launch::async, [&] {
      return logged_while([&] {
        EXPECT_TRUE(schedules ? rec::load_schedule_config(folder, *protector).jobs.empty()
                              : rec::load_migration_state(folder).history.empty());
      });
    });
    ASSERT_EQ(loading.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::string loaded = loading.get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // 50 << 20 is 52428800 bytes, far below the 1073741824 of the file, so one buffer sized to the
    // file would fail here.
    EXPECT_LT(corvane::testing::largest_allocation(), std::size_t{50} << 20);
    EXPECT_NE(loaded.find(file.string() + " is " + too_large + "; it is read as empty"), std::string::npos) << loaded;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{name}) << "a load leaves the file alone";

    // The change is saved, the huge file kept aside untouched.
    corvane::testing::reset_largest_allocation();
    const auto saving = std::chrono::steady_clock::now();
    // The allocation record was set back just before, so the limits below judge the update alone:
    // keeping the file aside must not read its content into memory.
    const std::string saved = logged_while([&] {
      ASSERT_TRUE(schedules ? rec::update_schedule_config(folder, *protector,
                                                          [](rec::ScheduleConfig& c) {
                                                            c.jobs.push_back(export_job());
                                                            return true;
                                                          })
                            : rec::update_migration_state(folder, [](rec::MigrationState& s) {
                                s.history["k"]["INBOX"] = {};
                                return true;
                              }));
    });
    EXPECT_LT(std::chrono::steady_clock::now() - saving, std::chrono::seconds(3));
    EXPECT_LT(corvane::testing::largest_allocation(), std::size_t{50} << 20);
    EXPECT_NE(saved.find(std::string(name) + " is " + too_large + "; it is kept as " + name + ".bad-"),
              std::string::npos)
        << saved;
    std::vector<std::string> kept;
    for (const auto& n : names_in(folder))
      if (n.starts_with(std::string(name) + ".bad-")) kept.push_back(n);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(size_of(folder / kept[0]), kGiB);
    EXPECT_LT(size_of(file), std::uintmax_t{4096});
    if (schedules) {
      EXPECT_EQ(rec::load_schedule_config(folder, *protector).jobs.size(), 1u);
    } else {
      EXPECT_EQ(rec::load_migration_state(folder).history.size(), 1u);
    }
  }
}

TEST_F(StateFiles, AValidFileIsKeptInPlaceByAnUpdateAndAnInvalidOneAsideOnce) {
  // The update reads the file once: what it loaded decides whether the save
  // first keeps it aside.
  for (const auto& [text, kept_aside] :
       std::vector<std::pair<std::string, bool>>{{"{\"history\": {}}", false}, {"{\"history\": []}", true}}) {
    SCOPED_TRACE(text);
    TempFolder t;
    write_file(t.path() / "migration_history.json", text);
    // The first round finds the given text and moves it aside if it is unusable; the second finds
    // the valid file the first one wrote. So the count is 1 or 0 and not 2.
    for (int round = 0; round < 2; ++round)
      ASSERT_TRUE(rec::update_migration_state(t.path(), [&](rec::MigrationState& s) {
        s.history["k"]["F" + std::to_string(round)] = {};
        return true;
      }));
    std::size_t bad = 0;
    for (const auto& n : names_in(t.path())) bad += n.starts_with("migration_history.json.bad-");
    EXPECT_EQ(bad, kept_aside ? 1u : 0u);
    // F0 and F1 must both be there, so the second round built on what the first one saved.
    EXPECT_EQ(rec::load_migration_state(t.path()).history["k"].size(), 2u);
  }
}
