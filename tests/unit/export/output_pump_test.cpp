/*
 * Checks how the converter's output and end become "export-error" events, and how ConverterExit
 * turns them into a status and a reason. Some tests feed hand-made events to export_error_for;
 * others spawn a real /bin/sh, pass its event stream to the pump and read what the recording shell
 * received. The ConverterExit tests play the pump's part themselves, calling error_reported,
 * record and stream_ended.
 */
#include "imap_service/export/output_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "support/recording_shell.h"

namespace corvane::exporting {
namespace {

using Kind = process::ProcessEvent::Kind;
using namespace std::chrono_literals;

process::ProcessEvent line(Kind kind, std::string text) { return {kind, std::move(text), {}, {}}; }
// Code and signal are separate optionals, so an end with neither can be built too; its text then
// says "none" for both.
process::ProcessEvent ended(std::optional<int> code, std::optional<int> signal) {
  return {Kind::Terminated, {}, code, signal};
}

TEST(OutputPump, WhatEachEventOfTheConverterTellsThePages) {
  struct Case {
    process::ProcessEvent event;
    std::optional<std::string> text;
  };
  // Standard output counts only as JSON with a known status, and a message that is missing or not
  // a string gives a default text. Standard error is matched by words with their case: "fatal
  // error" is relayed, "FATAL ERROR" and "Error: disk full" are not. A broken UTF-8 byte comes out
  // as U+FFFD.
  const Case cases[] = {
      {line(Kind::Stdout, R"({"status":"warning","message":"low disk"})"), "Warning: low disk"},
      {line(Kind::Stdout, R"({"status":"warning"})"), "Warning message"},
      {line(Kind::Stdout, R"({"status":"error","message":"Cannot write /out/a.mbox"})"), "Cannot write /out/a.mbox"},
      {line(Kind::Stdout, R"({"status":"error","message":7})"), "Unknown error"},
      {line(Kind::Stdout, R"({"status":"ready"})"), std::nullopt},
      {line(Kind::Stdout, "converted 3 messages"), std::nullopt},
      {line(Kind::Stderr, "Error: disk full"), std::nullopt},
      {line(Kind::Stderr, "fatal error"), "fatal error"},
      {line(Kind::Stderr, "FATAL ERROR"), std::nullopt},
      {line(Kind::Stderr, "Fatal: out of memory"), "Fatal: out of memory"},
      {line(Kind::Stderr, "java.lang.NullPointerException at x"), "java.lang.NullPointerException at x"},
      {line(Kind::Stderr, "an error in \xC3"), "an error in \xEF\xBF\xBD"},
      {line(Kind::LauncherError, "Could not read the program's output: I/O error"),
       "Could not read the program's output: I/O error"},
      {ended(0, std::nullopt), std::nullopt},
      {ended(1, std::nullopt), "Sidecar process terminated unexpectedly with status: exit code 1, signal none"},
      {ended(std::nullopt, SIGSEGV), "Sidecar process terminated unexpectedly with status: exit code none, signal 11"},
      {ended(std::nullopt, std::nullopt),
       "Sidecar process terminated unexpectedly with status: exit code none, signal none"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_error_for(c.event), c.text) << c.event.text;
}

TEST(OutputPump, RelaysAConverterToItsEndAndKeepsHowItEnded) {
  // Four lines and an exit give three payloads: the ready line tells the pages nothing, and
  // neither does exit 4, since an error came before it.
  auto spawned = process::spawn(
      "/bin/sh", {"-c",
                  "echo '{\"status\":\"ready\"}'; echo '{\"status\":\"warning\",\"message\":\"low disk\"}';"
                  "echo 'Exception in writer' >&2; sleep 0.2; echo '{\"status\":\"error\"}'; exit 4"});
  ASSERT_TRUE(spawned) << spawned.error();
  testing::RecordingShell shell;
  auto exit = std::make_shared<ConverterExit>();
  // std::thread copies its arguments, so the shell goes in by std::ref; the shared exit is copied
  // as a pointer to the same object the test reads below.
  std::thread pump(run_export_output_pump, std::move(spawned->events), std::ref(shell), exit);
  pump.join();
  std::vector<std::string> payloads;
  for (const auto& e : shell.events()) {
    EXPECT_EQ(e.name, "export-error");
    payloads.push_back(e.payload_json);
  }
  // Standard output and standard error are read side by side, so only the
  // order within each stream is fixed. The exit with a code after the error
  // is that error's end, not another cause.
  EXPECT_EQ(payloads.size(), 3u);
  // A payload that is missing gets the position payloads.size(), so comparing with the size proves
  // it is there. The payloads are JSON, hence the quotes inside the strings.
  const auto pos = [&](const std::string& p) { return std::find(payloads.begin(), payloads.end(), p) - payloads.begin(); };
  EXPECT_LT(pos("\"Warning: low disk\""), pos("\"Unknown error\""));
  EXPECT_LT(pos("\"Unknown error\""), static_cast<long>(payloads.size()));
  EXPECT_LT(pos("\"Exception in writer\""), static_cast<long>(payloads.size()));
  // A deadline of now leaves no time to wait: once the pump has returned, the end must already be
  // known.
  auto status = exit->wait_until(std::chrono::steady_clock::now());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->exit_code, 4);
  EXPECT_FALSE(status->clean());
}

TEST(OutputPump, AnEndAfterAnErrorIsNoSecondCauseUnlessASignalEndedIt) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> payloads;
  };
  // kill -9 $$ makes the shell kill itself, so it ends with signal 9 and no exit code, and that
  // end is reported even after an error.
  const Case cases[] = {
      {"an error, then exit 2", "echo '{\"status\":\"error\",\"message\":\"disk full\"}'; exit 2", {"\"disk full\""}},
      {"exit 3 without an error", "exit 3",
       {"\"Sidecar process terminated unexpectedly with status: exit code 3, signal none\""}},
      {"an error, then killed", "echo '{\"status\":\"error\",\"message\":\"disk full\"}'; kill -9 $$",
       {"\"disk full\"", "\"Sidecar process terminated unexpectedly with status: exit code none, signal 9\""}},
  };
  for (const auto& c : cases) {
    auto spawned = process::spawn("/bin/sh", {"-c", c.script});
    ASSERT_TRUE(spawned) << spawned.error();
    testing::RecordingShell shell;
    // Run on the test's own thread, the pump returns only when the converter's events are over, so
    // the shell's list is complete when read.
    run_export_output_pump(std::move(spawned->events), shell, std::make_shared<ConverterExit>());
    std::vector<std::string> payloads;
    for (const auto& e : shell.events()) payloads.push_back(e.payload_json);
    // The order can be compared exactly here, as the scripts write to standard output alone and
    // the end comes after it.
    EXPECT_EQ(payloads, c.payloads) << c.what;
  }
}

