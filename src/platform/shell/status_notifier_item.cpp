/*
 * Puts an icon and its menu on the session bus as two D-Bus objects, one speaking
 * org.kde.StatusNotifierItem and the other com.canonical.dbusmenu, and tells the tray watcher
 * about them. create exports both objects before it asks for the bus name, so a host that learns
 * the name finds them in place. Registration waits for two independent events, owning the name and
 * seeing a watcher, and is repeated for each watcher that appears. Hosts read what they show from
 * the spec, which stays unchanged after create, and clicks travel back through the handlers.
 */
#include "platform/shell/status_notifier_item.h"

#include "platform/log/log.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>

namespace corvane::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// The revision can stay constant because the menu does not change after create. A menu that
// changed would need a new number and a LayoutUpdated signal before hosts fetched it again.
constexpr guint32 kMenuRevision = 1;
constexpr gint32 kMenuRoot = 0;

// The types here must match the variants built in item_property, for example a(iiay) for
// IconPixmap, because hosts learn the interface from this description.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// menu_call unpacks its arguments with fixed format strings and no type checks of its own. It can
// do so because GDBus rejects a call whose arguments differ from this description, so a changed
// signature here needs the same change in the matching g_variant_get and g_variant_new.
constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info(const char* xml) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  if (node == nullptr || node->interfaces == nullptr || node->interfaces[0] == nullptr) return nullptr;
  // The interface belongs to the node, so it needs its own reference before the node is released;
  // without it the returned pointer would dangle.
  GDBusInterfaceInfo* info = g_dbus_interface_info_ref(node->interfaces[0]);
  g_dbus_node_info_unref(node);
  return info;
}

// Shared by every item of the process; parsed once, never freed.
GDBusInterfaceInfo* item_info() {
  static GDBusInterfaceInfo* info = interface_info(kItemXml);
  return info;
}
GDBusInterfaceInfo* menu_info() {
  static GDBusInterfaceInfo* info = interface_info(kMenuXml);
  return info;
}

// An empty list gives a valid empty array, because the builder is told the element type at the
// start; item_property relies on that for the overlay, attention and tooltip images.
GVariant* pixmaps_variant(const std::vector<TrayPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& p : pixmaps) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", p.width, p.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

// Tells whether a host asked for the property. A null or empty list means all of them, which is
// the dbusmenu rule and lets GetProperty pass null to get the full set.
bool wanted(GVariant* names, const char* name) {
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  // The array is newly allocated but its strings still belong to the variant, so only the array is
  // freed.
  const char** list = g_variant_get_strv(names, nullptr);
  bool found = false;
  for (const char** n = list; *n != nullptr && !found; ++n) found = g_strcmp0(*n, name) == 0;
  g_free(list);
  return found;
}

// Menu entries have the bus ids 1..n in menu order; 0 is the root.
const TrayMenuEntry* entry_of(const StatusNotifierSpec& spec, gint32 id) {
  // The lower bound is tested first, so a negative id never reaches the cast to an unsigned type.
  // With two entries, ids 1 and 2 map to indexes 0 and 1, while 0 and 3 give null.
  if (id < 1 || static_cast<std::size_t>(id) > spec.menu.size()) return nullptr;
  return &spec.menu[static_cast<std::size_t>(id - 1)];
}

// Returns a floating a{sv} with the wanted properties. An id that is neither the root nor an entry
// yields an empty dictionary rather than an error, so callers test known_id first.
GVariant* entry_properties(const StatusNotifierSpec& spec, gint32 id, GVariant* names) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == kMenuRoot) {
    if (wanted(names, "children-display"))
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (const TrayMenuEntry* entry = entry_of(spec, id)) {
    if (wanted(names, "label")) g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(entry->label.c_str()));
    if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

// Builds the node of one id with its children. A negative depth means no limit and 0 means no
// children. With two entries, a request for the root at depth 1 gives the root with both entries,
// each built at depth 0. Entries have no children of their own, so the recursion ends after one
// level even without a limit.
GVariant* layout_of(const StatusNotifierSpec& spec, gint32 id, gint32 depth, GVariant* names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == kMenuRoot && depth != 0) {
    for (gint32 child = 1; child <= static_cast<gint32>(spec.menu.size()); ++child)
      g_variant_builder_add(&children, "v", layout_of(spec, child, depth < 0 ? -1 : depth - 1, names));
  }
  // Building the tuple consumes both the floating properties and the children builder, so neither
  // is released here.
  return g_variant_new("(i@a{sv}av)", id, entry_properties(spec, id, names), &children);
}

