#pragma once
// The tray icon's actions: the menu's "show" and a left click on the icon
// bring the main window back, "quit" opens the product page and ends the
// program with code 0.
#include <string_view>

#include "app_context/app.h"

namespace corvane {

inline constexpr std::string_view kTrayShow = "show";
inline constexpr std::string_view kTrayQuit = "quit";

void handle_tray_menu(App& app, std::string_view id);
void handle_tray_click(App& app);

}  // namespace corvane
