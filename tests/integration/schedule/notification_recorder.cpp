// A stand-in of the desktop's notification daemon for tests: owns
// org.freedesktop.Notifications on the session bus of DBUS_SESSION_BUS_ADDRESS
// and writes every Notify call as one JSON line on standard error:
//   {"notify":{"app_name":"...","summary":"...","body":"..."}}
// It prints {"ready":true} once it owns the name and ends when it loses it
// or its standard input closes.
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// on_bus parses this XML, and GDBus checks the arguments of an incoming call against these
// signatures before on_call sees it. The child indexes used there follow the order of the in
// arguments of Notify, so the two must change together.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Shared because the bus callbacks and the standard input watch end the process by quitting this
// loop; main sets it before it registers any of them.
GMainLoop* loop = nullptr;
// Zero is no valid notification id, so counting starts at 1: the first Notify is answered with 1,
// the second with 2.
guint32 next_id = 1;

void line(const nlohmann::json& j) {
  // Indent -1 keeps the object on one line, as readers split on newlines. The replace handler
  // turns invalid UTF-8 into U+FFFD, where the default one would throw inside a GLib callback.
  std::string out = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    // "&s" borrows the string from params without a copy, so there is nothing to free, and the
    // pointers must not be used once params is gone.
    g_variant_get_child(params, 0, "&s", &app);
    g_variant_get_child(params, 1, "u", &replaces);
    g_variant_get_child(params, 2, "&s", &icon);
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    // Written before the reply, so the line is already out when the caller gets its id.
    line({{"notify", {{"app_name", app}, {"summary", summary}, {"body", body}}}});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else if (name == "GetCapabilities") {
    // "^as" takes a C array of strings that ends with a null pointer.
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "recorder", "corvane-tests", "1", "1.2"));
  } else {
    // CloseNotification is the one declared method left; a null value is sent as the empty tuple,
    // which fits a method without out arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

// Runs once the connection is up but before the name is requested, so the object is in place by
// the time callers can find the name.
void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, &error);
  if (info == nullptr) {
    line({{"error", error->message}});
    g_main_loop_quit(loop);
    return;
  }
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", info->interfaces[0], &kVTable,
                                    nullptr, nullptr, &error);
  // The registration holds its own reference to the interface description, so the parsed node can
  // be released here.
  g_dbus_node_info_unref(info);
}

void on_name(GDBusConnection*, const gchar*, gpointer) { line({{"ready", true}}); }
// GLib calls this also when no connection to the bus could be made, so a wrong bus address ends
// the process too.
void on_lost(GDBusConnection*, const gchar*, gpointer) {
  line({{"error", "name lost"}});
  g_main_loop_quit(loop);
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
  g_main_loop_quit(loop);
  // FALSE removes the watch, which has done its work after one firing.
  return FALSE;
}

}  // namespace

int main() {
  loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, nullptr, nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  // G_IO_IN is watched as well, so a byte written to standard input ends the process just as
  // closing it does.
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  g_main_loop_run(loop);
  return 0;
}
