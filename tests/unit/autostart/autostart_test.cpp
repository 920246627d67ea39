/*
 * Checks how a command line is quoted for a desktop entry, and that registering again replaces the
 * earlier entry. The second test points the configuration folder at a temporary one before it asks
 * for the entry's path.
 */
#include "platform/autostart/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvane::autostart {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, ExecArgumentsAreQuotedForTheDesktopEntry) {
  EXPECT_EQ(quote_exec_argument("/usr/bin/zentaro-corvane"), "/usr/bin/zentaro-corvane");
  EXPECT_EQ(quote_exec_argument("--autostart"), "--autostart");
  EXPECT_EQ(quote_exec_argument("/opt/My Apps/zentaro-corvane"), "\"/opt/My Apps/zentaro-corvane\"");
  // Two backslashes are expected in the file: quoting puts one before "$", and the desktop entry's
  // own string escaping doubles it.
  EXPECT_EQ(quote_exec_argument("/opt/a$b"), "\"/opt/a\\\\$b\"");
  // A single "%" would start a field code in an Exec line, so it is doubled; that alone needs no
  // quotes.
  EXPECT_EQ(quote_exec_argument("/opt/100%"), "/opt/100%%");
  EXPECT_EQ(quote_exec_argument(""), "\"\"");
}

TEST(Autostart, EntryIsWrittenAndRenewed) {
  std::string tmpl = (fs::temp_directory_path() / "corvane-autostart-XXXXXX").string();
  // mkdtemp writes the final name into the buffer, so it needs a modifiable string.
  fs::path dir = ::mkdtemp(tmpl.data());
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  auto entry = entry_path();
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, dir / "autostart" / "com.zentaro.corvane.desktop");

  ASSERT_TRUE(register_entry(*entry, "/old/zentaro-corvane", {"--autostart"}).ok());
  ASSERT_TRUE(register_entry(*entry, "/usr/bin/zentaro-corvane", {"--autostart"}).ok());
  std::ifstream in(*entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\nExec=/usr/bin/zentaro-corvane --autostart\n"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("/old/"), std::string::npos);
  // rfind with position 0 can match only at the start, so this tests how the file begins.
  EXPECT_EQ(text.str().rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
  EXPECT_FALSE(fs::exists(fs::path(entry->string() + ".tmp")));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::autostart
