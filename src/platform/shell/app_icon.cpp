#include "platform/shell/app_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <system_error>

namespace corvane::shell {

const std::array<unsigned char, kIconSize * kIconSize * 4>& app_icon_rgba() {
  // A blue rounded tile with a white "Z" stroke.
  static const auto pixels = [] {
    std::array<unsigned char, kIconSize * kIconSize * 4> px{};
    for (int y = 0; y < kIconSize; ++y) {
      for (int x = 0; x < kIconSize; ++x) {
        unsigned char* p = &px[(y * kIconSize + x) * 4];
        double cx = std::max(std::abs(x - 7.5) - 4.5, 0.0), cy = std::max(std::abs(y - 7.5) - 4.5, 0.0);
        bool inside = cx * cx + cy * cy <= 9.0;
        if (!inside) continue;
        bool stroke = (y >= 3 && y <= 4 && x >= 4 && x <= 11) || (y >= 11 && y <= 12 && x >= 4 && x <= 11) ||
                      (y > 4 && y < 11 && std::abs((x - 4) - (11 - y)) <= 1);
        p[0] = stroke ? 255 : 37;
        p[1] = stroke ? 255 : 99;
        p[2] = stroke ? 255 : 235;
        p[3] = 255;
      }
    }
    return px;
  }();
  return pixels;
}

GdkPixbuf* app_icon_pixbuf() {
  const auto& rgba = app_icon_rgba();
  GdkPixbuf* view = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                             kIconSize * 4, nullptr, nullptr);
  if (view == nullptr) return nullptr;
  GdkPixbuf* copy = gdk_pixbuf_copy(view);
  g_object_unref(view);
  return copy;
}

std::string write_app_icon_png(const std::filesystem::path& file) {
  GdkPixbuf* icon = app_icon_pixbuf();
  if (icon == nullptr) return "cannot build the application icon";
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(icon, file.c_str(), "png", &error, nullptr);
  g_object_unref(icon);
  std::string text;
  if (!saved) text = error != nullptr ? error->message : "cannot write " + file.string();
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace corvane::shell
