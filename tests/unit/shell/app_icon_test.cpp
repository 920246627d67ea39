/*
 * Checks the application icon in three forms: the decoded pixbuf, the PNG file written to disk and
 * the ARGB pixels for the tray. The file test works in a temporary directory named after the
 * process ID and removes it at the end.
 */
#include "platform/shell/app_icon.h"
#include "platform/shell/status_notifier_item.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TEST(AppIcon, IsTheProductLogo) {
  GdkPixbuf* icon = corvane::shell::app_icon_pixbuf();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 256);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 256);
  g_object_unref(icon);
}

TEST(AppIcon, IsNeverWrittenThroughAPlantedLink) {
  fs::path dir = fs::temp_directory_path() / ("corvane-icon-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path victim = dir / "victim.txt";
  std::ofstream(victim) << "the user's own file";
  fs::path icon = dir / "zentaro-corvane-tray.png";
  fs::create_symlink(victim, icon);

  // The link already stands at the path to be written, so writing through it would overwrite
  // victim.txt. An empty string means success.
  ASSERT_EQ(corvane::shell::write_app_icon_png(icon), "");

  std::ifstream in(victim);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "the user's own file");
  // symlink_status does not follow links, so this holds only if the link itself gave way to a
  // file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(icon)));
  EXPECT_EQ(fs::file_size(icon), corvane::shell::app_logo_png().size());
  EXPECT_EQ(fs::status(icon).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}

TEST(TrayPixmap, IsArgbInNetworkOrderRowByRow) {
  // Two rows of two pixels, each row padded to 12 bytes as a pixbuf may be.
  const unsigned char rgba[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0, 0, 0, 0,
                                0x11, 0x21, 0x31, 0x41, 0x51, 0x61, 0x71, 0x81, 0, 0, 0, 0};
  // Alpha moves to the front: 10 20 30 40 becomes 40 10 20 30. The stride of 12 makes the
  // conversion skip four padding bytes after each row. Without alpha, as in the second call, each
  // pixel gets ff.
  auto with_alpha = corvane::shell::tray_pixmap_from_rgba(rgba, 2, 2, 12, true);
  EXPECT_EQ(with_alpha.width, 2);
  EXPECT_EQ(with_alpha.height, 2);
  EXPECT_EQ(with_alpha.argb, std::string("\x40\x10\x20\x30\x80\x50\x60\x70\x41\x11\x21\x31\x81\x51\x61\x71", 16));

  const unsigned char rgb[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0};
  auto opaque = corvane::shell::tray_pixmap_from_rgba(rgb, 2, 1, 8, false);
  EXPECT_EQ(opaque.argb, std::string("\xff\x10\x20\x30\xff\x40\x50\x60", 8));

  EXPECT_TRUE(corvane::shell::tray_pixmap_from_rgba(nullptr, 2, 2, 8, true).argb.empty());
}
