/*
 * A worker thread reads the converter's events until the handshake is settled, then publishes the
 * result under a mutex for whoever waits on it. Until then the event stream belongs to that
 * thread; take_events waits for the outcome, joins the thread and then gives the stream away, so
 * whatever follows the ready line is left for the next reader. The run control is held by
 * reference and must outlive the thread.
 */
#include "imap_service/export/converter_start.h"

#include <algorithm>

#include "imap_service/export/converter_protocol.h"
#include "imap_service/export/output_pump.h"

namespace corvane::exporting {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string seconds_text(std::chrono::milliseconds d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

Handshake await_ready(process::EventStream& events, const MigrationManager& state,
                      std::chrono::milliseconds timeout) {
  using Outcome = Handshake::Outcome;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (state.get() == RunControl::Stopped) return {Outcome::Stopped, {}};
    const auto now = Clock::now();
    if (now >= deadline) {
      return {Outcome::TimedOut,
              "timed out after " + seconds_text(timeout) + " seconds waiting for the converter to report ready"};
    }
    process::ProcessEvent event;
    // Waits in slices of at most 100 ms so that a stop is noticed while the converter is silent:
    // with 250 ms left, the slices are about 100, 100 and 50 ms.
    const auto wait = events.next_until(std::min(deadline, now + std::chrono::milliseconds(100)), event);
    if (wait == process::EventStream::Wait::TimedOut) continue;
    if (wait == process::EventStream::Wait::Ended) return {Outcome::Ready, {}};
    if (event.kind == process::ProcessEvent::Kind::Terminated) {
      return {Outcome::Failed, "Sidecar terminated early with status: " + describe_exit({event.exit_code, event.signal}),
              event.exit_code};
    }
    if (event.kind != process::ProcessEvent::Kind::Stdout) continue;
    const auto status = parse_status_line(event.text);
    if (!status) continue;
    if (status->status == SidecarStatusLine::Status::Ready) return {Outcome::Ready, {}};
    if (status->status == SidecarStatusLine::Status::Error) {
      return {Outcome::Failed, status->message.value_or("Unknown binary error")};
    }
  }
}

ConverterStart::ConverterStart(process::EventStream events, const MigrationManager& state,
                               std::chrono::milliseconds timeout)
    : events_(std::move(events)) {
  thread_ = std::thread([this, &state, timeout] {
    Handshake outcome = await_ready(events_, state, timeout);
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    known_.notify_all();
  });
}

ConverterStart::~ConverterStart() {
  // Destroying a joinable std::thread would terminate the program, so this joins, and may block
  // until the handshake is stopped, times out or is otherwise settled.
  if (thread_.joinable()) thread_.join();
}

const Handshake& ConverterStart::outcome() {
  std::unique_lock lock(mutex_);
  known_.wait(lock, [this] { return outcome_.has_value(); });
  return *outcome_;
}

process::EventStream ConverterStart::take_events() {
  (void)outcome();
  if (thread_.joinable()) thread_.join();
  return std::move(events_);
}

}  // namespace corvane::exporting
