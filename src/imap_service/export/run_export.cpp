#include "imap_service/export/run_export.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "imap_service/export/converter_input.h"
#include "imap_service/export/converter_protocol.h"
#include "imap_service/export/converter_start.h"
#include "imap_service/export/export_roads.h"
#include "imap_service/export/output_pump.h"
#include "imap_service/export/sidecar_program.h"
#include "imap_service/runs/run_inputs.h"
#include "imap_service/session/oauth_tokens.h"
#include "platform/ascii_case.h"
#include "platform/log/log.h"
#include "platform/process/child_process.h"

namespace corvane::exporting {

namespace {

using Clock = std::chrono::steady_clock;

// How long a run whose converter refused a line waits for the converter's
// end before it ends it, and then for the end of the one it ended.
constexpr std::chrono::seconds kEndReportWait{2};
constexpr std::chrono::seconds kEndedReportWait{30};

bool looks_like_authentication_failure(const std::string& text) {
  std::string lower = ascii::lower(text);
  for (const char* word : {"401", "unauthorized", "token", "authenticate"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string fetch_failure_text(const session::AccountConfig& account, const std::string& fetch_error) {
  if (account.refresh_token || !looks_like_authentication_failure(fetch_error)) return fetch_error;
  return fmt::format(kAuthenticationFailed, fetch_error);
}

Status run_export_with_sidecar(App& app, session::AccountConfig account, const std::vector<std::string>& folders,
                               const std::string& format, const std::string& output_path,
                               const records::FilterSettings& filters, MigrationManager& state,
                               ProgressManager& progress, const ExportRunOptions& options) {
  const Settings& settings = options.settings ? *options.settings : app.settings();
  const RunInProgress in_progress(progress);
  const auto fail_with = [](Error error) -> Status { return error; };
  const auto fail = [&fail_with](std::string text) { return fail_with(make_error(std::move(text))); };
  // The converter's end, with its exit code for callers that look at it;
  // shown: the pump has told the pages this text already.
  const auto fail_ended = [&fail_with](std::string text, std::optional<int> exit_status, bool shown = false) {
    Error e = make_error(std::move(text));
    e.exit_status = exit_status;
    e.shown = shown;
    return fail_with(std::move(e));
  };

  if (account.refresh_token) {
    auto refreshed = session::refresh_oauth_token(settings, account);
    if (refreshed) {
      log::info("OAuth token refreshed successfully before export.");
    } else {
      log::warn("Pre-export token refresh failed (will try with existing token): {}", refreshed.error());
    }
  }
  log::info("Starting Export process for {} folders to format: {}. Output path: {}", folders.size(), format,
            output_path);

  const std::filesystem::path program = options.program ? *options.program : find_sidecar_program();
  auto spawned = process::spawn(program.string());
  if (!spawned) return fail("Failed to spawn binary: " + spawned.error());
  std::unique_ptr<process::ChildHandle> child = std::move(spawned->child);
  // The converter starts while the source is signed in to; the first line
  // for it (or the export's end) waits for its ready line, then its events
  // go to the pages and the init line goes first.
  ConverterStart start(std::move(spawned->events), state, options.handshake_timeout);
  auto exit = std::make_shared<ConverterExit>();
  const std::string init = init_line(init_message_for(format, output_path, filters));
  std::optional<Status> begun;  // the init line's outcome, once written
  const auto stall = options.write_stall_timeout;
  // A converter that stops taking its input (a write that timed out) is
  // hung: it is ended, so that it does not hold its output pump for ever.
  bool ended_here = false;
  const auto write_through = [&child, &ended_here, stall](std::string_view bytes) {
    Status s = child->write_all(bytes, stall);
    if (!s && s.failure().kind == ErrorKind::Transient) {
      ended_here = true;
      child->kill();
    }
    return s;
  };
  const auto begin = [&]() -> Status {
    if (begun) return *begun;
    if (start.outcome().outcome != Handshake::Outcome::Ready) {
      begun = make_error("the converter did not start");
      return *begun;
    }
    auto events = std::make_shared<process::EventStream>(start.take_events());
    app.tasks().spawn([events, &shell = app.shell(), exit] { run_export_output_pump(std::move(*events), shell, exit); });
    begun = write_through(init);
    return *begun;
  };
  ConverterInput converter(
      [&](std::string_view bytes) -> Status {
        if (auto s = begin(); !s) return s;
        return write_through(bytes);
      },
      [&child] { child->close_stdin(); });
  // What the converter's start came to decides first, as it would had the
  // export waited for it before signing in.
  const auto started = [&]() -> std::optional<Status> {
    const Handshake& handshake = start.outcome();
    if (handshake.outcome != Handshake::Outcome::Ready) {
      // A converter that did not say ready in time, or one the user gave up
      // on, is ended; one that reported its failure or ended is left to finish.
      if (handshake.outcome == Handshake::Outcome::Stopped || handshake.outcome == Handshake::Outcome::TimedOut) {
        child->kill();
      }
      if (handshake.outcome == Handshake::Outcome::Stopped) return Status{};
      return fail_ended("Sidecar failed to start: " + handshake.text, handshake.exit_status);
    }
    // Once it is ready, only the init line can fail to start it.
    if (auto s = begin(); !s) return fail("Failed to init binary: " + s.error());
    return std::nullopt;
  };

  const ExportProgress step = [&app, &progress, &converter](std::uint32_t current, std::uint32_t total,
                                                           const std::string& folder, std::string item,
                                                           const MessageState& state) {
    return emit_export_progress(app.shell(), progress, converter, current, total, folder, std::move(item), state);
  };
  // An export that passed messages or virtual items over says so when it
  // ends; the files it wrote stay.
  virtual_folders::PassedOver passed_over;
  runs::PassedOverMessages passed_over_messages;
  const ExportRoads roads = options.roads ? *options.roads : application_export_roads(settings, &passed_over);
  // A folder file that lacks a message is named as incomplete; a line the
  // converter does not take fails the next one.
  const ExportPassedOver lacking = [&converter](const std::string& folder) {
    (void)converter.write_line(passed_over_line(folder));
  };
  // With every message handed over the converter finishes its files while
  // the source's LOGOUT crosses the link; a stop by then decides below.
  std::optional<Status> done;
  const ExportHandedOver handed_over = [&] {
    if (state.get() != RunControl::Stopped) done = converter.write_line(kDoneLine);
  };
  const Status fetched = export_fetch(account, folders, filters, state, runs::history_folder_of(app), step, roads,
                                      &passed_over_messages, lacking, handed_over);
  if (auto ended = started()) return *ended;
  // A converter that stopped taking lines has usually ended already: its end
  // reaches the pages (through the pump) before the failure does, and when
  // it stopped on an error of its own (a refused format, a folder it cannot
  // make, a full disk), that error is the run's, not the broken pipe.
  // A converter that died (a signal, an exit code) says so, with how far
  // the export got; one that lives on and takes nothing is ended, so its
  // end always reaches the pages before the reply.
  const auto refused = [&](Error failure) {
    auto ended = exit->wait_until(Clock::now() + kEndReportWait);
    if (!ended) {
      ended_here = true;
      child->kill();
      ended = exit->wait_until(Clock::now() + kEndedReportWait);
    }
    if (auto reason = exit->reason()) return fail_ended(*reason, ended ? ended->exit_code : std::nullopt, true);
    if (!ended_here && ended && !ended->clean() && (ended->exit_code || ended->signal)) {
      const auto got = progress.snapshot();
      return fail_ended(fmt::format("Sidecar process terminated unexpectedly with status: {}, after {} of {} messages "
                                    "were handed to it",
                                    describe_exit(*ended), got.current, got.total),
                        ended->exit_code, true);
    }
    return fail_with(std::move(failure));
  };
  if (!fetched) {
    converter.close();
    if (converter.failure()) return refused(fetched.failure());
    Error failure = fetched.failure();
    failure.text = fetch_failure_text(account, failure.text);
    return fail_with(std::move(failure));
  }

  // A stop ends the fetch as a success: the folder it was in is cut short.
  if (!done) done = converter.write_line(state.get() == RunControl::Stopped ? kStoppedDoneLine : kDoneLine);
  converter.close();
  if (!*done) return refused(make_error(kConverterWriteFailed + done->error()));
  // A slow format on a busy machine takes its time: the wait goes on as
  // long as the converter reports items written.
  const auto ended = exit->wait_while_progressing(options.finish_timeout);
  if (!ended) {
    child->kill();
    return fail("The converter did not finish: it reported no progress for " + seconds_text(options.finish_timeout) +
                " seconds after the last message");
  }
  if (!ended->clean()) {
    if (auto reason = exit->reason()) return fail_ended(*reason, ended->exit_code, true);
    // The pump told the pages of an end it saw; an end it never saw it could not.
    return fail_ended("Sidecar process terminated unexpectedly with status: " + describe_exit(*ended),
                      ended->exit_code, ended->exit_code || ended->signal);
  }
  return passed_over.outcome({}, "Export", passed_over_messages.summary());
}

Result<std::string> run_export_command(App& app, const RunExportArgs& args) {
  const RunUnderWay under_way(*args.state);
  const Status run = run_export_with_sidecar(app, runs::account_of(args.source), args.folders, args.format,
                                             args.output_path, args.filters, *args.state, *args.progress_manager);
  if (!run) return run.failure();
  return std::string(kJsonNull);
}

}  // namespace corvane::exporting
