// emlx files and the Thunderbird Local Folders layout.
#include <gtest/gtest.h>

#include <fstream>

#include "ravelin_run.h"

namespace ravelin_test {
namespace {

TEST(RavelinEmlx, CountLineMessageAndPropertyList) {
  corvane::testing::TempFolder out;
  const std::string items[] = {fixture("encoded_words.eml"), fixture("no_content_type.eml"), fixture("hostile_names.eml")};
  std::vector<std::string> lines = {init_line(out.path(), {{"format", "emlx"}})};
  for (const auto& m : items) lines.push_back(convert_line("INBOX", m));
  lines.push_back(kDoneLine);
  auto r = run_ravelin(lines);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path dir = out.path() / "Migration_Export/INBOX";
  EXPECT_EQ(files_below(dir), (std::vector<std::string>{"Grüße aus Köln €_2024-01-03.emlx", "Names_No Date.emlx",
                                                        "Plain old mail_2024-01-04.emlx"}));
  // Read as Apple Mail does: the count, that many bytes of message, the plist.
  const std::string read = python(
      "import sys, plistlib, email\n"
      "for p in sys.argv[1:]:\n"
      "  data = open(p, 'rb').read()\n"
      "  count, rest = data.split(b'\\n', 1)\n"
      "  msg, plist = rest[:int(count)], rest[int(count):]\n"
      "  sys.stdout.buffer.write(msg)\n"
      "  props = plistlib.loads(plist)\n"
      "  print('|', props['subject'], props['flags'], type(props['date-sent']).__name__)\n",
      {(dir / "Grüße aus Köln €_2024-01-03.emlx").string(), (dir / "Names_No Date.emlx").string()});
  EXPECT_EQ(read, items[0] + "| Grüße aus Köln € 1 int\n" + items[2] + "| Names 1 int\n");
}

TEST(RavelinThunderbird, FoldersGoBelowANewTopFolderInTheProfileLayout) {
  corvane::testing::TempFolder profile;
  const fs::path local = profile.path() / "Local Folders";
  fs::create_directories(local / "Migration_Export.sbd");  // an earlier export
  {
    std::ofstream(local / "Migration_Export") << "earlier";
    std::ofstream(local / "Migration_Export (1).msf") << "index of a folder whose file is gone";
  }
  const std::string a = fixture("alternative.eml"), b = fixture("iso_8859_1.eml"), c = fixture("shift_jis.eml");
  auto r = run_ravelin({init_line(local, {{"format", "thunderbird"}}), convert_line("INBOX", a),
                        convert_line("Work/Projects/2024", b), convert_line("Work", c), convert_line("INBOX", c),
                        kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(local / "Migration_Export"), "earlier");
  EXPECT_TRUE(files_below(local / "Migration_Export.sbd").empty());
  const std::string top = "Migration_Export (2)";
  EXPECT_EQ(files_below(local / (top + ".sbd")),
            (std::vector<std::string>{"INBOX", "INBOX (1)", "Work", "Work.sbd/Projects", "Work.sbd/Projects.sbd/2024"}));
  EXPECT_EQ(read_file(local / top), "");
  EXPECT_EQ(read_file(local / (top + ".sbd/Work.sbd/Projects")), "");
  const std::string subjects = python(
      "import mailbox, sys\n"
      "for p in sys.argv[1:]: print([m['subject'] for m in mailbox.mbox(p)])\n",
      {(local / (top + ".sbd/INBOX")).string(), (local / (top + ".sbd/Work")).string(),
       (local / (top + ".sbd/Work.sbd/Projects.sbd/2024")).string()});
  EXPECT_EQ(subjects, "['Alternative']\n['Shift_JIS']\n['Latin-1']\n");
}

}  // namespace
}  // namespace ravelin_test
