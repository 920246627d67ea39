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
//   dialogs                  reports each open message box as
//                            dialog {"title":…,"text":…,"parent":…}, then
//                            "dialogs done"
//   answer ok|cancel [text]  answers the open message box (a prompt gets
//                            the text typed first)
#include "lib/desktop_app.h"
#include "platform/shell/main_thread.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex out_mutex;

void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fputs(("probe: " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The visible message boxes among the toplevel windows, in stacking order.
std::vector<GtkWidget*> open_message_boxes() {
  std::vector<GtkWidget*> boxes;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it != nullptr; it = it->next) {
    auto* w = static_cast<GtkWidget*>(it->data);
    if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(w)) boxes.push_back(w);
  }
  g_list_free(all);
  return boxes;
}

void report_message_boxes(corvane::shell::GtkShell& shell) {
  for (GtkWidget* box : open_message_boxes()) {
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(box));
    std::string parent_label;
    for (const char* label : {"main", "splash", "welcome"})
      if (parent != nullptr && shell.gtk_window(label) == parent) parent_label = label;
    const char* title = gtk_window_get_title(GTK_WINDOW(box));
    say("dialog " + nlohmann::json{{"title", title != nullptr ? title : ""},
                                   {"text", text != nullptr ? text : ""},
                                   {"parent", parent_label}}
                        .dump());
    g_free(text);
  }
  say("dialogs done");
}

void answer_message_box(const std::string& answer, const std::string& typed) {
  auto boxes = open_message_boxes();
  if (boxes.empty()) return;
  GtkWidget* box = boxes.front();
  if (!typed.empty()) {
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* it = children; it != nullptr; it = it->next)
      if (GTK_IS_ENTRY(it->data)) gtk_entry_set_text(GTK_ENTRY(it->data), typed.c_str());
    g_list_free(children);
  }
  gtk_dialog_response(GTK_DIALOG(box), answer == "ok" ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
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
          } else if (verb == "dialogs") {
            report_message_boxes(shell);
          } else if (verb == "answer") {
            answer_message_box(label, tail);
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
