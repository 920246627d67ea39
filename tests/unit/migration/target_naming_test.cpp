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
