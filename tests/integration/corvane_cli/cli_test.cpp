// Runs the corvane-cli binary as the integration tests of later subsystems do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/deep_json.h"

namespace corvane {
namespace {

using testing::ChildProcess;
using testing::run_child;

const std::string kCli = CORVANE_CLI_PATH;

// Gives each test a fresh data directory and removes it afterwards, so no state passes from one
// test to the next.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
    // string, and data_dir is taken from it only afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    data_dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(data_dir); }

  // Puts the program and its data directory in front of the given arguments; a test that adds
  // options such as --window passes them in rest.
  std::vector<std::string> cli(std::vector<std::string> rest) {
    std::vector<std::string> argv = {kCli, "--data-dir", data_dir.string()};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
  }

  std::filesystem::path data_dir;
};

TEST_F(CliTest, ReplyOnStandardOutputAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  // The rows cover a reply with a value, null replies with and without an argument text, a name
  // differing only in case, an argument of the wrong type, and a command whose state is not set
  // up. The failures exit with 1 and still print on standard output.
  const Case cases[] = {
      {{"call", "get_current_progress", "{}"}, 0, R"({"current":0,"total":0,"folder":"","is_running":false})" "\n"},
      {{"call", "pause_migration", "{}"}, 0, "null\n"},
      {{"call", "resume_migration"}, 0, "null\n"},
      {{"call", "Pause_migration", "{}"}, 1, "Command Pause_migration not found\n"},
      {{"call", "login_imap", R"({"server":"localhost","port":"993"})"},
       1,
       "invalid args `port` for command `login_imap`: invalid type: string \"993\", expected u16\n"},
      {{"call", "get_scheduled_jobs", "{}"},
       1,
       "state not managed for field `state` on command `get_scheduled_jobs`. You must call `.manage()` before "
       "using this command\n"},
  };
  for (const auto& c : cases) {
    auto r = run_child(cli(c.args));
    // Every row has at least two arguments, so args[1] exists and names the command in a failure
    // message.
    EXPECT_EQ(r.exit_code, c.code) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

TEST_F(CliTest, UsageErrors) {
  // No command, a call without a name, an unknown command and broken JSON: each must exit with 2,
  // apart from the 1 of a failed command, and leave standard output empty.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"call"}, {"run", "x"},
                                        {"call", "exit_app", "{not json"}}) {
    auto r = run_child(cli(args));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliTest, WindowCommandsAndOpenerGoToStandardError) {
  auto r = run_child(cli({"--window", "welcome", "call", "start_app", "{}"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "null\n");
  // Compares the whole list, so an extra line or another order fails too: the main window is shown
  // and focused before the welcome window closes.
  EXPECT_EQ(r.err_lines(), (std::vector<std::string>{R"({"shell":"show_window","window":"main"})",
                                                     R"({"shell":"focus_window","window":"main"})",
                                                     R"({"shell":"close_window","window":"welcome"})"}));

  auto logs = run_child(cli({"call", "open_log_folder"}));
  EXPECT_EQ(logs.exit_code, 0);
  EXPECT_EQ(logs.err_lines(),
            (std::vector<std::string>{R"({"shell":"open_folder","path":")" + (data_dir / "logs").string() + "\"}"}));
}

TEST_F(CliTest, AnOpenButSilentStandardInputDoesNotHoldTheCall) {
  ChildProcess child(cli({"call", "pause_migration", "{}"}));  // stdin is a pipe nobody writes
  // The child's input is still open here, so a program that read it to the end before answering
  // would not finish; the 10 seconds bound the wait.
  auto r = child.wait(std::chrono::seconds(10));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "null\n");
}

// Arguments nested past the bound of every JSON text read are refused with
// its text, on the command line and in serve mode, where the program then
// goes on answering.
TEST_F(CliTest, ArgumentsNestedPastTheBoundAreRefusedAndServeModeLivesOn) {
  using corvane::testing::nested_arrays_text;
  // At two brackets a level this is about 100,000 bytes, under the 128 KiB Linux allows for one
  // argument. The serve case below nests twice as deep and goes through standard input, where that
  // limit does not apply.
  const std::string job_args = R"({"job":)" + nested_arrays_text(50000) + "}";
  auto once = run_child(cli({"call", "add_scheduled_job", job_args}));
  EXPECT_EQ(once.exit_code, 2);
  EXPECT_EQ(once.out, "");
  EXPECT_EQ(once.err, "corvane-cli: the arguments: JSON nesting deeper than 512 levels\n");

  ChildProcess serve(cli({"serve"}));
  const std::string deep_line =
      R"({"cmd":"add_scheduled_job","args":{"job":{"id":"x","source_config":)" + nested_arrays_text(100000) + "}}}";
  ASSERT_TRUE(serve.write_line(deep_line));
  // The answer to this second request shows that the loop survived the first, and its empty list
  // that the refused job was not stored.
  ASSERT_TRUE(serve.write_line(R"({"cmd":"get_scheduled_jobs","args":{}})"));
  ASSERT_TRUE(serve.wait_for_err(R"({"control":"get_scheduled_jobs","ok":true,"reply":[]})")) << serve.err_so_far();
  // Closed only after the reply has been seen; the end of input is then what lets serve mode
  // finish, with exit code 0.
  serve.close_stdin();
  auto r = serve.wait(std::chrono::seconds(10));
  EXPECT_EQ(r.exit_code, 0);
  // Searches for the tail of the refusal line only, so the fields before "ok" are left unchecked.
  EXPECT_NE(r.err.find(R"(,"ok":false,"error":"JSON nesting deeper than 512 levels"})"), std::string::npos);
}

}  // namespace
}  // namespace corvane
