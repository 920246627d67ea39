/*
 * Runs the application's GTK windows, each a WebKit view on an embedded page, and carries messages
 * between pages and native code. A page's message arrives as a WebKit signal, is checked, becomes
 * a PageCall for one of two handlers, and is answered by a script evaluated in the window it came
 * from; events go out as scripts to all windows. GTK must be initialised before the windows are
 * created, and the windows must exist before the loop runs. Many operations go through
 * run_on_main, but some touch GTK directly and so belong on the GTK thread.
 */
#include "platform/shell/gtk_shell.h"

#include "platform/log/log.h"
#include "platform/notify/notify.h"
#include "platform/opener/opener.h"
#include "platform/paths/known_folders.h"
#include "platform/shell/app_icon.h"
#include "platform/shell/app_scheme.h"
#include "platform/shell/bridge_script.h"
#include "platform/shell/link_rules.h"
#include "platform/shell/main_thread.h"
#include "platform/shell/script_dialogs.h"
#include "platform/shell/window_config.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>

namespace corvane::shell {

namespace {

std::string js_literal(const nlohmann::json& value) {
  // ASCII-only JSON is a valid script literal.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The state of one window. Its address is the user data of the signal handlers, so it lives behind
// a unique_ptr: growth of windows_ moves the pointer, not the object.
struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Set when the first load finishes and not reset by later loads.
  bool loaded = false;
  std::vector<std::string> after_load;  // scripts waiting for the first load
  // The last button press on the page, for a window drag.
  guint press_button = 0;
  // Root window coordinates, which is what a GTK move drag expects.
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
};

// Signal handlers with C linkage shapes; friends of GtkShell.
struct ShellCallbacks {
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
    // The close rule: a close request only hides the window.
    gtk_widget_hide(widget);
    // TRUE stops GTK's default handling, which would destroy the window and the page in it.
    return TRUE;
  }

  static void on_show(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (w->shell->observer_.visibility) w->shell->observer_.visibility(w->label, true);
  }

  // Tied to the widget's signal rather than to hide_window, so the observer also hears of a window
  // hidden by a close request.
  static void on_hide(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (w->shell->observer_.visibility) w->shell->observer_.visibility(w->label, false);
  }

  static void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    const char* title = webkit_web_view_get_title(view);
    // WebKit gives null for a page without a title; the observer gets an empty text instead.
    if (w->shell->observer_.page_title) w->shell->observer_.page_title(w->label, title != nullptr ? title : "");
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->press_button = event->button;
    w->press_x = event->x_root;
    w->press_y = event->y_root;
    w->press_time = event->time;
    // FALSE lets the press travel on to the page; it is only noted here for a later
    // start_dragging.
    return FALSE;
  }

  // The web view's own menu would offer Back, Forward, Stop and Reload, and a
  // reload throws the pages' state away: only the editing entries of a text
  // field stay; with none left there is no menu.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) {
    // Removing an entry changes the menu's own list, so the loop walks a copy. The copy is
    // shallow: g_list_free releases the links, not the items.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it != nullptr; it = it->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(it->data);
      if (!is_editing_entry(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    // TRUE tells WebKit not to show the menu.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  }

  static bool is_editing_entry(WebKitContextMenuAction action) {
    switch (action) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        return true;
      // Separators and custom entries land here too, so they are removed with the rest.
      default:
        return false;
    }
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* w = static_cast<GtkShell::Window*>(data);
    bool first = !w->loaded;
    w->loaded = true;
    // The scripts are taken out of the window before they run, and clear() gives the moved-from
    // vector a defined empty state. They run in the order they were queued and before the observer
    // hears of the load.
    auto waiting = std::move(w->after_load);
    w->after_load.clear();
    for (auto& script : waiting) w->shell->evaluate(*w, script);
    // Reported once per window; a reload does not repeat it.
    if (first && w->shell->observer_.page_loaded) w->shell->observer_.page_loaded(w->label);
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::string text;
    // A string is taken as JSON text already and passed on unchanged; another value is serialised
    // first. Posting the text {"id":1} or the object itself thus gives the same message.
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s != nullptr ? s : "";
      g_free(s);
    } else {
      char* s = jsc_value_to_json(value, 0);
      text = s != nullptr ? s : "";
      g_free(s);
    }
    w->shell->on_script_message(*w, text);
  }

