/*
 * Checks how mail texts become file system names. sanitize_component makes one path component from
 * any text, and export_folder decodes a mailbox name and splits it into components.
 */
#include <gtest/gtest.h>

#include "file_names.h"
#include "format_writer.h"

namespace ravelin {
namespace {

TEST(RavelinNames, ComponentsAreSafeNames) {
  struct Case {
    std::string raw;
    std::string name;
  };
  // The NUL row gives its length, since the literal would otherwise end at the NUL. The literal
  // after \x85 is split so that the "c" is not read as a hex digit. CR and LF become one
  // underscore each, while the two bytes C2 85 are one character and give one.
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a/b\\c", "a_b\\c"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"line\r\nbreak\x7f", "line__break_"},
      {"c1\xc2\x85" "char", "c1_char"},
      {"..hidden", "hidden"},
      {" . spaced out  ", "spaced out"},
      {"", "_"},
      {"...", "_"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com7", "_com7"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"bad\xff\xfeutf8", "bad\xef\xbf\xbd\xef\xbf\xbdutf8"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_component(c.raw), c.name) << c.raw;
  // The second argument is the name used when nothing is left of the text.
  EXPECT_EQ(sanitize_component("", "No Subject"), "No Subject");
}

TEST(RavelinNames, LongNamesAreCutOnACharacterBoundary) {
  std::string euro;
  for (int i = 0; i < 100; ++i) euro += "€";  // three bytes each
  // 255 bytes hold exactly 85 signs. With "x" in front, 84 signs make 253 bytes and one more would
  // make 256, so the cut comes earlier.
  EXPECT_EQ(sanitize_component(euro), euro.substr(0, 255));
  EXPECT_EQ(sanitize_component("x" + euro), "x" + euro.substr(0, 252));
  // With a limit of 10, two letters and two signs make 8 bytes, and a third sign would make 11.
  EXPECT_EQ(sanitize_component("ab" + euro, "_", 10), "ab" + euro.substr(0, 6));
}

TEST(RavelinNames, FolderPathsSplitAtTheDelimiter) {
  struct Case {
    std::string name;
    std::vector<std::string> parts;
  };
  // Empty, "." and ".." parts drop out, so no path can climb out of the export folder. A name with
  // no parts left becomes INBOX.
  const Case cases[] = {
      {"INBOX", {"INBOX"}},
      {"Work/Projects/2024", {"Work", "Projects", "2024"}},
      {"/a//b/", {"a", "b"}},
      {"../x/./..", {"x"}},
      {"", {"INBOX"}},
      {".Trash", {"Trash"}},
      {"virtual_calendar", {"virtual_calendar"}},
  };
  for (const auto& c : cases) EXPECT_EQ(export_folder(c.name).components, c.parts) << c.name;
}

TEST(RavelinNames, FolderNamesInModifiedUtf7ReadAsUtf8) {
  struct Case {
    std::string held;
    std::string name;
    std::vector<std::string> parts;
  };
  // "&-" stands for a plain "&". Text that does not decode is kept as it stands instead of being
  // refused, with bytes that are not UTF-8 replaced.
  const Case cases[] = {
      {"Entw&APw-rfe", "Entwürfe", {"Entwürfe"}},
      {"&ZeVnLIqe-/Sub &- Dir", "日本語/Sub & Dir", {"日本語", "Sub & Dir"}},
      {"AT&T", "AT&T", {"AT&T"}},                      // not modified UTF-7: as it stands
      {"&AEE-", "&AEE-", {"&AEE-"}},                   // an encoded "A" is not valid
      {"Entwürfe", "Entwürfe", {"Entwürfe"}},          // already UTF-8
      {"bad\xff", "bad\xef\xbf\xbd", {"bad\xef\xbf\xbd"}},
  };
  for (const auto& c : cases) {
    const ExportFolder f = export_folder(c.held);
    EXPECT_EQ(f.name, c.name) << c.held;
    EXPECT_EQ(f.parts, c.parts) << c.held;
  }
}

}  // namespace
}  // namespace ravelin
