#pragma once
// The shell's own operations that the pages may call (names beginning
// "shell."): their own window's minimise, toggle-maximise and drag; the open,
// save and message dialogs; reading and writing a file the user has just
// picked in one of the window's dialogs; the Desktop folder and path joining;
// opening web, mail and phone links in the default program; log records; the
// deep link of the start. Nothing else: no page can show, hide, focus, create
// or move a window, touch the auto-start entry or reach another path.
#include "platform/shell/gtk_shell.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace corvane::shell {

class ShellBindings {
 public:
  ShellBindings(GtkShell& shell, std::optional<std::string> deep_link);

  // Main thread. Answers the call through its responder.
  void handle(PageCall call);

 private:
  void open_dialog(PageCall call);
  void save_dialog(PageCall call);
  void message_dialog(PageCall call);
  void read_text_file(PageCall& call);
  void write_text_file(PageCall& call);

  GtkShell& shell_;
  std::optional<std::string> deep_link_;
  // Paths the user picked in each window's dialogs; only these can be read
  // or written by that window's page.
  std::map<std::string, std::set<std::string>> picked_;
};

}  // namespace corvane::shell
