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
//   key <label> <keys>       presses keys in the window, as the keyboard
//                            does: GDK key names, "+" joining Shift or
//                            Control to a key (Tab, shift+Tab, Return)
//   resize <label> <w> <h>   gives the window that size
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

// One key press and release in the window's web view, through GTK's own
// event handling as a keyboard's would go.
void press_key(GtkWindow* window, const std::string& keys) {
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
  std::string name = keys;
  for (auto plus = name.find('+'); plus != std::string::npos && plus + 1 < name.size(); plus = name.find('+')) {
    std::string mod = name.substr(0, plus);
    if (mod == "shift") modifiers = static_cast<GdkModifierType>(modifiers | GDK_SHIFT_MASK);
    if (mod == "ctrl") modifiers = static_cast<GdkModifierType>(modifiers | GDK_CONTROL_MASK);
    name = name.substr(plus + 1);
  }
  guint keyval = gdk_keyval_from_name(name.c_str());
  if (keyval == GDK_KEY_Tab && (modifiers & GDK_SHIFT_MASK)) keyval = GDK_KEY_ISO_Left_Tab;
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window));
  if (keyval == GDK_KEY_VoidSymbol || target == nullptr) return;
  // The keyboard's focus is in this window and on its web view, as after a
  // click into it (a virtual display has no window manager to give it).
  if (!gtk_window_has_toplevel_focus(window)) {
    GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
    focus->focus_change.window = GDK_WINDOW(g_object_ref(target));
    focus->focus_change.send_event = TRUE;
    focus->focus_change.in = TRUE;
    gdk_event_set_device(focus, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(target))));
    gtk_main_do_event(focus);
    gdk_event_free(focus);
  }
  if (gtk_window_get_focus(window) == nullptr)
    if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(window))) gtk_widget_grab_focus(view);
  GdkDisplay* display = gdk_window_get_display(target);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* codes = nullptr;
  gint n_codes = 0;
  guint16 hardware = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &codes, &n_codes) && n_codes > 0)
    hardware = static_cast<guint16>(codes[0].keycode);
  g_free(codes);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    event->key.hardware_keycode = hardware;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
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
          } else if (verb == "key") {
            if (GtkWindow* w = shell.gtk_window(label)) {
              std::string keys = tail;
              for (auto space3 = keys.find(' '); !keys.empty(); space3 = keys.find(' ')) {
                press_key(w, keys.substr(0, space3));
                keys = space3 == std::string::npos ? "" : keys.substr(space3 + 1);
              }
            }
            say("keys " + label + " done");
          } else if (verb == "resize") {
            int width = 0, height = 0;
            if (GtkWindow* w = shell.gtk_window(label); w != nullptr && std::sscanf(tail.c_str(), "%d %d", &width, &height) == 2)
              gtk_window_resize(w, width, height);
            say("resize " + label + " done");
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
