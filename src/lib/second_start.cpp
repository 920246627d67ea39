#include "lib/second_start.h"

#include <nlohmann/json.hpp>

namespace corvane {

void on_second_instance(App& app, const std::vector<std::string>& args) {
  Shell& shell = app.shell();
  // The arguments may carry OAuth codes and tokens: they go to the pages only,
  // never to the log.
  shell.emit(kDeepLinkFallbackEvent,
             nlohmann::json(args).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!app.tray_shown() && args.size() <= 1 && shell.window_exists(kMainWindow)) {
    shell.show_window(kMainWindow);
    shell.focus_window(kMainWindow);
  }
}

}  // namespace corvane
