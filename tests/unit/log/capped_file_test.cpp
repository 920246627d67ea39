/*
 * Checks that the log file stays small and that logged text cannot break the one-line-per-record
 * form. Each file test attaches a file in a fresh temporary folder, logs through the global
 * functions and reads the file back while it is still attached, so records must have reached it by
 * the time the call returns.
 */
#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TEST(LogFile, StaysWithinItsCapAndKeepsTheNewestRecords) {
  // The process id keeps test runs going on side by side out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("corvane-log-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::path file = dir / "logs" / "Zentaro-Corvane.log";
  // An empty string means success; the missing logs folder is created on the way.
  ASSERT_EQ(corvane::log::attach_file(file, 2000), "");
  // Each record takes at least 43 bytes, so 200 of them far exceed the cap of 2000 and older ones
  // have to go.
  for (int i = 0; i < 200; ++i) corvane::log::info("record number {}", i);
  EXPECT_LE(fs::file_size(file), 2000u);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("record number 199"), std::string::npos);
  EXPECT_NE(text.str().find("[zentaro_corvane_lib][info] record number"), std::string::npos);
  fs::remove_all(dir);
}

TEST(LogRecords, ControlCharactersCannotStartARecordOfTheirOwn) {
  struct Case {
    std::string in, out;
  };
  // A backslash is itself doubled, so a typed \n in a text stays distinct from an escaped line
  // break.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a\n[2026-01-01][00:00:00][zentaro_corvane_lib][error] forged", "a\\n[2026-01-01][00:00:00][zentaro_corvane_lib][error] forged"},
      {"cr\rtab\tnul" + std::string(1, '\0') + "esc\x1b" + "del\x7f", "cr\\rtab\\tnul\\x00esc\\x1bdel\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
      // Line ends of Unicode that some viewers split a record at.
      {"nel\xc2\x85ls\xe2\x80\xa8ps\xe2\x80\xa9" "end", "nel\\u{0085}ls\\u{2028}ps\\u{2029}end"},
      {"c1\xc2\x9b[31m", "c1\\u{009b}[31m"},
      // Neighbours that are ordinary text stay as they are.
      {"\xc2\xa0nbsp \xe2\x80\xa7 \xe2\x80\xaa", "\xc2\xa0nbsp \xe2\x80\xa7 \xe2\x80\xaa"},
      // Bytes that are no UTF-8 are written as their values.
      {"bad\xff\xc2 x\xe2\x80", "bad\\xff\\xc2 x\\xe2\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(corvane::log::escape_controls(c.in), c.out) << c.in;

  fs::path dir = fs::temp_directory_path() / ("corvane-log-escape-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::path file = dir / "logs" / "Zentaro-Corvane.log";
  ASSERT_EQ(corvane::log::attach_file(file, 20000), "");
  // The first text, which names the record's source, carries a line break too, so both parts must
  // be escaped.
  corvane::log::write(corvane::log::Level::Info, "page\nforged", "one\ntwo\r\nthree\xe2\x80\xa8" "four\xc2\x85" "five");
  std::ifstream in(file);
  std::string line, all;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    all += line;
  }
  // getline splits at \n alone, so the search below is what proves the other line ends were
  // escaped.
  EXPECT_EQ(lines, 1);
  EXPECT_NE(all.find("[page\\nforged][info] one\\ntwo\\r\\nthree\\u{2028}four\\u{0085}five"), std::string::npos)
      << all;
  // Only the owner may read or write the file, or enter its folder.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(dir);
}