TEST(ConverterExit, TheReasonIsTheLastErrorOfAConverterThatExitedWithACode) {
  struct Case {
    const char* what;
    std::vector<std::string> errors;
    ExitStatus end;
    std::optional<std::string> reason;
  };
  // In the ends, {2, {}} is exit code 2 and {{}, 9} is signal 9. Of two reported errors the later
  // one is the reason, and only when the exit code isn't 0.
  const Case cases[] = {
      {"stopped on its error", {"Item 1 was not converted", "Folder A cannot be written"}, {2, {}},
       "Folder A cannot be written"},
      {"errors, then a clean exit", {"Item 1 was not converted"}, {0, {}}, std::nullopt},
      {"an error, then a signal", {"e"}, {{}, 9}, std::nullopt},
      {"an exit code without an error", {}, {2, {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    ConverterExit exit;
    for (const auto& e : c.errors) exit.error_reported(e);
    // Errors alone give no reason, because a converter may report one and still finish well; the
    // end decides.
    EXPECT_EQ(exit.reason(), std::nullopt) << c.what << ": no reason before the end";
    exit.record(c.end);
    exit.stream_ended();
    EXPECT_EQ(exit.reason(), c.reason) << c.what;
  }
}

TEST(ConverterExit, AKnownEndStillWaitsForTheReportsOnTheirWay) {
  ConverterExit exit;
  std::atomic<bool> relayed{false};
  // The end is recorded before the wait starts, so the only thing left to wait for is
  // stream_ended.
  exit.record({2, {}});
  std::thread pump([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Set before stream_ended, so a wait released by that call sees true. One that returned on the
    // recorded end alone would come back about 200 ms earlier and find false.
    relayed = true;
    exit.stream_ended();
  });
  // The ten seconds are only a cap; the wait should end after about 200 ms.
  auto status = exit.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  EXPECT_TRUE(relayed);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->exit_code, 2);
  pump.join();
}

}  // namespace
}  // namespace corvane::exporting
