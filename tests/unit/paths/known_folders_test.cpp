/*
 * Checks how user folders are found: parse_user_dirs looks up one key in the text of a user-dirs
 * file, and the app folders come from the environment.
 */
#include "platform/paths/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

using corvane::paths::parse_user_dirs;

TEST(UserDirs, ReadsHomeRelativeAbsoluteAndMissingEntries) {
  const std::filesystem::path home = "/home/ana";
  const std::string text =
      "# comment\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"/data/dl\"\n"
      "XDG_MUSIC_DIR=\"$HOME\"\n";
  EXPECT_EQ(parse_user_dirs(text, "XDG_DESKTOP_DIR", home), home / "Schreibtisch");
  EXPECT_EQ(parse_user_dirs(text, "XDG_DOWNLOAD_DIR", home), std::filesystem::path("/data/dl"));
  EXPECT_EQ(parse_user_dirs(text, "XDG_MUSIC_DIR", home), home);
  EXPECT_EQ(parse_user_dirs(text, "XDG_VIDEOS_DIR", home), std::nullopt);
  // A bare relative value counts as no entry, just like a missing key.
  EXPECT_EQ(parse_user_dirs("XDG_DESKTOP_DIR=relative\n", "XDG_DESKTOP_DIR", home), std::nullopt);
}

// The last argument 1 makes setenv replace a value that is already set. The folder is worked out
// on each call, so the later call sees the new variables.
TEST(KnownFolders, DataFolderFollowsXdgDataHome) {
  setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  EXPECT_EQ(corvane::paths::app_data_folder(), std::filesystem::path("/tmp/xdg-data/com.zentaro.corvane"));
  EXPECT_EQ(corvane::paths::app_log_folder(), std::filesystem::path("/tmp/xdg-data/com.zentaro.corvane/logs"));
  // A relative XDG_DATA_HOME is passed over, and .local/share under HOME takes its place.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/bo", 1);
  EXPECT_EQ(corvane::paths::app_data_folder(), std::filesystem::path("/home/bo/.local/share/com.zentaro.corvane"));
}
