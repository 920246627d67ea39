#include "imap_service/export/run_export.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <regex>
#include <thread>

#include "imap_service/export/converter_protocol.h"
#include "imap_service/runs/imap_message_source.h"
#include "memory_imap_session.h"
#include "scripted_converter.h"
#include "support/recording_shell.h"
#include "support/temp_folder.h"

namespace corvane::exporting {
namespace {

using namespace std::chrono_literals;
using testing::kReady;
using testing::MemoryImapSession;
using testing::read_file;
using testing::write_converter;

// A shell that lets a test act on the run when a progress event arrives.
struct ActingShell : testing::RecordingShell {
  std::function<void(std::size_t)> on_progress;
  std::atomic<std::size_t> progress_events = 0;
  void emit(std::string_view event, std::string_view payload) override {
    RecordingShell::emit(event, payload);
    if (event == "migration-progress" && on_progress) on_progress(++progress_events);
  }
};

// A run's text with the count of messages handed on before the converter
// died (it depends on how fast the converter went) as "N".
std::string without_count(const std::string& text) {
  return std::regex_replace(text, std::regex("after \\d+ of (\\d+) messages"), "after N of $1 messages");
}

const std::string kCrashed =
    "Sidecar process terminated unexpectedly with status: exit code none, signal 11, after N of 6 messages were "
    "handed to it";

struct RunExportTest : ::testing::Test {
  testing::TempFolder folder;
  ActingShell shell;
  std::unique_ptr<App> app = std::make_unique<App>(shell, Settings{}, folder.path() / "data");
  MigrationManager state{RunControl::Running, 20ms};
  ProgressManager progress;
  session::AccountConfig account{"127.0.0.1", 143, "me", "pw", false, {}, {}, {}, {}};
  records::FilterSettings filters;
  std::size_t message_bytes = 100;
  std::size_t message_count = 3;

  ExportRunOptions options(const std::filesystem::path& program) {
    ExportRunOptions o;
    o.program = program;
    o.handshake_timeout = 2s;
    o.write_stall_timeout = 2s;
    o.finish_timeout = 5s;
    o.roads = ExportRoads{};
    const std::size_t bytes = message_bytes, count = message_count;
    o.roads->open_source = [bytes, count](const session::AccountConfig&)
        -> Result<std::unique_ptr<runs::MessageSource>> {
      auto s = std::make_unique<MemoryImapSession>();
      for (std::uint32_t i = 1; i <= count; ++i)
        s->folders["INBOX"].push_back({i, "Subject: " + std::to_string(i) + "\r\n\r\n" + std::string(bytes, 'x')});
      return runs::make_imap_message_source(std::move(s));
    };
    return o;
  }

  Status run(const ExportRunOptions& o, const std::string& output = "/out") {
    return run_export_with_sidecar(*app, account, {"INBOX"}, "mbox", output, filters, state, progress, o);
  }

  static std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // The "export-error" texts after the first `before` events, sorted.
  std::vector<std::string> sorted_export_errors_since(std::size_t before) {
    std::vector<std::string> out;
    const auto all = shell.events();
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].name == "export-error") out.push_back(all[i].payload().get<std::string>());
    return sorted(std::move(out));
  }

  std::vector<std::string> export_errors() {
    // The pump may still be relaying when the run has returned.
    app.reset();
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.name == "export-error") out.push_back(e.payload().get<std::string>());
    return out;
  }
};

TEST_F(RunExportTest, APoliteConverterReceivesInitConvertLinesAndDone) {
  filters.naming_convention = "Original";
  auto program = write_converter(folder.path(), std::string(kReady) + "; cat > input");
  ASSERT_TRUE(run(options(program), "/home/me/out"));
  std::string expected = init_line(init_message_for("mbox", "/home/me/out", filters));
  for (int i = 1; i <= 3; ++i)
    expected += convert_line("Subject: " + std::to_string(i) + "\r\n\r\n" + std::string(100, 'x'), "INBOX",
                             MessageState{std::vector<std::string>{}, std::nullopt});  // FETCH answered FLAGS ()
  expected += kDoneLine;
  EXPECT_EQ(read_file(folder.path() / "input"), expected);
  EXPECT_FALSE(progress.snapshot().is_running);
  EXPECT_EQ(progress.snapshot().current, 3u);
  EXPECT_TRUE(export_errors().empty());
}

