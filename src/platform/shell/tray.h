#pragma once
// The tray icon with its menu: "Show App" (id show), then "Quit" (id quit).
// A StatusNotifierItem where the desktop has a StatusNotifierWatcher, else an
// icon in an XEmbed system tray.
#include "platform/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace corvane::shell {

class StatusNotifierItem;

// Whether the desktop shows tray icons: a StatusNotifierWatcher on the
// session bus or an XEmbed system tray on the display. Main thread.
Status tray_host_available();

struct TrayHandlers {
  std::function<void(const std::string&)> menu_chosen;  // the id of a chosen item
  std::function<void()> clicked;                         // a left click on the icon
};

class Tray {
 public:
  // Main thread. Builds the icon (image also written as a PNG into
  // icon_folder, for hosts that load it by name) and its menu; the handlers
  // run on the main thread.
  static Result<std::unique_ptr<Tray>> create(const std::filesystem::path& icon_folder, TrayHandlers handlers);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  Tray() = default;
  void build_xembed_icon();

  std::unique_ptr<StatusNotifierItem> item_;
  GtkStatusIcon* xembed_icon_ = nullptr;
  GtkWidget* xembed_menu_ = nullptr;
  TrayHandlers handlers_;
};

}  // namespace corvane::shell
