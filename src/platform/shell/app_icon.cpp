/*
 * Hands out the built-in PNG logo as a view of its bytes, as a decoded pixbuf and as a file on
 * disk, the last two both reading the first.
 */
#include "platform/shell/app_icon.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/shell/app_logo_png.h"

namespace corvane::shell {

std::string_view app_logo_png() {
  return {reinterpret_cast<const char*>(kAppLogoPng), kAppLogoPngSize};
}

GdkPixbuf* app_icon_pixbuf() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  std::string_view png = app_logo_png();
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so a reference is taken before the loader is
    // released.
    if (icon != nullptr) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

std::string write_app_icon_png(const std::filesystem::path& file) {
  ::unlink(file.c_str());
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot write " + file.string() + ": " + std::strerror(errno);
  std::string_view png = app_logo_png();
  while (!png.empty()) {
    ssize_t n = ::write(fd, png.data(), png.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close may change errno before the text is built.
      int err = errno;
      ::close(fd);
      return "cannot write " + file.string() + ": " + std::strerror(err);
    }
    // A write may take fewer bytes than asked: after 4096 of 10000, the loop goes on with the
    // remaining 5904.
    png.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return "cannot write " + file.string() + ": " + std::strerror(errno);
  return {};
}

}  // namespace corvane::shell
