/*
 * Reads the converter's events in order until there are none, emits the text worth showing, and
 * keeps the end and the last error in a ConverterExit. One mutex guards that object's fields and
 * one condition variable wakes its waiters, so a run on another thread can wait while the pump
 * writes. Within one event the order is fixed: an error is stored first, then the text is emitted,
 * and an end is recorded last.
 */
#include "imap_service/export/output_pump.h"

#include "imap_service/export/converter_protocol.h"
#include <algorithm>

#include "platform/json/writer.h"

namespace corvane::exporting {

namespace {

std::string number_or_none(const std::optional<int>& n) { return n ? std::to_string(*n) : "none"; }

}  // namespace

std::string describe_exit(const ExitStatus& status) {
  return "exit code " + number_or_none(status.exit_code) + ", signal " + number_or_none(status.signal);
}

void ConverterExit::error_reported(std::string text) {
  std::lock_guard lock(mutex_);
  last_error_ = std::move(text);
}

void ConverterExit::record(ExitStatus status) {
  std::lock_guard lock(mutex_);
  if (!status_) {
    status_ = status;
    known_at_ = std::chrono::steady_clock::now();
  }
  known_.notify_all();
}

void ConverterExit::stream_ended() {
  // record takes the same non-recursive mutex, so it must return before the lock below is taken.
  // After an end already recorded it leaves that end as it is.
  record(ExitStatus{});
  std::lock_guard lock(mutex_);
  drained_ = true;
  known_.notify_all();
}

std::optional<ExitStatus> ConverterExit::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  known_.wait_until(lock, deadline, [&] { return status_.has_value(); });
  if (!status_) return std::nullopt;
  // Both limits hold: with a deadline 5 s away and the end known at 1 s, the wait for the last
  // reports stops at 2 s. When it runs out, the end is still returned.
  known_.wait_until(lock, std::min(deadline, known_at_ + kDrainWait), [&] { return drained_; });
  return status_;
}

std::optional<std::string> ConverterExit::reason() const {
  std::lock_guard lock(mutex_);
  // An end without an exit code gives no reason, even when an error was reported.
  if (!status_ || !status_->exit_code || *status_->exit_code == 0) return std::nullopt;
  return last_error_;
}

std::optional<std::string> relayed_stderr_line(std::string_view line) {
  std::string text = decode_converter_text(line);
  // The match is case-sensitive and may be anywhere in the line.
  for (const char* word : {"error", "Fatal", "Exception"}) {
    if (text.find(word) != std::string::npos) return text;
  }
  return std::nullopt;
}

std::optional<std::string> export_error_for(const process::ProcessEvent& event) {
  using Kind = process::ProcessEvent::Kind;
  switch (event.kind) {
    case Kind::Stdout: {
      auto status = parse_status_line(event.text);
      if (!status) return std::nullopt;
      if (status->status == SidecarStatusLine::Status::Error) return status->message.value_or("Unknown error");
      if (status->status == SidecarStatusLine::Status::Warning) {
        return status->message ? "Warning: " + *status->message : std::string("Warning message");
      }
      return std::nullopt;
    }
    case Kind::Stderr:
      return relayed_stderr_line(event.text);
    case Kind::LauncherError:
      return decode_converter_text(event.text);
    case Kind::Terminated: {
      const ExitStatus status{event.exit_code, event.signal};
      // An empty exit code does not equal 0, so an end by a signal goes on to the text below.
      if (status.exit_code == 0) return std::nullopt;
      return "Sidecar process terminated unexpectedly with status: " + describe_exit(status);
    }
  }
  return std::nullopt;
}

void ConverterExit::progressed() {
  std::lock_guard lock(mutex_);
  progressed_at_ = std::chrono::steady_clock::now();
}

std::optional<ExitStatus> ConverterExit::wait_while_progressing(std::chrono::milliseconds quiet) {
  const auto from = std::chrono::steady_clock::now();
  for (;;) {
    std::chrono::steady_clock::time_point deadline;
    {
      std::lock_guard lock(mutex_);
      // progressed_at_ starts at the clock's epoch, so before the first report the wait counts
      // from this call. The lock is dropped before wait_until, which takes it again.
      deadline = std::max(from, progressed_at_) + quiet;
    }
    if (auto ended = wait_until(deadline)) return ended;
    std::lock_guard lock(mutex_);
    // progressed wakes nobody, so progress made during the wait shows only here: with a quiet of
    // 60 s and a report at 50 s, the loop waits on until 110 s.
    if (std::max(from, progressed_at_) + quiet <= std::chrono::steady_clock::now()) return std::nullopt;
  }
}

bool ConverterExit::has_reported_error() const {
  std::lock_guard lock(mutex_);
  return last_error_.has_value();
}

void run_export_output_pump(process::EventStream events, Shell& shell, std::shared_ptr<ConverterExit> exit) {
  using Kind = process::ProcessEvent::Kind;
  while (auto event = events.next()) {
    auto text = export_error_for(*event);
    // A converter that exits with a code after it reported an error has
    // stopped on that error: the pages have heard the cause, and its end
    // is not a second one. An end by a signal is.
    if (event->kind == Kind::Terminated && event->exit_code && *event->exit_code != 0 && exit->has_reported_error())
      text.reset();
    if (event->kind == Kind::Stdout) {
      auto status = parse_status_line(event->text);
      if (status && status->status == SidecarStatusLine::Status::Error && text) exit->error_reported(*text);
      if (status && status->status == SidecarStatusLine::Status::Progress) exit->progressed();
    }
    if (text) {
      std::string payload;
      json::append_quoted(payload, *text);
      shell.emit(kExportErrorEvent, payload);
    }
    // Recorded after its event went out: a run that replies once it knows
    // the end never replies before the pages have heard of it.
    if (event->kind == Kind::Terminated) exit->record({event->exit_code, event->signal});
  }
  // Also releases the waiters when the stream ended without a Terminated event.
  exit->stream_ended();
}

}  // namespace corvane::exporting