TEST_F(RunExportTest, ConverterFailureModes) {
  struct Case {
    const char* what;
    std::string script;
    std::string error;  // empty: the run succeeds
    std::vector<std::string> events;
    std::optional<int> exit_status = std::nullopt;  // the converter's, carried by the error
  };
  const std::string drain = "cat > /dev/null";
  const Case cases[] = {
      {"error before ready", "echo '{\"status\":\"error\",\"message\":\"License expired\"}'; sleep 1",
       "Sidecar failed to start: License expired", {}},
      {"error without a message before ready", "echo '{\"status\":\"error\",\"message\":[1]}'",
       "Sidecar failed to start: Unknown binary error", {}},
      {"exit before ready", "exit 0",
       "Sidecar failed to start: Sidecar terminated early with status: exit code 0, signal none", {}, 0},
      {"never ready", "exec sleep 30",
       "Sidecar failed to start: timed out after 2 seconds waiting for the converter to report ready", {}},
      {"chatter before ready is not relayed",
       "echo '{\"status\":\"warning\",\"message\":\"w\"}'; echo 'Fatal error' >&2; echo READY; sleep 0.3; " +
           std::string(kReady) + "; " + drain,
       "", {}},
      {"warnings and errors after ready are relayed",
       std::string(kReady) + "; sleep 0.3; echo '{\"status\":\"warning\",\"message\":\"low disk\"}'; echo 'Error: x' >&2; " +
           "echo 'fatal error' >&2; " + drain,
       "", {"Warning: low disk", "fatal error"}},
      {"an unclean end after done fails the run", std::string(kReady) + "; " + drain + "; exit 2",
       "Sidecar process terminated unexpectedly with status: exit code 2, signal none",
       {"Sidecar process terminated unexpectedly with status: exit code 2, signal none"},
       2},
  };
  for (const auto& c : cases) {
    shell.on_progress = nullptr;
    app = std::make_unique<App>(shell, Settings{}, folder.path() / "data");
    const std::size_t before = shell.events().size();
    auto program = write_converter(folder.path(), c.script);
    Status s = run(options(program));
    EXPECT_EQ(s ? std::string() : s.error(), c.error) << c.what;
    if (!s) {
      EXPECT_EQ(s.failure().exit_status, c.exit_status) << c.what;
    }
    EXPECT_FALSE(progress.snapshot().is_running) << c.what;
    app.reset();
    EXPECT_EQ(sorted_export_errors_since(before), sorted(c.events)) << c.what;
  }
}

TEST_F(RunExportTest, AConverterThatCrashesMidExportFailsTheRunAtTheNextLine) {
  message_bytes = 256 * 1024;  // more than a pipe holds
  message_count = 6;
  auto program = write_converter(folder.path(), std::string(kReady) + "; ulimit -c 0; head -n 2 > input; kill -SEGV $$");
  Status s = run(options(program));
  ASSERT_FALSE(s);
  // What ended it, and how far the export got.
  EXPECT_EQ(without_count(s.error()), kCrashed);
  EXPECT_EQ(s.failure().exit_status, std::nullopt);
  // No done line reached it, and the pages heard of its end.
  EXPECT_EQ(read_file(folder.path() / "input").find("done"), std::string::npos);
  EXPECT_EQ(export_errors(),
            std::vector<std::string>{"Sidecar process terminated unexpectedly with status: exit code none, signal 11"});
}

// After the done line the run waits as long as the converter reports work
// done, however long that takes in all, and gives up on one that goes
// quiet for the bound.
TEST_F(RunExportTest, TheEndWaitsWhileTheConverterReportsProgress) {
  const std::string progress = "echo '{\"items\":1,\"status\":\"progress\"}'";
  struct Case {
    const char* what;
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {"slow but reporting, 3 s in all", std::string(kReady) + "; cat > /dev/null; for i in 1 2 3 4 5 6; do sleep 0.5; " +
                                             progress + "; done",
       ""},
      {"quiet after the done line", std::string(kReady) + "; cat > /dev/null; " + progress + "; exec sleep 30",
       "The converter did not finish: it reported no progress for 1 seconds after the last message"},
  };
  for (const auto& c : cases) {
    app = std::make_unique<App>(shell, Settings{}, folder.path() / "data");
    auto o = options(write_converter(folder.path(), c.script));
    o.finish_timeout = 1s;
    const auto started = std::chrono::steady_clock::now();
    Status s = run(o);
    EXPECT_EQ(s ? std::string() : s.error(), c.error) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.what;
    app.reset();
  }
}

