/*
 * Answers window, event and opener calls from memory and keeps a trace of them for a test to read.
 * An operation takes mutex_, updates the state or list that belongs to it, then passes a line of
 * text to record(), which appends it to calls_ and wakes waiters. The getters return copies made
 * under the same mutex, so a test may read while another thread is still calling in. focused_ is
 * either empty or a label that is also in visible_.
 */
#include "recording_shell.h"

namespace corvane::testing {

RecordingShell::RecordingShell(std::set<std::string> windows, std::set<std::string> visible)
    : windows_(std::move(windows)), visible_(std::move(visible)) {}

// The caller must already hold mutex_: it is not recursive, so locking it again here would
// deadlock. Waiters wake on calls of other kinds too and simply count their events again.
void RecordingShell::record(std::string call) {
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

void RecordingShell::emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::string(payload_json)});
  record("event " + std::string(event));
}

bool RecordingShell::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.count(std::string(label)) != 0;
}

void RecordingShell::show_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::string op = "show " + std::string(label);
  window_ops_.push_back(op);
  // An unknown label is logged but does not become visible: with the default windows, showing
  // "other" adds "show other" and leaves visible_ as it was.
  if (windows_.count(std::string(label))) visible_.insert(std::string(label));
  record(op);
}

void RecordingShell::hide_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::string op = "hide " + std::string(label);
  window_ops_.push_back(op);
  visible_.erase(std::string(label));
  // A hidden window may not keep the focus; no other window receives it in exchange.
  if (focused_ == label) focused_.reset();
  record(op);
}

void RecordingShell::focus_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::string op = "focus " + std::string(label);
  window_ops_.push_back(op);
  // Focus moves only to a visible window, so show must come before focus. From the default state,
  // focusing "main" is logged but leaves focused_ empty.
  if (visible_.count(std::string(label))) focused_ = std::string(label);
  record(op);
}

void RecordingShell::minimize_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::string op = "minimize " + std::string(label);
  // Minimizing is only logged; visibility and focus stay as they were.
  window_ops_.push_back(op);
  record(op);
}

void RecordingShell::close_window(std::string_view label) {
  // The close rule: a close request only hides the window.
  std::lock_guard lock(mutex_);
  std::string op = "close " + std::string(label);
  window_ops_.push_back(op);
  // The label stays in windows_, so window_exists() still finds it and show_window() can bring it
  // back.
  visible_.erase(std::string(label));
  if (focused_ == label) focused_.reset();
  record(op);
}

std::string RecordingShell::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  // The address is kept even when an error is set as the answer, so opened_urls() lists attempts,
  // not successes.
  urls_.emplace_back(url);
  record("open_url " + std::string(url));
  return open_url_error_;
}

std::string RecordingShell::open_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folders_.push_back(folder);
  record("open_folder " + folder.string());
  return open_folder_error_;
}

void RecordingShell::notify(std::string_view title, std::string_view body) {
  std::lock_guard lock(mutex_);
  notifications_.emplace_back(std::string(title), std::string(body));
  record("notify " + std::string(title));
}

void RecordingShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  // A later request replaces the code, while calls_ keeps a line for both.
  exit_code_ = code;
  record("exit " + std::to_string(code));
}

void RecordingShell::set_open_url_error(std::string error) {
  std::lock_guard lock(mutex_);
  open_url_error_ = std::move(error);
}

void RecordingShell::set_open_folder_error(std::string error) {
  std::lock_guard lock(mutex_);
  open_folder_error_ = std::move(error);
}

std::vector<std::string> RecordingShell::window_ops() const {
  std::lock_guard lock(mutex_);
  return window_ops_;
}

std::set<std::string> RecordingShell::visible_windows() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

std::optional<std::string> RecordingShell::focused_window() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

std::vector<RecordedEvent> RecordingShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingShell::opened_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

std::vector<std::filesystem::path> RecordingShell::opened_folders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

std::vector<std::pair<std::string, std::string>> RecordingShell::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

// Empty until an exit is requested, which tells "no exit" from an exit with code 0.
std::optional<int> RecordingShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::vector<std::string> RecordingShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool RecordingShell::wait_for_events(std::string_view name, std::size_t count,
                                     std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so events emitted earlier count. It counts the
  // whole history: after waiting for one event, waiting for the next needs a count of 2. The
  // result is false if the timeout passes with too few.
  return changed_.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& e : events_) n += (e.name == name);
    return n >= count;
  });
}

}  // namespace corvane::testing
