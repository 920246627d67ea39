#include "imap_service/export/thunderbird_profile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"

namespace corvane::exporting {
namespace {

namespace fs = std::filesystem;

// A home folder laid out by a test: folders to create and profiles.ini texts
// by Thunderbird home.
struct Layout {
  std::vector<std::string> folders;                      // relative to home
  std::vector<std::pair<std::string, std::string>> inis;  // Thunderbird home (relative) -> text
};

std::string answer_for(const fs::path& home, const Layout& layout) {
  for (const auto& f : layout.folders) fs::create_directories(home / f);
  for (const auto& [tb, text] : layout.inis) {
    fs::create_directories(home / tb);
    std::ofstream(home / tb / "profiles.ini", std::ios::binary) << text;
  }
  auto r = detect_thunderbird_path(home);
  return r ? r.value() : "error: " + r.error();
}

TEST(ThunderbirdProfile, LocalFoldersOfTheActiveProfile) {
  const std::string install_section =
      "[Install4F96D1932A9F858E]\r\nDefault=abcd.default-release\r\nLocked=1\r\n\r\n";
  const std::string profile_section = "[Profile0]\nName=default\nIsRelative=1\nPath=wxyz.default\nDefault=1\n";
  // A file of the largest size read, its default line last, and one byte more.
  const std::string last_line = "[Install1]\nDefault=big.default\n";
  const std::string largest = std::string((1 << 20) - last_line.size(), '\n') + last_line;
  testing::TempFolder absolute;
  struct Case {
    const char* what;
    Layout layout;
    std::string answer;  // relative to home, or "error: ..."
  };
  const Case cases[] = {
      {"install default, before any profile section",
       {{".thunderbird/abcd.default-release", ".thunderbird/wxyz.default"}, {{".thunderbird", install_section + profile_section}}},
       ".thunderbird/abcd.default-release/Mail/Local Folders"},
      {"Default=Profiles/ names a folder under Profiles",
       {{".thunderbird/Profiles/p1.default"}, {{".thunderbird", "[Install1]\nDefault=Profiles/p1.default\n"}}},
       ".thunderbird/Profiles/p1.default/Mail/Local Folders"},
      {"a default that is gone, then the section marked Default=1",
       {{".thunderbird/wxyz.default"}, {{".thunderbird", "[Install1]\nDefault=Profiles/gone\n" + profile_section}}},
       ".thunderbird/wxyz.default/Mail/Local Folders"},
      {"an absolute path",
       {{}, {{".thunderbird", "[Profile0]\nIsRelative=0\nPath=" + absolute.path().string() + "\nDefault=1\n"}}},
       absolute.path().string() + "/Mail/Local Folders"},
      {"a section without Default=1 is not used; the folder name is",
       {{".thunderbird/zz.default-esr", ".thunderbird/yy.Default"},
        {{".thunderbird", "[Profile0]\nIsRelative=1\nPath=yy.Default\n"}}},
       ".thunderbird/zz.default-esr/Mail/Local Folders"},
      {"lower-case default= is passed over",
       {{".thunderbird/qq"}, {{".thunderbird", "[Install1]\ndefault=qq\n"}}},
       "error: Could not detect an active Thunderbird profile path."},
      {"the plain install first, then snap",
       {{".thunderbird/a.default", "snap/thunderbird/common/.thunderbird/b.default"},
        {{".thunderbird", "[Install1]\nDefault=a.default\n"},
         {"snap/thunderbird/common/.thunderbird", "[Install1]\nDefault=b.default\n"}}},
       ".thunderbird/a.default/Mail/Local Folders"},
      {"an install without a profile leads on to the flatpak one",
       {{".thunderbird", ".var/app/org.mozilla.Thunderbird/.thunderbird/f.default-release"},
        {{".var/app/org.mozilla.Thunderbird/.thunderbird", "[Install1]\nDefault=f.default-release\n"}}},
       ".var/app/org.mozilla.Thunderbird/.thunderbird/f.default-release/Mail/Local Folders"},
      {"no Thunderbird", {{"Documents"}, {}}, "error: Thunderbird folder not found. Is Thunderbird installed?"},
      {"no profiles.ini", {{".thunderbird/x.default"}, {}}, "error: Thunderbird profiles.ini not found."},
      {"not UTF-8", {{}, {{".thunderbird", std::string("\xFF\xFE[\0P\0", 6)}}},
       "error: Could not read profiles.ini: the file is not valid UTF-8 text"},
      {"1 MiB is read whole", {{".thunderbird/big.default"}, {{".thunderbird", largest}}},
       ".thunderbird/big.default/Mail/Local Folders"},
      {"past 1 MiB", {{".thunderbird/big.default"}, {{".thunderbird", "\n" + largest}}},
       "error: Could not read profiles.ini: the file is larger than 1 MiB, more than a profiles.ini holds"},
  };
  for (const auto& c : cases) {
    testing::TempFolder home;
    std::string expected = c.answer.rfind("error: ", 0) == 0 || c.answer.rfind("/", 0) == 0
                               ? c.answer
                               : (home.path() / c.answer).string();
    EXPECT_EQ(answer_for(home.path(), c.layout), expected) << c.what;
  }
  EXPECT_EQ(detect_thunderbird_path(std::nullopt).error(), "Could not find home directory");
}

TEST(ThunderbirdProfile, AProfilesIniThatNeverEndsIsReadOnlyUpToTheBound) {
  testing::TempFolder home;
  fs::create_directories(home.path() / ".thunderbird" / "x.default");
  fs::create_symlink("/dev/zero", home.path() / ".thunderbird" / "profiles.ini");
  auto r = detect_thunderbird_path(home.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not read profiles.ini: the file is larger than 1 MiB, more than a profiles.ini holds");
}

TEST(ThunderbirdProfile, ADefaultLineOfOneIsTriedAsAFolderAndPassedOver) {
  testing::TempFolder home;
  const fs::path tb = home.path() / ".thunderbird";
  fs::create_directories(tb / "s.default");
  EXPECT_EQ(active_profile(tb, "[Profile0]\nPath=s.default\nDefault=1\n"), tb / "s.default");
  fs::create_directories(tb / "1");
  EXPECT_EQ(active_profile(tb, "[Profile0]\nPath=s.default\nDefault=1\n"), tb / "1");
}

}  // namespace
}  // namespace corvane::exporting