TEST_F(RunExportTest, AConverterThatStopsOnItsOwnErrorGivesTheRunItsText) {
  // Small items all fit the pipe, so the done line goes out and the run learns
  // at the converter's end; large ones break the pipe at the next line.
  const std::string full_disk = "Folder INBOX cannot be written: Cannot write a file in /out: No space left on device";
  struct Case {
    const char* what;
    std::size_t bytes;
    std::string script;
    std::string error;  // empty: the run succeeds
    std::vector<std::string> events;
  };
  // The converter's exit with a code after its error is that error's end:
  // the pages hear the cause once.
  const Case cases[] = {
      {"a refused format, small items", 100,
       std::string(kReady) + "; head -n 1 > /dev/null; echo '{\"status\":\"error\",\"message\":\"Format pst is not " +
           "supported by this converter\"}'; exit 2",
       "Format pst is not supported by this converter", {"Format pst is not supported by this converter"}},
      {"a full disk, large items", 256 * 1024,
       std::string(kReady) + "; head -n 2 > /dev/null; echo '{\"status\":\"warning\",\"message\":\"w\"}'; " +
           "echo '{\"status\":\"error\",\"message\":\"" + full_disk + "\"}'; exit 2",
       full_disk, {"Warning: w", full_disk}},
      // Only the error that the converter stopped on is the run's.
      {"an error of one item, then a clean end", 100,
       std::string(kReady) + "; echo '{\"status\":\"error\",\"message\":\"Item 2 was not converted\"}'; cat > /dev/null",
       "", {"Item 2 was not converted"}},
      {"an error, then a crash", 256 * 1024,
       std::string(kReady) + "; ulimit -c 0; head -n 2 > /dev/null; echo '{\"status\":\"error\",\"message\":\"e\"}'; " +
           "kill -SEGV $$",
       kCrashed, {"e", "Sidecar process terminated unexpectedly with status: exit code none, signal 11"}},
  };
  message_count = 6;
  for (const auto& c : cases) {
    message_bytes = c.bytes;
    app = std::make_unique<App>(shell, Settings{}, folder.path() / "data");
    const std::size_t before = shell.events().size();
    Status s = run(options(write_converter(folder.path(), c.script)));
    EXPECT_EQ(s ? std::string() : without_count(s.error()), c.error) << c.what;
    // The run replies only once the pages have heard every report.
    EXPECT_EQ(sorted_export_errors_since(before), sorted(c.events)) << c.what;
    app.reset();
  }
}

TEST_F(RunExportTest, AConverterThatStopsReadingFailsTheRunAndIsEnded) {
  message_bytes = 256 * 1024;
  auto program = write_converter(folder.path(), std::string(kReady) + "; exec sleep 60");
  auto o = options(program);
  o.write_stall_timeout = 300ms;
  const auto started = std::chrono::steady_clock::now();
  Status s = run(o);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(),
            "Failed to send a message to the converter: the program stopped reading its input (nothing taken for "
            "300 ms)");
  auto events = export_errors();  // waits for the pump, so the converter has ended
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(events, std::vector<std::string>{"Sidecar process terminated unexpectedly with status: exit code none, signal 9"});
}

