#include "imap_service/export/sidecar_program.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"

namespace corvane::exporting {
namespace {

namespace fs = std::filesystem;

TEST(SidecarProgram, BesideTheExecutableThenTheResourceFolderNeverTheWorkingFolder) {
  testing::TempFolder root;
  const fs::path bin = root.path() / "bin", resources = root.path() / "lib" / "zentaro-corvane",
                 work = root.path() / "work";
  for (const auto& f : {bin, resources, work}) fs::create_directories(f);
  EXPECT_EQ(resource_folder(bin), resources);

  const auto saved = fs::current_path();
  fs::current_path(work);
  std::ofstream(work / kSidecarName) << "#!/bin/sh\n";
  // Only the working folder has one: the path beside the executable, which fails to start.
  EXPECT_EQ(find_sidecar_program(bin, resources), bin / kSidecarName);
  EXPECT_EQ(find_sidecar_program(std::nullopt, std::nullopt), fs::path());
  std::ofstream(resources / kSidecarName) << "#!/bin/sh\n";
  EXPECT_EQ(find_sidecar_program(bin, resources), resources / kSidecarName);
  std::ofstream(bin / kSidecarName) << "#!/bin/sh\n";
  EXPECT_EQ(find_sidecar_program(bin, resources), bin / kSidecarName);
  fs::current_path(saved);

  ASSERT_TRUE(executable_folder());
  EXPECT_EQ(*executable_folder(), fs::path(CORVANE_BINARY_DIR) / "tests" / "unit" / "export");
}

}  // namespace
}  // namespace corvane::exporting