  // Navigation rule: the windows show only the embedded pages (and the
  // frames a page writes itself, such as a message's body). Any other
  // address a page or a link tries to open is refused in the window and, for
  // web, mail and phone links, handed to the system's default program.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // Other decisions, such as those about a response, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    // A request for a new window does not pass this test even for an application address, so the
    // pages cannot open further views.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_uri(uri) || is_page_written_frame(uri))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Refused before the link is looked at, so the window keeps its page whether or not the system
    // then opens the address.
    webkit_policy_decision_ignore(decision);
    // The user gesture is required so that a script cannot start outside programs on its own by
    // changing the address.
    if (is_external_link_allowed(uri) && webkit_navigation_action_is_user_gesture(action)) {
      if (auto err = opener::open_with_system(uri); !err.empty())
        log::warn("Could not open a link in the default program: {}", err);
    } else {
      log::warn("Refused a navigation away from the application's pages");
    }
    return TRUE;
  }

  // Ends the snapshot that snapshot() began. The job, a file path and a callback, belongs to this
  // function and is deleted after the callback has run; an empty text reports success.
  static void on_snapshot(GObject* source, GAsyncResult* res, gpointer data) {
    auto* job = static_cast<std::pair<std::string, std::function<void(std::string)>>*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
    std::string err;
    if (surface == nullptr) {
      err = error != nullptr ? error->message : "snapshot failed";
    } else if (cairo_surface_write_to_png(surface, job->first.c_str()) != CAIRO_STATUS_SUCCESS) {
      err = "cannot write " + job->first;
    }
    if (surface != nullptr) cairo_surface_destroy(surface);
    if (error != nullptr) g_error_free(error);
    job->second(err);
    delete job;
  }
};

