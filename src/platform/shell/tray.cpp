#include "platform/shell/tray.h"

#include "platform/shell/app_icon.h"
#include "platform/shell/window_config.h"
#include "platform/shell/x11_tray_probe.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace corvane::shell {
namespace {

constexpr const char* kIconName = "zentaro-corvane-tray";
constexpr guint kRegistrationCheckMs = 1500;
constexpr int kMaxRebuilds = 5;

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
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    present = owned;
    g_variant_unref(reply);
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(bus);
  return present;
}

struct ItemData {
  Tray* tray;
  std::string id;
};

}  // namespace

Status tray_host_available() {
  if (status_notifier_watcher_present() || xembed_tray_present()) return {};
  return make_error("no tray host: the desktop has no StatusNotifierWatcher and no system tray");
}

Result<std::unique_ptr<Tray>> Tray::create(const std::filesystem::path& icon_folder,
                                           std::function<void(const std::string&)> on_menu) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->on_menu_ = std::move(on_menu);
  if (auto err = write_app_icon_png(icon_folder / (std::string(kIconName) + ".png")); !err.empty())
    return make_error("cannot build the tray icon: " + err);

  GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
  GtkWidget* show = gtk_menu_item_new_with_label("Show App");
  GtkWidget* menu = gtk_menu_new();
  if (quit == nullptr || show == nullptr || menu == nullptr) return make_error("cannot build the tray menu");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  auto connect = [&](GtkWidget* item, const char* id) {
    g_signal_connect_data(
        item, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* d = static_cast<ItemData*>(data);
          d->tray->choose(d->id);
        }),
        new ItemData{tray.get(), id}, [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); },
        GConnectFlags{});
  };
  connect(show, "show");
  connect(quit, "quit");
  gtk_widget_show_all(menu);

  tray->menu_ = menu;
  tray->show_item_ = show;
  tray->folder_ = icon_folder.string();
  if (!tray->build_indicator()) return make_error("cannot build the tray icon");
  tray->watch_registration();
  return tray;
}

bool Tray::build_indicator() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  // A rebuilt icon takes a new id: the bus paths of the old one may still be
  // exported while it goes away.
  std::string id = "com.zentaro.corvane";
  if (rebuilds_ > 0) id += "-" + std::to_string(rebuilds_);
  indicator_ = app_indicator_new_with_path(id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           folder_.c_str());
  if (indicator_ == nullptr) return false;
  std::string title(kWindowTitle);
  app_indicator_set_title(indicator_, title.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // A middle click (the indicator's secondary activation) shows the window.
  app_indicator_set_secondary_activate_target(indicator_, show_item_);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return true;
}

void Tray::watch_registration() {
  // libayatana-appindicator can lose a race between its own bus connection
  // and the tray host's appearance; the icon then never registers. An icon
  // that is not connected a while after a tray host was seen is built again.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kRegistrationCheckMs,
      +[](gpointer data) -> gboolean {
        auto* tray = static_cast<Tray*>(data);
        gboolean connected = FALSE;
        g_object_get(tray->indicator_, "connected", &connected, nullptr);
        if (connected || !status_notifier_watcher_present()) return G_SOURCE_REMOVE;
        if (++tray->rebuilds_ > kMaxRebuilds) {
          g_warning("the tray icon did not register with the tray host");
          return G_SOURCE_REMOVE;
        }
        tray->build_indicator();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
}

Tray::~Tray() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
}

void Tray::choose(const std::string& id) {
  if (on_menu_) on_menu_(id);
}

}  // namespace corvane::shell
