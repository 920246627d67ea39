#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TEST(LogFile, StaysWithinItsCapAndKeepsTheNewestRecords) {
  fs::path dir = fs::temp_directory_path() / ("corvane-log-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::path file = dir / "logs" / "Zentaro-Corvane.log";
  ASSERT_EQ(corvane::log::attach_file(file, 2000), "");
  for (int i = 0; i < 200; ++i) corvane::log::info("record number {}", i);
  EXPECT_LE(fs::file_size(file), 2000u);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("record number 199"), std::string::npos);
  EXPECT_NE(text.str().find("[zentaro_corvane_lib][info] record number"), std::string::npos);
  fs::remove_all(dir);
}