bool known_id(const StatusNotifierSpec& spec, gint32 id) { return id == kMenuRoot || entry_of(spec, id) != nullptr; }

void return_unknown_id(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d", id);
}

}  // namespace

// The D-Bus entry points; a friend of the item.
struct StatusNotifierCalls {
  static void item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* item = static_cast<StatusNotifierItem*>(data);
    // The reply goes out before the handler runs, so the host does not wait for the handler to
    // finish. It also uses up the invocation, which must get exactly one reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A primary click shows the window; a middle click, a scroll and a
    // request for a menu of the item's own drawing are left alone (the host
    // draws the exported menu).
    if (g_strcmp0(method, "Activate") == 0 && item->handlers_.activate) item->handlers_.activate();
  }

  // The returned variant is floating and GDBus takes it over. A null result must come with the
  // error set, as it does for an unknown name.
  static GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError** error, gpointer data) {
    const StatusNotifierSpec& spec = static_cast<StatusNotifierItem*>(data)->spec_;
    std::string_view n(name);
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(spec.id.c_str());
    if (n == "Title") return g_variant_new_string(spec.title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconName") return g_variant_new_string(spec.icon_name.c_str());
    if (n == "IconThemePath") return g_variant_new_string(spec.icon_theme_path.c_str());
    if (n == "IconPixmap") return pixmaps_variant(spec.pixmaps);
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmaps_variant({});
    if (n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName")
      return g_variant_new_string("");
    if (n == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps_variant({}), spec.title.c_str(), "");
    // False lets a host send Activate on a primary click; true would ask it to open the menu
    // instead, and the activate handler would not be reached.
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // Answers the dbusmenu methods from the spec. Each branch replies exactly once, and the two that
  // can choose an entry reply before they call the handler, so a slow handler does not hold up the
  // host.
  static void menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* item = static_cast<StatusNotifierItem*>(data);
    const StatusNotifierSpec& spec = item->spec_;
    std::string_view m(method);
    if (m == "GetLayout") {
      gint32 parent = 0, depth = 0;
      GVariant* names = nullptr;
      g_variant_get(params, "(ii@as)", &parent, &depth, &names);
      if (known_id(spec, parent)) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", kMenuRevision, layout_of(spec, parent, depth, names)));
      } else {
        return_unknown_id(invocation, parent);
      }
      g_variant_unref(names);
    } else if (m == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(params, "(@ai@as)", &ids, &names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gsize count = 0;
      // list points into ids and is no copy, so ids must be released after the loop.
      const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
      // Unknown ids are left out of the answer without an error. With two entries, the ids 0, 2
      // and 9 return properties for 0 and 2.
      for (gsize i = 0; i < count; ++i)
        if (known_id(spec, list[i]))
          g_variant_builder_add(&out, "(i@a{sv})", list[i], entry_properties(spec, list[i], names));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
      g_variant_unref(ids);
      g_variant_unref(names);
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      // Builds the full set with a null filter and looks up one name in it, so an unknown id and
      // an unknown name end in the same error.
      GVariant* props = known_id(spec, id) ? entry_properties(spec, id, nullptr) : nullptr;
      GVariant* value = props != nullptr ? g_variant_lookup_value(props, name, nullptr) : nullptr;
      if (value != nullptr) {
        // The lookup has already unwrapped the value from the dictionary, so it is wrapped again
        // for the reply. The new tuple takes its own reference, which is why value is released
        // afterwards.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
      } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s on menu entry %d", name, id);
      }
      // props is still floating, since nothing consumed it. Sinking turns that into a normal
      // reference, which the unref then drops.
      if (props != nullptr) g_variant_unref(g_variant_ref_sink(props));
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      if (!known_id(spec, id)) {
        return_unknown_id(invocation, id);
        return;
      }
      // Other events, and a click on the root, are acknowledged without a handler call. The id is
      // copied here, so the handler gets text that does not depend on the spec.
      std::string chosen = g_strcmp0(event, "clicked") == 0 && entry_of(spec, id) ? entry_of(spec, id)->id : "";
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (!chosen.empty() && item->handlers_.menu_chosen) item->handlers_.menu_chosen(chosen);
    } else if (m == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      std::vector<std::string> chosen;
      gint32 id = 0;
      const gchar* event = nullptr;
      GVariant* event_data = nullptr;
      guint32 timestamp = 0;
      // g_variant_iter_loop releases event_data from the previous round itself, so the loop must
      // run to its end; leaving it early would leak that value. event points into the message and
      // is not kept.
      while (g_variant_iter_loop(events, "(i&svu)", &id, &event, &event_data, &timestamp)) {
        if (!known_id(spec, id)) {
          g_variant_builder_add(&errors, "i", id);
        } else if (g_strcmp0(event, "clicked") == 0 && entry_of(spec, id) != nullptr) {
          // Clicks are collected so that the handlers run after the single reply, in the order of
          // the events. Two clicks on one entry are reported twice.
          chosen.push_back(entry_of(spec, id)->id);
        }
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      if (item->handlers_.menu_chosen)
        for (const auto& c : chosen) item->handlers_.menu_chosen(c);
    } else if (m == "AboutToShow") {
      gint32 id = 0;
      g_variant_get(params, "(i)", &id);
      // A known id gets false, meaning no update is needed: the menu does not change, so the host
      // can show the layout it already has.
      if (known_id(spec, id))
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
      else
        return_unknown_id(invocation, id);
    } else if (m == "AboutToShowGroup") {
      GVariant* ids = nullptr;
      g_variant_get(params, "(@ai)", &ids);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gsize count = 0;
      const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
      for (gsize i = 0; i < count; ++i)
        if (!known_id(spec, list[i])) g_variant_builder_add(&errors, "i", list[i]);
      // The first list, of menus that need an update, is always empty. An array without elements
      // has no type to infer, so the type is passed explicitly.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                    g_variant_builder_end(&errors)));
      g_variant_unref(ids);
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                            method);
    }
  }

  static GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError** error, gpointer) {
    std::string_view n(name);
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // The name and the watcher can come in either order. Both callbacks set their flag and try to
  // register, and the later one gets through.
  static void name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* item = static_cast<StatusNotifierItem*>(data);
    item->name_owned_ = true;
    item->register_with_watcher();
  }

  // GDBus also calls this when the name could not be acquired in the first place, so name_owned_
  // limits the warning to a name that was held before.
  static void name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    auto* item = static_cast<StatusNotifierItem*>(data);
    if (item->name_owned_) log::warn("The tray icon lost its bus name {}", name);
    item->name_owned_ = false;
  }

  // Runs again when a watcher is replaced, since the new one does not know of the earlier
  // registration.
  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* item = static_cast<StatusNotifierItem*>(data);
    item->watcher_present_ = true;
    item->register_with_watcher();
  }

  static void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<StatusNotifierItem*>(data)->watcher_present_ = false;
  }
};

