#pragma once
// The product icon: 16 x 16 pixels, 8-bit RGBA (1024 bytes). The icon of
// the three windows and the image of the tray icon.
#include <array>
#include <filesystem>
#include <string>

typedef struct _GdkPixbuf GdkPixbuf;

namespace corvane::shell {

inline constexpr int kIconSize = 16;

const std::array<unsigned char, kIconSize * kIconSize * 4>& app_icon_rgba();

// A new pixbuf of the icon (the caller unrefs it); nullptr on failure.
GdkPixbuf* app_icon_pixbuf();

// Writes the icon as a PNG file. Returns an error text, or "".
std::string write_app_icon_png(const std::filesystem::path& file);

}  // namespace corvane::shell