GtkShell::GtkShell(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

GtkShell::~GtkShell() = default;

void GtkShell::set_command_handler(std::function<void(PageCall)> handler) { command_handler_ = std::move(handler); }
void GtkShell::set_shell_handler(std::function<void(PageCall)> handler) { shell_handler_ = std::move(handler); }
void GtkShell::set_observer(ShellObserver observer) { observer_ = std::move(observer); }

Status GtkShell::create_windows() {
  // One context for the three windows, so their pages share their storage;
  // kept in the application's own folders.
  std::string data_dir, cache_dir;
  // If a folder cannot be determined its text stays empty and null is passed below, which leaves
  // the choice of place to WebKit.
  if (auto data = paths::app_data_folder()) data_dir = (*data / "webview").string();
  if (auto cache = paths::app_cache_folder()) cache_dir = cache->string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory",
      cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager.
  g_object_unref(manager);
  // Must come before the windows are made, since create_window starts loading a page under this
  // scheme at once.
  register_app_scheme(context_, assets_);

  for (std::size_t i = 0; i < kWindows.size(); ++i) {
    // The first failure ends the loop; windows made before it stay in windows_.
    if (auto status = create_window(context_, i); !status.ok()) return status;
  }
  return {};
}

Status GtkShell::create_window(WebKitWebContext* context, std::size_t index) {
  const WindowConfig& config = kWindows[index];
  auto w = std::make_unique<Window>();
  w->shell = this;
  w->label = std::string(config.label);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window == nullptr) return make_error("cannot create the window " + w->label);
  w->window = window;
  std::string title(kWindowTitle);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  // A minimum width of 0 means no minimum at all: a minimum height is then ignored as well.
  if (config.min_width > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.always_on_top) gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  if (GdkPixbuf* icon = app_icon_pixbuf()) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }

  // A transparent background where a compositor can show what lies behind.
  GdkScreen* screen = gtk_widget_get_screen(window);
  bool transparent = false;
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual != nullptr && gdk_screen_is_composited(screen)) {
    // The visual has to be chosen before the window is realised, so this comes well before the
    // window is shown.
    gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    transparent = true;
  }

  // Each window gets its own content manager, which is how a script message is matched with the
  // Window it came from.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script(bridge_script());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // Connected before the handler name is registered, so no message can arrive without a receiver.
  // The "ipc" after the colons must equal the registered name.
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(ShellCallbacks::on_script_message), w.get());
  webkit_user_content_manager_register_script_message_handler(content, "ipc");

  // Context and content manager can be set only at construction, so both are passed to
  // g_object_new.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  g_object_unref(content);
  w->view = view;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // GTK sizes a window that cannot be resized by what its content requests, not by the default
  // size, so the view has to ask for the size.
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), config.width, config.height);

  g_signal_connect(view, "decide-policy", G_CALLBACK(ShellCallbacks::on_decide_policy), w.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(ShellCallbacks::on_load_changed), w.get());
  g_signal_connect(view, "notify::title", G_CALLBACK(ShellCallbacks::on_title), w.get());
  g_signal_connect(view, "button-press-event", G_CALLBACK(ShellCallbacks::on_button_press), w.get());
  g_signal_connect(view, "context-menu", G_CALLBACK(ShellCallbacks::on_context_menu), w.get());
  show_script_dialogs_as_message_boxes(view);
  g_signal_connect(window, "delete-event", G_CALLBACK(ShellCallbacks::on_delete), w.get());
  // Connected before the window is first shown, so the observer also hears of a window that starts
  // visible; for that it must be set before create_windows.
  g_signal_connect(window, "show", G_CALLBACK(ShellCallbacks::on_show), w.get());
  g_signal_connect(window, "hide", G_CALLBACK(ShellCallbacks::on_hide), w.get());

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Showing a window does not show its children, so the view is shown here, even in a window that
  // stays hidden for now.
  gtk_widget_show(GTK_WIDGET(view));
  std::string uri = std::string(kAppOrigin) + std::string(config.page);
  webkit_web_view_load_uri(view, uri.c_str());
  // The move below empties w, so the plain pointer is taken first. The window enters windows_
  // before it is shown, so an observer told of the showing can find it by label.
  Window* raw = w.get();
  windows_.push_back(std::move(w));
  if (config.visible) gtk_widget_show(raw->window);
  return {};
}

int GtkShell::run() {
  // The end of the user's session (SIGTERM) and an interrupt (SIGINT) end the
  // loop as "quit" does, so the program removes what it made for this run on
  // its way out; neither opens the product page.
  auto on_end_signal = [](gpointer self) -> gboolean {
    log::info("Ending on a signal");
    static_cast<GtkShell*>(self)->request_exit(0);
    // Keeps the source alive, so the g_source_remove calls after the loop still find it. GLib runs
    // this callback from the main loop, not inside the signal handler, which is why it may log.
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, on_end_signal, this);
  guint interrupt = g_unix_signal_add(SIGINT, on_end_signal, this);
  gtk_main();
  g_source_remove(term);
  g_source_remove(interrupt);
  return exit_code_;
}

// Gives nullptr for an unknown label. Tasks passed to run_on_main carry the label and look the
// window up when they run, instead of holding a pointer.
GtkShell::Window* GtkShell::find(std::string_view label) {
  for (auto& w : windows_)
    if (w->label == label) return w.get();
  return nullptr;
}

GtkWindow* GtkShell::gtk_window(std::string_view label) {
  Window* w = find(label);
  return w != nullptr ? GTK_WINDOW(w->window) : nullptr;
}