// Whether the run ends a converter that did not get ready rests on how the
// wait for it ended, not on the words of its error: one that says ready too
// late is ended, one that reports an error of its own (whatever it says) is
// left to finish.
TEST_F(RunExportTest, OnlyAConverterThatTimedOutBeforeReadyIsEnded) {
  struct Case {
    const char* what;
    std::string script;  // writes its pid first, then "finished" unless it is ended
    std::string error;
    bool ended;
  };
  const Case cases[] = {
      {"silent past the time-out", "sleep 4; touch finished",
       "Sidecar failed to start: timed out after 2 seconds waiting for the converter to report ready", true},
      {"an error of its own that says it timed out",
       "echo '{\"status\":\"error\",\"message\":\"timed out waiting for the licence server\"}'; sleep 1; "
       "touch finished",
       "Sidecar failed to start: timed out waiting for the licence server", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(folder.path() / "pid");
    std::filesystem::remove(folder.path() / "finished");
    Status s = run(options(write_converter(folder.path(), "echo $$ > pid; " + c.script)));
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
    // Once the converter is gone, whether it got to its last step tells
    // whether it was ended.
    const int pid = std::stoi("0" + read_file(folder.path() / "pid"));
    ASSERT_GT(pid, 0) << c.what;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_NE(::kill(pid, 0), 0) << c.what << ": the converter is still there";
    EXPECT_EQ(!std::filesystem::exists(folder.path() / "finished"), c.ended) << c.what;
  }
}

TEST_F(RunExportTest, AMissingConverterFailsToSpawn) {
  Status s = run(options(folder.path() / "missing" / "ravelin"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Failed to spawn binary: No such file or directory");
  EXPECT_FALSE(progress.snapshot().is_running);
}

TEST_F(RunExportTest, AStopStillSendsDoneAndSucceeds) {
  auto program = write_converter(folder.path(), std::string(kReady) + "; cat > input");
  shell.on_progress = [this](std::size_t n) {
    if (n == 1) state.stop();
  };
  ASSERT_TRUE(run(options(program)));
  const std::string input = read_file(folder.path() / "input");
  EXPECT_EQ(std::count(input.begin(), input.end(), '\n'), 3);  // init, one convert line, done
  // The done line says the export was stopped, so the file in hand is named incomplete.
  EXPECT_EQ(input.substr(input.size() - kStoppedDoneLine.size()), "{\"action\": \"done\", \"stopped\": true}\n");
  EXPECT_FALSE(progress.snapshot().is_running);
}

TEST_F(RunExportTest, APauseHoldsTheConvertLines) {
  auto program = write_converter(folder.path(), std::string(kReady) + "; cat > input");
  shell.on_progress = [this](std::size_t n) {
    if (n == 1) state.pause();
  };
  Status result;
  std::thread runner([&] { result = run(options(program)); });
  // The converter may take a while to start on a busy machine: the pause
  // comes with the first item, and from then on nothing more goes out.
  for (int i = 0; i < 2000 && shell.progress_events == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(shell.progress_events, 1u);
  EXPECT_TRUE(progress.snapshot().is_running);
  state.resume();
  runner.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(shell.progress_events, 3u);
  const std::string input = read_file(folder.path() / "input");
  EXPECT_EQ(std::count(input.begin(), input.end(), '\n'), 5);
}

TEST_F(RunExportTest, AStopEndsTheWaitForReady) {
  auto program = write_converter(folder.path(), "exec sleep 30");
  std::thread([this] {
    std::this_thread::sleep_for(200ms);
    state.stop();
  }).detach();
  auto o = options(program);
  o.handshake_timeout = 20s;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(run(o));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(progress.snapshot().is_running);
}

TEST(FetchFailureText, AuthenticationWordsWithoutARefreshToken) {
  const std::string long_text =
      "Authentication failed during export. Your session may have expired. Please go back and log in again to "
      "refresh your credentials. (";
  struct Case {
    std::optional<std::string> refresh_token;
    std::string error;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, "OAuth2 Login failed: Invalid Token", long_text + "OAuth2 Login failed: Invalid Token)"},
      {std::nullopt, "HTTP 401", long_text + "HTTP 401)"},
      {std::nullopt, "No Response: [AUTHENTICATIONFAILED] Unauthorized", long_text + "No Response: [AUTHENTICATIONFAILED] Unauthorized)"},
      {std::string("rt"), "HTTP 401", "HTTP 401"},
      {std::nullopt, "No Response: Mailbox doesn't exist: Archive", "No Response: Mailbox doesn't exist: Archive"},
  };
  for (const auto& c : cases) {
    session::AccountConfig a;
    a.refresh_token = c.refresh_token;
    EXPECT_EQ(fetch_failure_text(a, c.error), c.text);
  }
}

}  // namespace
}  // namespace corvane::exporting
