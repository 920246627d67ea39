#pragma once
// The product mark (the envelope logo of the pages, ui/public/logo.png, built
// into the program): the icon of the three windows and the image of the tray
// icon.
#include <filesystem>
#include <string>
#include <string_view>

typedef struct _GdkPixbuf GdkPixbuf;

namespace corvane::shell {

// The PNG bytes of the logo.
std::string_view app_logo_png();

// A new pixbuf of the logo (the caller unrefs it); nullptr on failure.
GdkPixbuf* app_icon_pixbuf();

// Writes the logo as a PNG file (0600, replacing a file of that name, never
// through a symbolic link). Returns an error text, or "".
std::string write_app_icon_png(const std::filesystem::path& file);

}  // namespace corvane::shell