// Registration follows later through the callbacks, once the main context runs, so a missing
// watcher is no error here. On an early return after the allocation, the destructor undoes what
// was set up so far.
Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(StatusNotifierSpec spec,
                                                                       StatusNotifierHandlers handlers) {
  if (item_info() == nullptr || menu_info() == nullptr) return make_error("cannot describe the tray icon's interfaces");
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
  item->spec_ = std::move(spec);
  item->handlers_ = std::move(handlers);

  GError* error = nullptr;
  item->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (item->bus_ == nullptr) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return make_error("no session bus for the tray icon: " + text);
  }

  static const GDBusInterfaceVTable item_vtable = {StatusNotifierCalls::item_call, StatusNotifierCalls::item_property,
                                                   nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable = {StatusNotifierCalls::menu_call, StatusNotifierCalls::menu_property,
                                                   nullptr, {}};
  // The callbacks' raw pointer stays valid when the unique_ptr is moved to the caller, as the
  // object itself does not move.
  item->item_object_ =
      g_dbus_connection_register_object(item->bus_, kItemPath, item_info(), &item_vtable, item.get(), nullptr, &error);
  // The menu is tried only if the item was exported, so a zero menu_object_ covers both failures
  // and error holds the text of the one that occurred.
  if (item->item_object_ != 0)
    item->menu_object_ =
        g_dbus_connection_register_object(item->bus_, kMenuPath, menu_info(), &menu_vtable, item.get(), nullptr, &error);
  if (item->menu_object_ == 0) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return make_error("cannot export the tray icon: " + text);
  }

  // The protocol's name form: one name per item of the process.
  static std::atomic<int> items{0};
  // For process 4321 the first item is org.kde.StatusNotifierItem-4321-1 and the next ends in -2.
  item->bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++items);
  item->name_owner_ = g_bus_own_name_on_connection(item->bus_, item->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                   StatusNotifierCalls::name_acquired, StatusNotifierCalls::name_lost,
                                                   item.get(), nullptr);
  item->watcher_watch_ = g_bus_watch_name_on_connection(item->bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                        StatusNotifierCalls::watcher_appeared,
                                                        StatusNotifierCalls::watcher_vanished, item.get(), nullptr);
  return item;
}

