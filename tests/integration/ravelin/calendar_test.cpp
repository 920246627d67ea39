// ics and vcf exports of virtual items.
#include <gtest/gtest.h>

#include "ravelin_run.h"

namespace ravelin_test {
namespace {

// The DESCRIPTION is folded in the middle of "folded": the CRLF and one space between "fol" and
// "ded" must be taken out together before the word reads whole. The comma in SUMMARY is escaped,
// so the file name has to carry it plain while the file itself keeps the backslash.
const std::string kEvent =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:e1@example.com\r\n"
    "DTSTART:20240102T090000Z\r\nSUMMARY:Team meeting\\, weekly\r\nDESCRIPTION:A long description that is fol\r\n"
    " ded onto a second line\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
// The slash in the SUMMARY can't stand in a file name, so the export is expected as "File
// taxes_2024.ics" while the text inside still reads "File taxes/2024".
const std::string kTask =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VTODO\r\nUID:t1@example.com\r\n"
    "SUMMARY:File taxes/2024\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
const std::string kCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë Example\r\nN:Example;Zoë;;;\r\nEMAIL:zoe@example.com\r\nEND:VCARD\r\n";

// Unfolds and checks the nesting of BEGIN/END; prints the SUMMARY or FN lines.
const char* const kReadBack =
    "import sys, re\n"
    "for p in sys.argv[1:]:\n"
    "  text = open(p, encoding='utf-8', newline='').read()\n"
    "  lines = re.sub(r'\\r\\n[ \\t]', '', text).split('\\r\\n')\n"
    "  stack = []\n"
    "  for l in lines:\n"
    "    if l.startswith('BEGIN:'): stack.append(l[6:])\n"
    "    elif l.startswith('END:'): assert stack.pop() == l[4:], l\n"
    "    elif l.startswith(('SUMMARY:', 'FN:', 'DESCRIPTION:')): print(l)\n"
    "  assert not stack\n";

// Both modes must print the same text from kReadBack, so the combined file has to hold the event
// and the task complete and in the order they were sent.
TEST(RavelinCalendar, IcsPerItemAndCombinedParseBack) {
  for (bool combine : {false, true}) {
    corvane::testing::TempFolder out;
    // The INBOX message is the third item sent but the first of its folder. The warning calls it
    // "Item 1", so items are counted per folder.
    auto r = run_ravelin({init_line(out.path(), {{"format", "ics"}, {"combineIntoSingleFile", combine}}),
                          convert_line("virtual_calendar", kEvent), convert_line("virtual_tasks", kTask),
                          convert_line("INBOX", fixture("alternative.eml")), kDoneLine});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.status.size(), 2u);
    EXPECT_EQ(r.status[1], (nlohmann::json{{"status", "warning"},
                                           {"message", "Item 1 of folder INBOX is not a calendar item and was skipped"}}));
    const fs::path root = out.path() / "Migration_Export";
    std::vector<std::string> paths;
    if (combine) {
      EXPECT_EQ(files_below(root), std::vector<std::string>{"Migration_Export.ics"});
      paths = {(root / "Migration_Export.ics").string()};
    } else {
      EXPECT_EQ(files_below(root), (std::vector<std::string>{"virtual_calendar/Team meeting, weekly.ics",
                                                             "virtual_tasks/File taxes_2024.ics"}));
      EXPECT_EQ(read_file(root / "virtual_calendar/Team meeting, weekly.ics"), kEvent);
      // The event's path comes first because the script prints in argument order, and the expected
      // text below is shared with the combined case.
      paths = {(root / "virtual_calendar/Team meeting, weekly.ics").string(), (root / "virtual_tasks/File taxes_2024.ics").string()};
    }
    EXPECT_EQ(python(kReadBack, paths),
              "SUMMARY:Team meeting\\, weekly\nDESCRIPTION:A long description that is folded onto a second line\n"
              "SUMMARY:File taxes/2024\n") << combine;
  }
}

TEST(RavelinCalendar, VcfPerItemAndCombinedParseBack) {
  // This card has LF line ends, an empty FN and no final line end, so it tests the fallback file
  // name and the joining of cards in one go.
  const std::string second = "BEGIN:VCARD\nVERSION:3.0\nFN:\nEMAIL:anon@example.com\nEND:VCARD";
  for (bool combine : {false, true}) {
    corvane::testing::TempFolder out;
    auto r = run_ravelin({init_line(out.path(), {{"format", "vcf"}, {"combineIntoSingleFile", combine}}),
                          convert_line("virtual_contacts", kCard), convert_line("virtual_contacts", second),
                          convert_line("virtual_calendar", kEvent), kDoneLine});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // One status is the ready line, the other answers the calendar event, which has no place in a
    // vcf export.
    EXPECT_EQ(r.status.size(), 2u);
    const fs::path root = out.path() / "Migration_Export";
    if (combine) {
      EXPECT_EQ(files_below(root), std::vector<std::string>{"Migration_Export.vcf"});
      // Cards are joined as they came: the LF ends inside the second card stay, and only its
      // missing last line end is added, as CRLF.
      EXPECT_EQ(read_file(root / "Migration_Export.vcf"), kCard + second + "\r\n");
    } else {
      EXPECT_EQ(files_below(root), (std::vector<std::string>{"virtual_contacts/Unnamed contact.vcf",
                                                             "virtual_contacts/Zoë Example.vcf"}));
      // Only the CRLF card is read back. The script splits at CRLF, so it would see the LF card as
      // a single BEGIN line and fail on a stack that is never emptied.
      EXPECT_EQ(python(kReadBack, {(root / "virtual_contacts/Zoë Example.vcf").string()}), "FN:Zoë Example\n");
    }
  }
}

}  // namespace
}  // namespace ravelin_test
