// The application with the minimal test pages, for the shell's smoke test.
// It runs the real application entry and, for the test only, reports on
// standard output what the windows do:
//   visible <label> | hidden <label> | loaded <label> | title <label> <text>
//   snapshot <label> ok|<error>
// and takes commands on standard input, one a line:
//   close <label>            a close request, as the window manager sends it
//   eval <label> <script>    runs a script in the page
//   tray <id>                chooses a tray menu item
//   snapshot <label> <png>   writes a picture of the page
#include "lib/desktop_app.h"
#include "platform/shell/main_thread.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex out_mutex;

void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fputs(("probe: " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  corvane::DesktopAppOptions options;
  options.assets = corvane::shell::embedded_assets();
  options.observer.visibility = [](const std::string& label, bool visible) {
    say((visible ? "visible " : "hidden ") + label);
  };
  options.observer.page_loaded = [](const std::string& label) { say("loaded " + label); };
  options.observer.page_title = [](const std::string& label, const std::string& title) {
    say("title " + label + " " + title);
  };
  options.on_windows_created = [](corvane::shell::GtkShell& shell,
                                  std::function<void(const std::string&)> choose_tray_item) {
    std::thread([&shell, choose_tray_item] {
      std::string line;
      while (std::getline(std::cin, line)) {
        auto space = line.find(' ');
        std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        auto space2 = rest.find(' ');
        std::string label = rest.substr(0, space2);
        std::string tail = space2 == std::string::npos ? "" : rest.substr(space2 + 1);
        corvane::shell::run_on_main([&shell, choose_tray_item, verb, label, tail] {
          if (verb == "close") {
            if (GtkWindow* w = shell.gtk_window(label)) gtk_window_close(w);
          } else if (verb == "eval") {
            shell.run_page_script(label, tail);
          } else if (verb == "tray") {
            choose_tray_item(label);
          } else if (verb == "snapshot") {
            shell.snapshot(label, tail, [label](std::string err) {
              say("snapshot " + label + " " + (err.empty() ? "ok" : err));
            });
          }
        });
      }
    }).detach();
  };
  return corvane::run_desktop_app(argc, argv, std::move(options));
}
