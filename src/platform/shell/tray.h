#pragma once
// The tray icon (StatusNotifierItem through libayatana-appindicator) with its
// menu: "Show App" (id show), then "Quit" (id quit).
#include "platform/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace corvane::shell {

// Whether the desktop shows tray icons: a StatusNotifierWatcher on the
// session bus or an XEmbed system tray on the display. Main thread.
Status tray_host_available();

class Tray {
 public:
  // Main thread. Builds the icon (image written as a PNG into icon_folder)
  // and its menu; on_menu gets the id of a chosen item on the main thread.
  static Result<std::unique_ptr<Tray>> create(const std::filesystem::path& icon_folder,
                                              std::function<void(const std::string&)> on_menu);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Acts as if the item with this id was chosen (tests and the shell's own use).
  void choose(const std::string& id);

 private:
  Tray() = default;
  bool build_indicator();
  void watch_registration();

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* show_item_ = nullptr;
  std::string folder_;
  int rebuilds_ = 0;
  std::function<void(const std::string&)> on_menu_;
};

}  // namespace corvane::shell
