#include "platform/shell/app_icon.h"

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

  ASSERT_EQ(corvane::shell::write_app_icon_png(icon), "");

  std::ifstream in(victim);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "the user's own file");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(icon)));
  EXPECT_EQ(fs::file_size(icon), corvane::shell::app_logo_png().size());
  EXPECT_EQ(fs::status(icon).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}