// Starts the script without a callback: neither its result nor an error in it comes back to the
// caller.
void GtkShell::evaluate(Window& w, const std::string& script) {
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

namespace {

// The script that hands an event to a page; nothing when the payload is not
// JSON text.
std::optional<std::string> emit_script(std::string_view event, std::string_view payload_json) {
  // The payload is placed in the script as source text, so this test is what keeps anything but a
  // JSON value from running as code.
  if (!nlohmann::json::accept(payload_json)) {
    log::error("Event {} not sent: its payload is not JSON", event);
    return std::nullopt;
  }
  // Event "sync" with payload {"n":1} gives window.__ipc && window.__ipc.emit("sync",{"n":1}); and
  // the first half makes it do nothing on a page without the transport.
  return "window.__ipc && window.__ipc.emit(" + js_literal(std::string(event)) + "," + std::string(payload_json) +
         ");";
}

}  // namespace

// Evaluates at once in each window, so a page that is still loading may miss the event;
// emit_after_load is for events that must wait.
void GtkShell::emit(std::string_view event, std::string_view payload_json) {
  auto script = emit_script(event, payload_json);
  if (!script) return;
  run_on_main([this, script = *script] {
    for (auto& w : windows_) evaluate(*w, script);
  });
}

void GtkShell::emit_after_load(std::string_view event, std::string_view payload_json) {
  auto script = emit_script(event, payload_json);
  if (!script) return;
  run_on_main([this, script = *script] {
    for (auto& w : windows_) {
      // The choice is made per window: one that has loaded gets the event now while another keeps
      // it in after_load until on_load_changed runs it.
      if (w->loaded) evaluate(*w, script);
      else w->after_load.push_back(script);
    }
  });
}

bool GtkShell::window_exists(std::string_view label) { return find(label) != nullptr; }

void GtkShell::show_window(std::string_view label) {
  // The label is copied because the caller's view may be gone by the time the task runs. The other
  // window operations that use run_on_main do the same.
  run_on_main([this, label = std::string(label)] {
    if (Window* w = find(label)) gtk_widget_show(w->window);
  });
}

void GtkShell::hide_window(std::string_view label) {
  run_on_main([this, label = std::string(label)] {
    if (Window* w = find(label)) gtk_widget_hide(w->window);
  });
}

void GtkShell::focus_window(std::string_view label) {
  run_on_main([this, label = std::string(label)] {
    // Presenting also shows a hidden window, so no separate show_window is needed.
    if (Window* w = find(label)) gtk_window_present(GTK_WINDOW(w->window));
  });
}

void GtkShell::minimize_window(std::string_view label) {
  run_on_main([this, label = std::string(label)] {
    if (Window* w = find(label)) gtk_window_iconify(GTK_WINDOW(w->window));
  });
}

void GtkShell::close_window(std::string_view label) {
  // A close request, as the window manager's close button sends it; the
  // close rule turns it into hiding.
  run_on_main([this, label = std::string(label)] {
    if (Window* w = find(label)) gtk_window_close(GTK_WINDOW(w->window));
  });
}

void GtkShell::toggle_maximize(std::string_view label) {
  // Acts directly on the calling thread and asks GTK for the current state, so a maximise done by
  // the window manager is taken into account.
  if (Window* w = find(label)) {
    if (gtk_window_is_maximized(GTK_WINDOW(w->window))) gtk_window_unmaximize(GTK_WINDOW(w->window));
    else gtk_window_maximize(GTK_WINDOW(w->window));
  }
}

void GtkShell::start_dragging(std::string_view label) {
  Window* w = find(label);
  // The button stays 0 until the page's first press, and a drag needs the button, place and time
  // of a real press to begin.
  if (w == nullptr || w->press_button == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), static_cast<gint>(w->press_button),
                             static_cast<gint>(w->press_x), static_cast<gint>(w->press_y), w->press_time);
}

std::string GtkShell::open_url(std::string_view url) { return opener::open_with_system(url); }

std::string GtkShell::open_folder(const std::filesystem::path& folder) {
  return opener::open_with_system(folder.string());
}

void GtkShell::notify(std::string_view title, std::string_view body) {
  if (auto err = notify::show(title, body); !err.empty()) log::warn("Notification not shown: {}", err);
}

