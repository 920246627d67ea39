#pragma once
// The GTK 3 + WebKitGTK window shell: the three windows of the configuration,
// each with one web view on the embedded pages, the command bridge, events to
// the pages and the window operations. GTK objects are touched on the main
// thread only; the public operations may be called from any thread.
#include "platform/shell/shell_interface.h"
#include "platform/result.h"
#include "platform/shell/asset_table.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace corvane::shell {

// One call of a page. `respond` answers it exactly once, from any thread: ok
// with the reply as JSON text, or not ok with the rejection text.
struct PageCall {
  std::string window;
  std::string name;
  nlohmann::json args;
  std::function<void(bool ok, std::string text)> respond;

  void answer(const nlohmann::json& value) const {
    respond(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  void reject(std::string text) const { respond(false, std::move(text)); }
};

// What the shell reports about itself; used by tests to watch the windows.
struct ShellObserver {
  std::function<void(const std::string& label, bool visible)> visibility;
  std::function<void(const std::string& label)> page_loaded;
  std::function<void(const std::string& label, const std::string& title)> page_title;
};

class GtkShell : public Shell {
 public:
  explicit GtkShell(std::span<const EmbeddedAsset> assets);
  ~GtkShell() override;

  // Main thread, after gtk_init: creates the three windows of the
  // configuration in order; only the splash is shown.
  Status create_windows();

  // Handler of every call whose name does not begin with "shell.". Set before
  // the windows are created.
  void set_command_handler(std::function<void(PageCall)> handler);
  // The "shell." operations; set before the windows are created.
  void set_shell_handler(std::function<void(PageCall)> handler);
  void set_observer(ShellObserver observer);

  // Runs the main loop until request_exit; returns the exit code.
  int run();

  // Shell interface.
  void emit(std::string_view event, std::string_view payload_json) override;
  bool window_exists(std::string_view label) override;
  void show_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void minimize_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  std::string open_url(std::string_view url) override;
  std::string open_folder(const std::filesystem::path& folder) override;
  void notify(std::string_view title, std::string_view body) override;
  void request_exit(int code) override;

  // Sends the event to every window once its page has finished loading (at
  // once to a page that already has).
  void emit_after_load(std::string_view event, std::string_view payload_json);

  // Main-thread helpers for the shell's own operations.
  GtkWindow* gtk_window(std::string_view label);
  void toggle_maximize(std::string_view label);
  void start_dragging(std::string_view label);
  // Runs a script in the window's page, as the page's own code would
  // (diagnostics and tests).
  void run_page_script(std::string_view label, const std::string& script);
  // Writes a PNG of the window's page; done gets an error text or "".
  void snapshot(std::string_view label, const std::string& png_path, std::function<void(std::string)> done);

 private:
  struct Window;
  Window* find(std::string_view label);
  Status create_window(WebKitWebContext* context, std::size_t index);
  void on_script_message(Window& w, const std::string& message_json);
  void reply(const std::string& label, std::int64_t id, bool ok, const std::string& text);
  void evaluate(Window& w, const std::string& script);

  std::span<const EmbeddedAsset> assets_;
  std::function<void(PageCall)> command_handler_;
  std::function<void(PageCall)> shell_handler_;
  ShellObserver observer_;
  std::vector<std::unique_ptr<Window>> windows_;
  WebKitWebContext* context_ = nullptr;
  int exit_code_ = 0;

  friend struct ShellCallbacks;
};

}  // namespace corvane::shell
