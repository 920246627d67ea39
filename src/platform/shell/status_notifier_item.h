#pragma once
// A tray icon on the StatusNotifierItem protocol (the tray of KDE, of GNOME
// with the AppIndicator extension, of Xfce and most others), with its menu
// exported over com.canonical.dbusmenu. GDBus only; every callback runs on the
// main context of the thread that created the item.
#include "platform/result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace corvane::shell {

// One image of the icon: width x height pixels, 4 bytes each, ARGB in
// network byte order (what the protocol carries).
struct TrayPixmap {
  int width = 0;
  int height = 0;
  std::string argb;
};

struct TrayMenuEntry {
  std::string id;
  std::string label;
};

struct StatusNotifierSpec {
  std::string id;
  std::string title;    // also the tooltip's title
  std::string icon_name;
  std::string icon_theme_path;
  std::vector<TrayPixmap> pixmaps;
  std::vector<TrayMenuEntry> menu;  // in menu order
};

struct StatusNotifierHandlers {
  std::function<void()> activate;                       // a primary click on the icon
  std::function<void(const std::string&)> menu_chosen;  // the id of the chosen entry
};

class StatusNotifierItem {
 public:
  // Exports the item and its menu on the session bus and registers it with
  // the StatusNotifierWatcher whenever one is on the bus (also one that
  // appears or is replaced later).
  static Result<std::unique_ptr<StatusNotifierItem>> create(StatusNotifierSpec spec,
                                                            StatusNotifierHandlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  const std::string& bus_name() const { return bus_name_; }

 private:
  StatusNotifierItem() = default;
  void register_with_watcher();

  friend struct StatusNotifierCalls;
  StatusNotifierSpec spec_;
  StatusNotifierHandlers handlers_;
  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  unsigned item_object_ = 0;
  unsigned menu_object_ = 0;
  unsigned name_owner_ = 0;
  unsigned watcher_watch_ = 0;
};

// Converts RGBA rows (rowstride bytes apart; alpha may be absent) into the
// protocol's ARGB image.
TrayPixmap tray_pixmap_from_rgba(const unsigned char* pixels, int width, int height, int rowstride,
                                 bool has_alpha);

}  // namespace corvane::shell
