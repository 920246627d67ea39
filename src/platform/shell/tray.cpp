/*
 * Gives the application its tray icon, choosing between a StatusNotifierItem and a GTK status icon
 * for desktops that have just an XEmbed tray. Both are fed from the same icon, title and menu
 * entries, and both report clicks and chosen entries through the tray's handlers. The icon file is
 * written first, because the item refers to it by name and folder.
 */
#include "platform/shell/tray.h"

#include "platform/shell/app_icon.h"
#include "platform/shell/status_notifier_item.h"
#include "platform/shell/window_config.h"
#include "platform/shell/x11_tray_probe.h"

#include <gtk/gtk.h>

#include <array>

namespace corvane::shell {
namespace {

constexpr const char* kIconName = "zentaro-corvane-tray";
constexpr const char* kTrayId = "com.zentaro.corvane";
// The image sizes offered to the tray host; it picks the nearest one.
constexpr std::array<int, 5> kPixmapSizes{16, 22, 32, 48, 64};

// Asks the bus daemon, not the watcher, so the check does not start one. It blocks the caller for
// up to 2000 ms on the call, and a failure counts as no watcher.
bool status_notifier_watcher_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  bool present = false;
  if (reply != nullptr) {
    // g_variant_get writes a gboolean, which is wider than bool, so it needs a variable of that
    // type.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    present = owned;
    g_variant_unref(reply);
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(bus);
  return present;
}

std::vector<TrayPixmap> icon_pixmaps() {
  std::vector<TrayPixmap> out;
  GdkPixbuf* logo = app_icon_pixbuf();
  if (logo == nullptr) return out;
  // A size that cannot be scaled is skipped; create gives up only when no image is left.
  for (int size : kPixmapSizes) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(logo, size, size, GDK_INTERP_BILINEAR);
    if (scaled == nullptr) continue;
    out.push_back(tray_pixmap_from_rgba(gdk_pixbuf_read_pixels(scaled), gdk_pixbuf_get_width(scaled),
                                        gdk_pixbuf_get_height(scaled), gdk_pixbuf_get_rowstride(scaled),
                                        gdk_pixbuf_get_has_alpha(scaled)));
    g_object_unref(scaled);
  }
  g_object_unref(logo);
  return out;
}

// The entries are static, so their strings outlive the menu widgets, which keep plain pointers to
// the ids.
const std::array<TrayMenuEntry, 2>& menu_entries() {
  static const std::array<TrayMenuEntry, 2> entries{{{"show", "Show App"}, {"quit", "Quit"}}};
  return entries;
}

}  // namespace

Status tray_host_available() {
  if (status_notifier_watcher_present() || xembed_tray_present()) return {};
  return make_error("no tray host: the desktop has no StatusNotifierWatcher and no system tray");
}

Result<std::unique_ptr<Tray>> Tray::create(const std::filesystem::path& icon_folder, TrayHandlers handlers) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->handlers_ = std::move(handlers);
  if (auto err = write_app_icon_png(icon_folder / (std::string(kIconName) + ".png")); !err.empty())
    return make_error("cannot build the tray icon: " + err);

  StatusNotifierSpec spec;
  spec.id = kTrayId;
  spec.title = std::string(kWindowTitle);
  spec.icon_name = kIconName;
  spec.icon_theme_path = icon_folder.string();
  spec.pixmaps = icon_pixmaps();
  if (spec.pixmaps.empty()) return make_error("cannot build the tray icon's image");
  spec.menu.assign(menu_entries().begin(), menu_entries().end());
  // The handlers keep a raw pointer to the tray. It stays valid after the return, as moving the
  // unique_ptr does not move the object.
  Tray* self = tray.get();
  auto item = StatusNotifierItem::create(
      std::move(spec), {[self] { self->handlers_.clicked(); },
                        [self](const std::string& id) { self->handlers_.menu_chosen(id); }});

  // A desktop with only an XEmbed tray gets an icon there instead.
  bool xembed = !status_notifier_watcher_present() && xembed_tray_present();
  // A failed item is an error unless the XEmbed icon can stand in. A working item is kept even
  // when no watcher is present, since it registers itself when one appears.
  if (!item.ok() && !xembed) return item.failure();
  if (item.ok()) tray->item_ = std::move(*item);
  if (xembed) tray->build_xembed_icon();
  return tray;
}

void Tray::build_xembed_icon() {
  xembed_menu_ = gtk_menu_new();
  // The menu has no parent widget to own it, so the tray takes the reference that its destructor
  // gives back.
  g_object_ref_sink(xembed_menu_);
  for (const auto& entry : menu_entries()) {
    GtkWidget* widget = gtk_menu_item_new_with_label(entry.label.c_str());
    gtk_menu_shell_append(GTK_MENU_SHELL(xembed_menu_), widget);
    // Only the pointer is stored, with no copy and no free function.
    g_object_set_data(G_OBJECT(widget), "tray-id", const_cast<char*>(entry.id.c_str()));
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
                       auto* tray = static_cast<Tray*>(data);
                       tray->handlers_.menu_chosen(static_cast<const char*>(g_object_get_data(G_OBJECT(w), "tray-id")));
                     }),
                     this);
  }
  gtk_widget_show_all(xembed_menu_);

  // GtkStatusIcon is deprecated in GTK 3, so the warnings are silenced for this block alone.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkPixbuf* logo = app_icon_pixbuf();
  xembed_icon_ = logo != nullptr ? gtk_status_icon_new_from_pixbuf(logo) : gtk_status_icon_new();
  if (logo != nullptr) g_object_unref(logo);
  std::string title(kWindowTitle);
  gtk_status_icon_set_title(xembed_icon_, title.c_str());
  gtk_status_icon_set_tooltip_text(xembed_icon_, title.c_str());
  // A left click shows the window and opens the menu as well; a right click
  // opens the menu only.
  g_signal_connect(xembed_icon_, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer data) {
                     auto* tray = static_cast<Tray*>(data);
                     tray->handlers_.clicked();
                     // A null event makes GTK use the event being handled.
                     gtk_menu_popup_at_pointer(GTK_MENU(tray->xembed_menu_), nullptr);
                   }),
                   this);
  g_signal_connect(xembed_icon_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer data) {
                     gtk_menu_popup_at_pointer(GTK_MENU(static_cast<Tray*>(data)->xembed_menu_), nullptr);
                   }),
                   this);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The icon goes first, because its signal handlers use the menu. The menu is destroyed before the
// tray drops its own reference.
Tray::~Tray() {
  if (xembed_icon_ != nullptr) g_object_unref(xembed_icon_);
  if (xembed_menu_ != nullptr) {
    gtk_widget_destroy(xembed_menu_);
    g_object_unref(xembed_menu_);
  }
}

}  // namespace corvane::shell