void GtkShell::request_exit(int code) {
  run_on_main([this, code] {
    // Stored before the loop is told to quit, because run() reads it once gtk_main returns.
    exit_code_ = code;
    gtk_main_quit();
  });
}

void GtkShell::run_page_script(std::string_view label, const std::string& script) {
  if (Window* w = find(label)) evaluate(*w, script);
}

void GtkShell::snapshot(std::string_view label, const std::string& png_path, std::function<void(std::string)> done) {
  Window* w = find(label);
  if (w == nullptr) {
    // For an unknown label the callback runs before this function returns; otherwise it runs
    // later, from on_snapshot.
    done("no window " + std::string(label));
    return;
  }
  // Captures only the visible part of the page. The heap-allocated pair passes to on_snapshot,
  // which deletes it.
  webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               ShellCallbacks::on_snapshot,
                               new std::pair<std::string, std::function<void(std::string)>>(png_path, std::move(done)));
}

void GtkShell::on_script_message(Window& w, const std::string& message_json) {
  // Commands are taken only from a page of the application's own origin; the
  // bridge script is injected into the top frame only and the pages may not
  // embed frames (content-security policy), so the top frame is the sender.
  const char* current = webkit_web_view_get_uri(w.view);
  if (current == nullptr || !is_app_uri(current)) {
    log::warn("Refused a command from a page outside the application");
    return;
  }
  // With exceptions off, text that is not JSON gives a discarded value; that is no object, so the
  // next test catches it too.
  auto message = nlohmann::json::parse(message_json, nullptr, false);
  // Without an integer id there is no call to answer, so the message is only logged. Once the id
  // is known, a missing command name is reported to the page instead.
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) {
    log::warn("Refused a malformed command message");
    return;
  }
  std::int64_t id = message["id"].get<std::int64_t>();
  if (!message.contains("cmd") || !message["cmd"].is_string()) {
    reply(w.label, id, false, "the command message has no command name");
    return;
  }
  PageCall call;
  call.window = w.label;
  call.name = message["cmd"].get<std::string>();
  // Moved, not copied: the dispatcher refuses arguments nested too deeply,
  // and a copy of such a value would recurse once per level.
  call.args = message.contains("args") ? std::move(message["args"]) : nlohmann::json::object();
  std::string label = w.label;
  // Holds the label rather than the Window, which reply() looks up again. It also holds this, so
  // the shell must outlive calls still waiting for their answer.
  call.respond = [this, label, id](bool ok, std::string text) { reply(label, id, ok, text); };
  // True only for a prefix: "shell.log" goes to the shell handler, "mail.shell.log" to the command
  // handler.
  bool shell_op = call.name.rfind("shell.", 0) == 0;
  auto& handler = shell_op ? shell_handler_ : command_handler_;
  if (!handler) {
    call.reject("Command " + call.name + " not found");
    return;
  }
  handler(std::move(call));
}

void GtkShell::reply(const std::string& label, std::int64_t id, bool ok, const std::string& text) {
  // A reply's JSON text goes to the page as it is (its keys keep their
  // order); a rejection text travels as a string. Text that is not JSON is
  // never put into the script.
  std::string value = ok ? text : js_literal(text);
  // Empty text is not JSON either, so a command that succeeds without a result has to answer with
  // something like null; otherwise the page sees a rejection.
  if (ok && !nlohmann::json::accept(text)) {
    log::error("A reply that is not JSON was dropped");
    ok = false;
    value = js_literal("the command's reply is not JSON");
  }
  // Id 7 with {"a":1} gives reply(7,true,{"a":1}), and a rejection with the text no gives
  // reply(7,false,"no").
  std::string script = "window.__ipc && window.__ipc.reply(" + std::to_string(id) + "," + (ok ? "true" : "false") +
                       "," + value + ");";
  run_on_main([this, label, script] {
    if (Window* w = find(label)) evaluate(*w, script);
  });
}

}  // namespace corvane::shell