void StatusNotifierItem::register_with_watcher() {
  if (!name_owned_ || !watcher_present_) return;
  // The call is asynchronous, so the main loop does not wait for the watcher. The callback gets no
  // pointer to the item, so a reply that arrives after its destruction does not touch it. A
  // failure is logged, and the next watcher that appears brings a new attempt.
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        if (error != nullptr) {
          log::warn("The tray host refused the tray icon: {}", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

// Also runs on a half-built item from a failed create, hence the check before each step. The bus
// goes last because the objects are unregistered through it.
StatusNotifierItem::~StatusNotifierItem() {
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_ != 0) g_bus_unown_name(name_owner_);
  if (menu_object_ != 0) g_dbus_connection_unregister_object(bus_, menu_object_);
  if (item_object_ != 0) g_dbus_connection_unregister_object(bus_, item_object_);
  if (bus_ != nullptr) g_object_unref(bus_);
}

// A null or empty image gives a 0 x 0 TrayPixmap. Otherwise the result holds width x height x 4
// bytes without row padding: a 2 x 1 RGB image with the bytes 10 20 30 40 50 60 (hex) becomes ff
// 10 20 30 ff 40 50 60.
TrayPixmap tray_pixmap_from_rgba(const unsigned char* pixels, int width, int height, int rowstride,
                                 bool has_alpha) {
  TrayPixmap out{width, height, {}};
  if (pixels == nullptr || width <= 0 || height <= 0) return {};
  int channels = has_alpha ? 4 : 3;
  out.argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Rows can end in padding, so the offset comes from rowstride and not from width times
    // channels.
    const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * rowstride;
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = row + x * channels;
      out.argb.push_back(static_cast<char>(has_alpha ? p[3] : 0xff));
      out.argb.push_back(static_cast<char>(p[0]));
      out.argb.push_back(static_cast<char>(p[1]));
      out.argb.push_back(static_cast<char>(p[2]));
    }
  }
  return out;
}

}  // namespace corvane::shell
