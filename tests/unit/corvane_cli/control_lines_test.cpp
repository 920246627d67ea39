/*
 * Feeds text to read_control_lines and checks the JSON answers and the run state they leave
 * behind. The fixture wires a StderrShell, an App and a Dispatcher together; the shell's sink
 * stores each line under a mutex and wakes feed(), which blocks until enough answers are in. The
 * stored lines are not cleared within a test, so later checks build on earlier ones. The last test
 * calls a StderrShell directly, with no App behind it.
 */
#include "control_lines.h"

#include <gtest/gtest.h>

#include <sstream>

#include "imap_service/runs/run_control.h"
#include "lib/application_commands.h"
#include "lib/shared_records.h"
#include "support/deep_json.h"

namespace corvane::cli {
namespace {

using namespace std::chrono_literals;

class ControlLinesTest : public ::testing::Test {
 protected:
  // The body runs after all members are built, so app is complete here. state() dereferences what
  // find() returns without a check, so the record has to be managed before a test asks for it.
  ControlLinesTest() { manage_run_records(app); }

  // Feeds the lines and waits until each has been answered.
  void feed(const std::string& text, std::size_t answers) {
    std::istringstream in(text);
    read_control_lines(in, dispatcher, shell, "main");
    // The answers may already be in when the wait starts; the predicate is tested first, so no
    // wake-up is lost. The count is the total since the fixture was built, not the number for this
    // call.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return lines.size() >= answers; })) << lines.size();
  }
  RunControl state() { return app.state().find<MigrationManager>()->get(); }

  // Declared before shell, app and dispatcher because members are destroyed in reverse: the sink's
  // mutex, condition and list outlive the objects that may still write through it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  StderrShell shell{[this](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
    changed.notify_all();
  }};
  App app{shell, Settings{}, std::filesystem::path("/nonexistent/corvane-cli-test")};
  Dispatcher dispatcher{app, application_command_table()};
};

TEST_F(ControlLinesTest, EachLineSendsItsCommand) {
  feed("pause\n", 1);
  EXPECT_EQ(lines.back(), R"({"control":"pause","ok":true,"reply":null})");
  EXPECT_EQ(state(), RunControl::Paused);
  // Blanks and the carriage return around the word are dropped, and the empty line gets no answer,
  // so the total rises by one.
  feed("  resume \r\n\n", 2);
  EXPECT_EQ(lines.back(), R"({"control":"resume","ok":true,"reply":null})");
  EXPECT_EQ(state(), RunControl::Running);
  feed("stop\n", 3);  // a task: answered from a worker
  EXPECT_EQ(lines.back(), R"({"control":"stop","ok":true,"reply":null})");
  EXPECT_EQ(state(), RunControl::Stopped);
  feed("progress\n", 4);
  EXPECT_EQ(lines.back(),
            R"({"control":"progress","ok":true,"reply":{"current":0,"total":0,"folder":"","is_running":false}})");
}

TEST_F(ControlLinesTest, UnknownLineIsAnsweredAndChangesNothing) {
  feed("Pause\nexit_app\n", 2);
  EXPECT_EQ(lines[0], R"({"control":"Pause","ok":false,"error":"unknown control line"})");
  EXPECT_EQ(lines[1], R"({"control":"exit_app","ok":false,"error":"unknown control line"})");
  EXPECT_EQ(state(), RunControl::Running);
}

// A command line may nest as deep as the bound of every JSON text read (the
// line itself, its args and the value taking a level each); a deeper one is
// answered with the bound's text, and the reader goes on with the next line.
TEST_F(ControlLinesTest, CommandLinesNestedPastTheBoundAreAnsweredAndTheReaderGoesOn) {
  using corvane::testing::nested_arrays_text;
  // With the line and args as two levels, 510 arrays make 512 and pass, while 511 make 513 and are
  // refused.
  auto line_with = [](std::size_t levels) {
    return R"({"cmd":"get_current_progress","args":{"x":)" + nested_arrays_text(levels) + "}}";
  };
  const std::string refused = R"(,"ok":false,"error":"JSON nesting deeper than 512 levels"})";
  feed(line_with(100000) + "\n" + line_with(511) + "\n" + line_with(510) + "\nprogress\n", 4);
  for (int i : {0, 1}) {
    // Guards the subtraction two lines down, which would wrap around on an answer shorter than the
    // expected ending.
    ASSERT_GE(lines[i].size(), refused.size());
    EXPECT_EQ(lines[i].substr(0, 20), R"({"control":"{\"cmd\")") << i;
    EXPECT_EQ(lines[i].substr(lines[i].size() - refused.size()), refused) << i;
  }
  const std::string progress = R"("ok":true,"reply":{"current":0,"total":0,"folder":"","is_running":false}})";
  EXPECT_EQ(lines[2], R"({"control":"get_current_progress",)" + progress);
  EXPECT_EQ(lines[3], R"({"control":"progress",)" + progress);
}

// The sink runs within each call here, so the list needs no lock. The event's payload is placed in
// the line as JSON, not as a quoted string.
TEST(StderrShellLines, EventsAndShellOperationsAreOneJsonLineEach) {
  std::vector<std::string> lines;
  StderrShell shell([&](const std::string& line) { lines.push_back(line); });
  shell.emit("migration-progress", R"({"current":1,"total":2,"folder":"INBOX","is_running":true})");
  shell.show_window("main");
  shell.open_folder("/data/logs");
  shell.request_exit(0);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"event":"migration-progress","payload":{"current":1,"total":2,"folder":"INBOX","is_running":true}})",
                       R"({"shell":"show_window","window":"main"})",
                       R"({"shell":"open_folder","path":"/data/logs"})",
                       R"({"shell":"request_exit","code":0})"}));
}

}  // namespace
}  // namespace corvane::cli
