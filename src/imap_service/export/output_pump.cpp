#include "imap_service/export/output_pump.h"

#include "imap_service/export/converter_protocol.h"
#include "platform/json/writer.h"

namespace corvane::exporting {

namespace {

std::string number_or_none(const std::optional<int>& n) { return n ? std::to_string(*n) : "none"; }

}  // namespace

std::string describe_exit(const ExitStatus& status) {
  return "exit code " + number_or_none(status.exit_code) + ", signal " + number_or_none(status.signal);
}

void ConverterExit::record(ExitStatus status) {
  std::lock_guard lock(mutex_);
  if (!status_) status_ = status;
  known_.notify_all();
}

void ConverterExit::stream_ended() { record(ExitStatus{}); }

std::optional<ExitStatus> ConverterExit::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  known_.wait_until(lock, deadline, [&] { return status_.has_value(); });
  return status_;
}

std::optional<std::string> relayed_stderr_line(std::string_view line) {
  std::string text = decode_converter_text(line);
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
      if (status.exit_code == 0) return std::nullopt;
      return "Sidecar process terminated unexpectedly with status: " + describe_exit(status);
    }
  }
  return std::nullopt;
}

void run_export_output_pump(process::EventStream events, Shell& shell, std::shared_ptr<ConverterExit> exit) {
  while (auto event = events.next()) {
    if (event->kind == process::ProcessEvent::Kind::Terminated) exit->record({event->exit_code, event->signal});
    if (auto text = export_error_for(*event)) {
      std::string payload;
      json::append_quoted(payload, *text);
      shell.emit(kExportErrorEvent, payload);
    }
  }
  exit->stream_ended();
}

}  // namespace corvane::exporting
