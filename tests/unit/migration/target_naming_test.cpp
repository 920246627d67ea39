// Target folder names: the label below the target's personal prefix, the
// source's prefix left out, levels joined with the target's delimiter, and
// two source folders never merged into one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "imap_service/migration/target_naming.h"
#include "platform/log/log.h"
#include "support/temp_folder.h"

namespace corvane::migration {
namespace {

using session::FolderLayout;

const FolderLayout kDovecot{"", '/'};
const FolderLayout kCourier{"INBOX.", '.'};
const FolderLayout kDotted{"", '.'};
const FolderLayout kFlat{"", std::nullopt};

TEST(TargetNaming, LabelsAndFoldersOnEveryLayout) {
  struct Case {
    std::string label;
    std::string folder;
    FolderLayout source;
    FolderLayout target;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Servers without a prefix keep the plain rule.
      {"Backup", "INBOX", kDovecot, kDovecot, "Backup/INBOX"},
      {"Backup", "[Gmail]/Sent Mail", kDovecot, kDovecot, "Backup/[Gmail]/Sent Mail"},
      {"", "Sent", kDovecot, kDovecot, "Sent"},
      // A prefixed target: the label goes below the prefix, unless it was
      // written with it (with the target's delimiter or with "/").
      {"Zentaro_Migration", "Projects/2024", kDovecot, kCourier, "INBOX.Zentaro_Migration.Projects.2024"},
      {"Zentaro_Migration", "INBOX", kDovecot, kCourier, "INBOX.Zentaro_Migration.INBOX"},
      {"INBOX.Backup", "Sent", kDovecot, kCourier, "INBOX.Backup.Sent"},
      {"INBOX/Backup", "Sent", kDovecot, kCourier, "INBOX.Backup.Sent"},
      {"inbox.Backup", "Sent", kDovecot, kCourier, "inbox.Backup.Sent"},
      {"", "Sent", kDovecot, kCourier, "INBOX.Sent"},
      {"", "INBOX", kDovecot, kCourier, "INBOX"},
      {"", "INBOX/Work", kDovecot, kCourier, "INBOX.Work"},
      // A prefixed source: its prefix is not repeated; INBOX keeps its name.
      {"Backup", "INBOX.Projects.2024", kCourier, kDovecot, "Backup/Projects/2024"},
      {"Backup", "INBOX", kCourier, kDovecot, "Backup/INBOX"},
      {"Zentaro_Migration", "INBOX.Sent", kCourier, kCourier, "INBOX.Zentaro_Migration.Sent"},
      // The label's "/" separates levels on every target.
      {"Lab/x", "Sent", kDovecot, kDotted, "Lab.x.Sent"},
      {"Lab/x", "INBOX.Sent", kCourier, kCourier, "INBOX.Lab.x.Sent"},
      {"/Lab//x/", "Sent", kDovecot, kDotted, "Lab.x.Sent"},
      // A level's own target delimiter makes no level of its own.
      {"L", "x.y", kDovecot, kDotted, "L.x_y"},
      {"L", "a/b.c", kDovecot, kDotted, "L.a.b_c"},
      {"L", "a.b", kFlat, kDotted, "L.a_b"},
      {"L", "Projects.2024", kDotted, kDovecot, "L/Projects/2024"},
      // A target without a hierarchy takes label "/" name as it stands.
      {"L", "INBOX.Sent", kCourier, kFlat, "L/INBOX.Sent"},
      // A virtual folder is one level.
      {"Zentaro_Migration", "virtual_calendar", kDovecot, kCourier, "INBOX.Zentaro_Migration.virtual_calendar"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_name_of(true, c.label, c.folder, {c.source, c.target}), c.expected)
        << c.label << " + " << c.folder;
  }
}

// The levels of a name stay levels on the target, whichever character each
// server separates them with; without the tree the label's folder alone.
TEST(TargetNaming, LevelsKeepTheirPlaceWhateverEachServerSeparatesThemWith) {
  struct Case {
    FolderLayout source, target;
    std::string label, folder, expected;
  };
  const std::vector<Case> cases = {
      {kDovecot, kDovecot, "Backup", "Work/v1.2", "Backup/Work/v1.2"},
      {kDovecot, kDotted, "Backup", "Work/Reports", "Backup.Work.Reports"},
      {kDovecot, kDotted, "Backup", "Work/v1.2", "Backup.Work.v1_2"},
      {kDovecot, kDotted, "", "a/b", "a.b"},
      {kDotted, kDovecot, "Backup", "INBOX.Sent", "Backup/INBOX/Sent"},
      {kDotted, kDovecot, "Backup", "a/b.c", "Backup/a_b/c"},
      {kDotted, kDotted, "Backup", "a.b", "Backup.a.b"},
      {kDotted, kFlat, "Backup", "a.b", "Backup/a.b"},
      {kFlat, kDotted, "Backup", "a/b", "Backup.a/b"},
      {kDovecot, kDotted, "Old/2024", "INBOX", "Old.2024.INBOX"},
      {kDovecot, kDovecot, "", "INBOX", "INBOX"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_name_of(true, c.label, c.folder, {c.source, c.target}), c.expected)
        << c.label << " + " << c.folder;
    EXPECT_EQ(target_name_of(false, c.label, c.folder, {c.source, c.target}), label_on_target(c.label, c.target));
  }
  EXPECT_EQ(target_name_of(false, "Old/2024", "INBOX", {kDovecot, kDotted}), "Old.2024");
  EXPECT_EQ(target_name_of(false, "", "INBOX", {kDovecot, kDovecot}), "");
}

// A level that is ".", ".." or empty would be a step in a server's own
// tree (out of the label) or a name it refuses: it is written with "_" for
// each dot, "_" when empty, as a level holding the target's delimiter is;
// the levels beside it keep their names.
TEST(TargetNaming, DotAndEmptyLevelsAreNeverPassedOn) {
  struct Case {
    FolderLayout source, target;
    std::string label, folder, expected;
  };
  const std::vector<Case> cases = {
      {kDovecot, kDovecot, "Backup", "a/../../b", "Backup/a/__/__/b"},
      {kDovecot, kDovecot, "Backup", "x/./y", "Backup/x/_/y"},
      {kDovecot, kDovecot, "Backup", "..", "Backup/__"},
      {kDovecot, kDovecot, "Backup", ".", "Backup/_"},
      {kDovecot, kDovecot, "Backup", "../Sent", "Backup/__/Sent"},
      {kDovecot, kDovecot, "", "..", "__"},
      {kDovecot, kDovecot, "Backup", "", "Backup/_"},
      // Levels that merely hold dots are ordinary names.
      {kDovecot, kDovecot, "Backup", "a/.../b", "Backup/a/.../b"},
      {kDovecot, kDovecot, "Backup", "..a/b..", "Backup/..a/b.."},
      // Split by the source's own delimiter: a "." source's ".." has no
      // levels but itself.
      {kDotted, kDovecot, "Backup", "..", "Backup/__"},
      {kDotted, kDovecot, "Backup", ".", "Backup/_"},
      {kDotted, kDovecot, "Backup", "a/../b", "Backup/a_/_b"},
      {kCourier, kDovecot, "Backup", "INBOX...", "Backup/INBOX..."},
      {kDovecot, kDotted, "Backup", "a/../b", "Backup.a.__.b"},
      {kDovecot, kCourier, "L", "../x", "INBOX.L.__.x"},
      {kDotted, kDotted, "Backup", "..", "Backup.__"},
      // The label's levels too.
      {kDovecot, kDovecot, "../Backup", "Sent", "__/Backup/Sent"},
      {kDovecot, kDotted, "Backup/.", "Sent", "Backup._.Sent"},
      // A target without a hierarchy: the name as it stands but for those levels.
      {kDovecot, kFlat, "L", "a/../b", "L/a/__/b"},
      {kDovecot, kFlat, "L", "..", "L/__"},
      {kDotted, kFlat, "L", "a..b", "L/a..b"},
      {kFlat, kFlat, "L", "..", "L/__"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_name_of(true, c.label, c.folder, {c.source, c.target}), c.expected)
        << c.label << " + " << c.folder;
  }
  EXPECT_EQ(label_on_target("../Backup", kCourier), "INBOX.__.Backup");
  EXPECT_EQ(target_name_of(false, "a/..", "x", {kDovecot, kDovecot}), "a/__");
  // A written level may meet a folder of that name: the later one is numbered.
  TargetFolderNames names(true, "Backup", {kDovecot, kDovecot});
  EXPECT_EQ(names.name_for("a/../b"), "Backup/a/__/b");
  EXPECT_EQ(names.name_for("a/__/b"), "Backup/a/__/b (1)");
}

TEST(TargetNaming, TheLabelFolderAndTheLabelAlone) {
  EXPECT_EQ(label_on_target("Zentaro_Migration", kCourier), "INBOX.Zentaro_Migration");
  EXPECT_EQ(label_on_target("INBOX.Backup", kCourier), "INBOX.Backup");
  EXPECT_EQ(label_on_target("Lab/x", kDotted), "Lab.x");
  EXPECT_EQ(label_on_target("Zentaro_Migration", kDovecot), "Zentaro_Migration");
  EXPECT_EQ(label_on_target("", kCourier), "");
  EXPECT_EQ(label_on_target("Lab/x", kFlat), "Lab/x");
  // Without the tree every folder goes into the label's folder.
  EXPECT_EQ(target_name_of(false, "Backup", "INBOX.Sent", {kCourier, kCourier}), "INBOX.Backup");
  EXPECT_EQ(target_name_of(false, "", "INBOX.Sent", {kCourier, kCourier}), "");
}

TEST(TargetNaming, TwoSourceFoldersNeverShareATargetFolder) {
  testing::TempFolder dir;
  const auto file = dir.path() / "run.log";
  ASSERT_EQ(log::attach_file(file, 100000), "");
  TargetFolderNames names(true, "L", {kDovecot, kDotted});
  EXPECT_EQ(names.label_folder(), "L");
  EXPECT_EQ(names.name_for("x.y"), "L.x_y");
  EXPECT_EQ(names.name_for("x_y"), "L.x_y (1)");
  EXPECT_EQ(names.name_for("x_y (1)"), "L.x_y (1) (1)");
  EXPECT_EQ(names.name_for("x/y"), "L.x.y");
  // The same source folder, named again, goes to the same place.
  EXPECT_EQ(names.name_for("x_y"), "L.x_y (1)");
  EXPECT_EQ(names.name_for("x.y"), "L.x_y");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Folders x.y and x_y would both be copied to L.x_y on the target; x_y is copied to "
                            "L.x_y (1)."),
            std::string::npos)
      << text.str();

  TargetFolderNames merged(false, "Backup", {kDovecot, kCourier});
  EXPECT_EQ(merged.name_for("x.y"), "INBOX.Backup");
  EXPECT_EQ(merged.name_for("x_y"), "INBOX.Backup");
}

}  // namespace
}  // namespace corvane::migration
