/*
 * Pins down how thunderbird_file_name turns a folder's name, a number and an optional mark into a
 * file name. The expected names replace or trim awkward characters and hold at most 55 UTF-16
 * units, with mark and number counted in. The first test covers names without a mark, the second
 * how the mark and the number share that length.
 */
#include <gtest/gtest.h>

#include "thunderbird_names.h"

namespace ravelin {
namespace {

TEST(RavelinThunderbirdNames, FolderFileNamesAreOnesThunderbirdKeepsAsTheyAre) {
  const std::string long_name(70, 'L');
  std::string euros;
  for (int i = 0; i < 60; ++i) euros += "€";  // one UTF-16 unit, three bytes each
  std::string faces;
  for (int i = 0; i < 30; ++i) faces += "😀";  // two UTF-16 units each
  struct Case {
    std::string folder;
    unsigned n;
    std::string file;
  };
  // The number takes its room from the name: " (12)" is 5 units, so 50 of the 70 letters stay. It
  // also changes the ending, so "rules.dat" with number 1 needs no underscore.
  const Case cases[] = {
      {"Inbox", 0, "Inbox"},
      {"Entwürfe", 0, "Entwürfe"},
      {"Re: \"quotes\" \\ * ? < > |", 0, "Re_ _quotes_ _ _ _ _ _ _"},
      {"a;b#c", 0, "a_b_c"},
      {"cut\xe2\x82short\xff", 0, "cut\xef\xbf\xbdshort\xef\xbf\xbd"},  // not UTF-8: one U+FFFD a broken run
      {std::string("tab\there\x01\x7f") + "\xc2\x85", 0, "tab_here___"},
      {"#general", 0, "_general"},
      {"..hidden", 0, "hidden"},
      {"Notes...", 0, "Notes"},
      {"backup~", 0, "backup"},
      {"trailing  ", 0, "trailing"},
      {"...", 0, "_"},
      {"", 0, "_"},
      {long_name, 0, long_name.substr(0, 55)},
      {long_name, 12, long_name.substr(0, 50) + " (12)"},
      {euros, 0, euros.substr(0, 55 * 3)},
      {faces, 0, faces.substr(0, 27 * 4)},  // 54 units: a pair is never cut in two
      {std::string(54, 'x') + ". tail", 0, std::string(54, 'x')},  // the cut leaves no trailing dot
      {"Archive.msf", 0, "Archive.msf_"},
      {"Work.SBD", 0, "Work.SBD_"},
      {"rules.dat", 0, "rules.dat_"},
      {"feeditems_error.log", 0, "feeditems_error.log_"},
      {"rules.dat", 1, "rules.dat (1)"},
      {"Inbox", 2, "Inbox (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(thunderbird_file_name(c.folder, c.n), c.file) << c.folder << " " << c.n;
}

TEST(RavelinThunderbirdNames, AFileCutShortKeepsItsMarkWithinTheSameLength) {
  const std::string long_name(70, 'L');
  const std::string mark = " (incomplete)";
  EXPECT_EQ(thunderbird_file_name("Sent", 0, mark), "Sent (incomplete)");
  EXPECT_EQ(thunderbird_file_name("Sent", 2, mark), "Sent (incomplete) (2)");
  // The mark is 13 units, leaving 55 - 13 = 42 for the name, and " (3)" takes 4 more, leaving 38.
  EXPECT_EQ(thunderbird_file_name(long_name, 0, mark), long_name.substr(0, 42) + mark);
  EXPECT_EQ(thunderbird_file_name(long_name, 3, mark), long_name.substr(0, 38) + mark + " (3)");
  // Cutting to 42 units leaves 41 letters and a space, which is trimmed before the mark goes on.
  EXPECT_EQ(thunderbird_file_name(std::string(41, 'x') + "  y", 0, mark), std::string(41, 'x') + mark);
}

}  // namespace
}  // namespace ravelin
