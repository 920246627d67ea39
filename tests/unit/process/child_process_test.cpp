/*
 * Runs short shell scripts as child processes and checks both directions: output and the end of
 * the program arrive as events, input goes out through write_all. The event stream gives the lines
 * of both outputs and then one Terminated event, after which next() gives nothing more. Tests that
 * drain the stream therefore need a program that ends by itself or is killed first. Failed starts
 * and failed writes come back as return values with a text, and the failure kind tells a time-out
 * from a refusal.
 */
#include "platform/process/child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::process {
namespace {

using namespace std::chrono_literals;
using Kind = ProcessEvent::Kind;

// The script is a single argument after -c, so loops and redirections are the shell's work and
// spawn passes them on untouched.
SpawnedProcess shell(const std::string& script, SpawnOptions options = {}) {
  auto spawned = spawn("/bin/sh", {"-c", script}, options);
  EXPECT_TRUE(spawned) << spawned.error();
  return std::move(spawned.value());
}

// Blocks until the stream has ended, so it returns only once the program is over.
std::vector<ProcessEvent> all_events(EventStream& events) {
  std::vector<ProcessEvent> out;
  while (auto e = events.next()) out.push_back(std::move(*e));
  return out;
}

// Picks one output because the two are separate pipes: order holds within each, but not between
// them.
std::vector<std::string> lines_of(const std::vector<ProcessEvent>& events, Kind kind) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.kind == kind) out.push_back(e.text);
  return out;
}

TEST(ChildProcess, LinesFromBothOutputsThenOneEndEvent) {
  // The doubled backslashes leave the escapes to printf. "one" loses its CR along with the LF, and
  // "last" is still a line although no line end follows it.
  auto p = shell("printf 'one\\r\\ntwo\\n' ; printf 'oops\\n' >&2 ; printf 'last'; exit 3");
  auto events = all_events(p.events);
  EXPECT_EQ(lines_of(events, Kind::Stdout), (std::vector<std::string>{"one", "two", "last"}));
  EXPECT_EQ(lines_of(events, Kind::Stderr), (std::vector<std::string>{"oops"}));
  ASSERT_FALSE(events.empty());
  const ProcessEvent& end = events.back();
  EXPECT_EQ(end.kind, Kind::Terminated);
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_FALSE(end.signal);
  int ends = 0;
  for (const auto& e : events) ends += e.kind == Kind::Terminated;
  EXPECT_EQ(ends, 1);
  // The stream stays ended.
  EXPECT_FALSE(p.events.next());
}

TEST(ChildProcess, EndBySignalCarriesTheSignalAndNoExitCode) {
  // $$ is the shell's own process id, so the shell ends itself. The sleep is reached only if the
  // signal fails to do so.
  auto p = shell("kill -TERM $$; sleep 5");
  auto events = all_events(p.events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::Terminated);
  EXPECT_EQ(events.back().signal, SIGTERM);
  EXPECT_FALSE(events.back().exit_code);
}

TEST(ChildProcess, KillEndsTheProgram) {
  // exec puts sleep in the shell's place, so the signal hits the sleeping process itself and no
  // second one is left holding the output pipes.
  auto p = shell("echo started; exec sleep 30");
  // Waiting for the first line makes sure the script is running before it is killed.
  auto first = p.events.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "started");
  p.child->kill();
  auto events = all_events(p.events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().signal, SIGKILL);
  p.child->kill();  // after the end: nothing happens
}

TEST(ChildProcess, StartFailuresGiveTheSystemsText) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/corvane-spawn-XXXXXX";
  ASSERT_TRUE(::mkdtemp(folder));
  // The first file lacks the execute bit. The second has it, but its content is no format the
  // system can run.
  const std::string plain = std::string(folder) + "/not-executable", garbage = std::string(folder) + "/garbage";
  std::ofstream(plain) << "#!/bin/sh\n";
  ::chmod(plain.c_str(), 0644);
  std::ofstream(garbage) << "\x01\x02 not a program";
  ::chmod(garbage.c_str(), 0755);
  struct Case {
    std::string program;
    std::string text;
  };
  const Case cases[] = {
      {"/nonexistent/ravelin", "No such file or directory"},
      {"", "No such file or directory"},
      {plain, "Permission denied"},
      {garbage, "Exec format error"},
  };
  for (const auto& c : cases) {
    auto spawned = spawn(c.program);
    ASSERT_FALSE(spawned) << c.program;
    EXPECT_EQ(spawned.error(), c.text);
  }
  std::filesystem::remove_all(folder);
}

