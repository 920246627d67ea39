// emlx files and the Thunderbird Local Folders layout.
#include <gtest/gtest.h>

#include <fstream>

#include "ravelin_run.h"

namespace ravelin_test {
namespace {

// Each test feeds ravelin a run of lines, an init line naming the format, one convert line per
// message and a done line, then checks the file names and contents it leaves in a temporary
// folder. The contents are read back with Python's plistlib and mailbox modules, so the formats
// are judged by a reader other than the writer. The exit code is asserted first, with the error
// output shown, since nothing on disk means much after a failed run.
TEST(RavelinEmlx, CountLineMessageAndPropertyList) {
  corvane::testing::TempFolder out;
  // The order matters: `states` below is matched to these by index. The last has no Date header,
  // hence "No Date" in its file name.
  const std::string items[] = {fixture("encoded_words.eml"), fixture("no_content_type.eml"), fixture("hostile_names.eml")};
  // The first is read and flagged on the server, the second's state is
  // unknown, the third is new.
  const nlohmann::json states[] = {{{"flags", {"\\Seen", "\\Flagged", "\\Answered"}}, {"internalDate", 1709280000}},
                                   nullptr,
                                   {{"flags", nlohmann::json::array()}}};
  std::vector<std::string> lines = {init_line(out.path(), {{"format", "emlx"}})};
  // A null state goes through as JSON null, which is not the same as a state with an empty flag
  // list.
  for (std::size_t i = 0; i < 3; ++i) lines.push_back(convert_line("INBOX", items[i], states[i]));
  lines.push_back(kDoneLine);
  auto r = run_ravelin(lines);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path dir = out.path() / "Migration_Export/INBOX";
  // The dates in the names come from the messages' Date headers, not from the internal date:
  // 1709280000 is 1 March 2024, while the first file is named for 3 January.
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
      "  print('|', props['subject'], props['flags'], props.get('date-received'), 'date-sent' in props)\n",
      {(dir / "Grüße aus Köln €_2024-01-03.emlx").string(), (dir / "Names_No Date.emlx").string()});
  // Read 1, answered 4, flagged 16; date-received is the internal date.
  // Without a state: no flags; without a Date header either, neither date
  // is known and neither is written.
  EXPECT_EQ(read, items[0] + "| Grüße aus Köln € 21 1709280000 True\n" + items[2] + "| Names 0 None False\n");
}

TEST(RavelinThunderbird, FoldersGoBelowANewTopFolderInTheProfileLayout) {
  corvane::testing::TempFolder profile;
  const fs::path local = profile.path() / "Local Folders";
  fs::create_directories(local / "Migration_Export.sbd");  // an earlier export
  {
    // Either a mailbox file or a lone .msf index makes a name taken. The first blocks the plain
    // name, the second blocks "(1)", so the export has to settle on "(2)". Both temporaries are
    // closed at the end of their statement, before ravelin runs.
    std::ofstream(local / "Migration_Export") << "earlier";
    std::ofstream(local / "Migration_Export (1).msf") << "index of a folder whose file is gone";
  }
  const std::string a = fixture("alternative.eml"), b = fixture("iso_8859_1.eml"), c = fixture("shift_jis.eml");
  // Work comes after its own subfolder, and INBOX comes back after other folders. Work still gets
  // its plain name, while the returning INBOX goes to a new file, "INBOX (1)".
  auto r = run_ravelin({init_line(local, {{"format", "thunderbird"}}), convert_line("INBOX", a),
                        convert_line("Work/Projects/2024", b), convert_line("Work", c), convert_line("INBOX", c),
                        kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(local / "Migration_Export"), "earlier");
  EXPECT_TRUE(files_below(local / "Migration_Export.sbd").empty());
  const std::string top = "Migration_Export (2)";
  EXPECT_EQ(files_below(local / (top + ".sbd")),
            (std::vector<std::string>{"INBOX", "INBOX (1)", "Work", "Work.sbd/Projects", "Work.sbd/Projects.sbd/2024"}));
  // In this layout a folder is a file, with its children in a directory of the same name plus
  // .sbd. The top folder and Projects hold no messages of their own, yet need their empty files
  // beside those directories.
  EXPECT_EQ(read_file(local / top), "");
  EXPECT_EQ(read_file(local / (top + ".sbd/Work.sbd/Projects")), "");
  const std::string subjects = python(
      "import mailbox, sys\n"
      "for p in sys.argv[1:]: print([m['subject'] for m in mailbox.mbox(p)])\n",
      {(local / (top + ".sbd/INBOX")).string(), (local / (top + ".sbd/Work")).string(),
       (local / (top + ".sbd/Work.sbd/Projects.sbd/2024")).string()});
  // One list for each path given, in that order; INBOX holds only its first message, as the second
  // went to "INBOX (1)".
  EXPECT_EQ(subjects, "['Alternative']\n['Shift_JIS']\n['Latin-1']\n");
}

TEST(RavelinThunderbird, EveryFolderGetsAFileNameThunderbirdReadsWithItsState) {
  corvane::testing::TempFolder profile;
  const fs::path local = profile.path() / "Local Folders";
  const std::string a = fixture("alternative.eml"), b = fixture("iso_8859_1.eml"), c = fixture("shift_jis.eml");
  // Five characters over the 55 that are kept, as the expected name shows.
  const std::string long_name(60, 'L');
  const nlohmann::json read = {{"flags", {"\\Seen", "\\Flagged"}}, {"internalDate", 1709280000}};
  const nlohmann::json unread = {{"flags", nlohmann::json::array()}};
  // Folder names arrive in IMAP's modified UTF-7: "Entw&APw-rfe" is Entwürfe, and "&ZeVnLIqe-" is
  // 日本語. The last message is given no state at all.
  auto r = run_ravelin({init_line(local, {{"format", "thunderbird"}}),
                        convert_line("Re: \"Q?\" <x>|y", a, read),
                        convert_line("Re: \"Q?\" <x>|y/Child", b, unread),
                        convert_line("Re: *Q:* <x>|y", c, read),  // Thunderbird's rules make it alike
                        convert_line("Entw&APw-rfe", a, unread),
                        convert_line("&ZeVnLIqe-/Sub", b, read),
                        convert_line(long_name, c, read),
                        convert_line("Archive.msf", a, read),
                        convert_line(".hidden~", b),
                        kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path top = local / "Migration_Export.sbd";
  // Each forbidden character becomes one underscore, so "Re: \"Q?\" <x>|y" and "Re: *Q:* <x>|y"
  // both give "Re_ _Q__ _x__y" and the later one takes "(1)". Child stays below the first. A name
  // ending in .msf would pass for an index file, so it gets an underscore; the leading dot and the
  // trailing tilde of ".hidden~" are dropped.
  EXPECT_EQ(files_below(top), (std::vector<std::string>{"Archive.msf_", "Entwürfe", std::string(55, 'L'),
                                                        "Re_ _Q__ _x__y", "Re_ _Q__ _x__y (1)",
                                                        "Re_ _Q__ _x__y.sbd/Child", "hidden", "日本語",
                                                        "日本語.sbd/Sub"}));
  const std::string subjects = python(
      "import mailbox, sys\n"
      "for p in sys.argv[1:]:\n"
      "  print([(m['subject'], m['X-Mozilla-Status'], m['Status']) for m in mailbox.mbox(p)])\n",
      {(top / "Re_ _Q__ _x__y").string(), (top / "Re_ _Q__ _x__y.sbd/Child").string(),
       (top / "Re_ _Q__ _x__y (1)").string(), (top / "Entwürfe").string(), (top / "日本語.sbd/Sub").string(),
       (top / "hidden").string()});
  // X-Mozilla-Status is a set of bits in hexadecimal: read 1 and flagged 4 make 0005. Status
  // carries R for read and O for old. The message without a state gets neither header, so Python
  // gives None for both.
  EXPECT_EQ(subjects,
            "[('Alternative', '0005', 'RO')]\n[('Latin-1', '0000', 'O')]\n[('Shift_JIS', '0005', 'RO')]\n"
            "[('Alternative', '0000', 'O')]\n[('Latin-1', '0005', 'RO')]\n[('Latin-1', None, None)]\n");
  // Lines in the mailbox file end in a bare line feed.
  EXPECT_EQ(read_file(top / "Re_ _Q__ _x__y").find('\r'), std::string::npos);
}

}  // namespace
}  // namespace ravelin_test
