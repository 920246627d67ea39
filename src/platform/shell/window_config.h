#pragma once
// The three windows of the application, as the shell creates them at start.
#include <array>
#include <string_view>

namespace corvane::shell {

inline constexpr std::string_view kWindowTitle = "Zentaro Corvane";
inline constexpr std::string_view kProductName = "Zentaro-Corvane";
inline constexpr std::string_view kAppVersion = "1.1.0";

struct WindowConfig {
  std::string_view label;
  std::string_view page;  // path of the embedded page
  int width;
  int height;
  int min_width;  // 0: no minimum
  int min_height;
  bool resizable;
  bool visible;  // visible when created
  bool always_on_top;
};

// Created in this order; all centred, undecorated, with a transparent
// background and the title above.
inline constexpr std::array<WindowConfig, 3> kWindows{{
    {"main", "/index.html", 1000, 700, 800, 600, true, false, false},
    {"splash", "/splash.html", 410, 230, 0, 0, false, true, true},
    {"welcome", "/welcome.html", 550, 250, 0, 0, false, false, false},
}};

}  // namespace corvane::shell