TEST(ChildProcess, WritesWaitUntilTheSlowReaderHasTakenEverything) {
  // The program reads nothing for a while, then counts what it was sent.
  auto p = shell("sleep 0.3; wc -c");
  // 3 << 20 is 3145728 bytes, far more than a pipe holds by default, so write_all has to wait
  // through the sleep.
  const std::string big(3 << 20, 'x');
  ASSERT_TRUE(p.child->write_all(big, 10s));
  // wc counts until its input ends, so without this close it would never print.
  p.child->close_stdin();
  auto events = all_events(p.events);
  auto out = lines_of(events, Kind::Stdout);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::stoul(out[0]), big.size());
  EXPECT_EQ(events.back().exit_code, 0);
}

TEST(ChildProcess, AClosedInputIsAnErrorReturnNotASignal) {
  // The shell closes its own input before the echo. Once that line is read, the pipe has no reader
  // and the write must fail.
  auto p = shell("exec 0<&-; echo closed; sleep 5");
  auto first = p.events.next();
  ASSERT_TRUE(first);
  const std::string line(1 << 20, 'y');
  // Writing to a pipe without a reader raises SIGPIPE, whose default action would end the test
  // process.
  auto written = p.child->write_all(line, 5s);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Broken pipe");
  // A refusal, not a time-out: nothing says the program is hung.
  EXPECT_EQ(written.failure().kind, ErrorKind::Unspecified);
  // Still here: the write did not end this process. Later writes fail too.
  EXPECT_FALSE(p.child->write_all("more\n", 1s));
  p.child->close_stdin();
  auto after_close = p.child->write_all("more\n", 1s);
  ASSERT_FALSE(after_close);
  EXPECT_EQ(after_close.failure().kind, ErrorKind::Unspecified);
  p.child->kill();
}

TEST(ChildProcess, AProgramThatStopsReadingFailsTheWriteAfterTheStallTimeout) {
  auto p = shell("exec sleep 10");
  // The program never reads, so the pipe fills and then nothing more is taken. The 300 ms run from
  // there.
  const std::string line(4 << 20, 'z');
  const auto started = std::chrono::steady_clock::now();
  auto written = p.child->write_all(line, 300ms);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "the program stopped reading its input (nothing taken for 300 ms)");
  // The caller learns it timed out from the kind, whatever the text.
  EXPECT_EQ(written.failure().kind, ErrorKind::Transient);
  // The bound lies well below the ten seconds of the sleep, which shows that the stall limit ended
  // the write and not the end of the program.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  p.child->kill();
}

TEST(ChildProcess, ADroppedStreamDoesNotBlockAChattyProgram) {
  // The script prints 3000 lines and the test takes one. If the rest were held back once the
  // stream is gone, the shell would hang in echo and never end.
  auto p = shell("i=0; while [ $i -lt 3000 ]; do echo line $i; i=$((i+1)); done; echo done >&2",
                 SpawnOptions{1 << 20, 4});
  auto first = p.events.next();
  ASSERT_TRUE(first);
  { EventStream dropped = std::move(p.events); }
  // The program runs to its end although nobody takes its events; its
  // input pipe then reports the closed reader.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  Status written;
  while (std::chrono::steady_clock::now() < deadline) {
    // The script reads no input, and two bytes every 20 ms cannot fill the pipe before the
    // deadline. A failed write thus means that the shell has ended.
    written = p.child->write_all("x\n", 1s);
    if (!written) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(written);
}

TEST(ChildProcess, WaitingWithADeadline) {
  auto p = shell("sleep 0.5; echo late");
  ProcessEvent e;
  // The first wait is over long before the half second of sleep. A time-out leaves the stream
  // usable, and the next wait still gets the line.
  EXPECT_EQ(p.events.next_until(std::chrono::steady_clock::now() + 50ms, e), EventStream::Wait::TimedOut);
  EXPECT_EQ(p.events.next_until(std::chrono::steady_clock::now() + 5s, e), EventStream::Wait::Event);
  EXPECT_EQ(e.text, "late");
}

}  // namespace
}  // namespace corvane::process
