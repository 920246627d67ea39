// json and csv exports: records of every message, parsed back.
#include <gtest/gtest.h>

#include <sstream>

#include "ravelin_run.h"

namespace ravelin_test {
namespace {

using nlohmann::json;

// The tests address records by position in this list: [0] is encoded_words, [3] shift_jis, [5]
// no_content_type. A new item belongs at the end, or those indexes shift.
const char* const kItems[] = {"encoded_words.eml", "mixed_attachments.eml", "hostile_names.eml", "shift_jis.eml",
                              "broken_base64.eml", "no_content_type.eml"};

// The folder name holds a slash, which makes a subfolder, and a quote, which both JSON and CSV
// must escape. INBOX comes last, so a combined file ends with its row.
std::vector<std::string> convert_lines(const fs::path& out, const std::string& format, bool combine) {
  std::vector<std::string> lines = {init_line(out, {{"format", format}, {"combineIntoSingleFile", combine}})};
  for (const char* f : kItems) lines.push_back(convert_line("Work/Q\"1", fixture(f)));
  lines.push_back(convert_line("INBOX", fixture("alternative.eml")));
  lines.push_back(kDoneLine);
  return lines;
}

TEST(RavelinRecords, JsonFilePerFolderParsesBack) {
  corvane::testing::TempFolder out;
  auto r = run_ravelin(convert_lines(out.path(), "json", false));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path root = out.path() / "Migration_Export";
  EXPECT_EQ(files_below(root), (std::vector<std::string>{"INBOX.json", "Work/Q\"1.json"}));
  json records = json::parse(read_file(root / "Work/Q\"1.json"));
  ASSERT_EQ(records.size(), std::size(kItems));
  // Compares the whole record, so an added or missing member fails too. Absent headers are empty
  // strings, the index counts from 1, and the size is that of the message before base64.
  EXPECT_EQ(records[0], (json{{"attachments", {"€ rates.pdf", "Prüfung.pdf"}},
                              {"cc", ""},
                              {"date", "2024-01-03T10:00:00+01:00"},
                              {"folder", "Work/Q\"1"},
                              {"from", "Jürgen Müller <juergen@example.com>"},
                              {"index", 1},
                              {"messageId", ""},
                              {"size", fixture("encoded_words.eml").size()},
                              {"subject", "Grüße aus Köln €"},
                              {"textBody", "Grüße"},
                              {"to", ""}}));
  EXPECT_EQ(records[1]["attachments"], (json{"notes.txt", "bundle.zip"}));
  EXPECT_EQ(records[2]["attachments"], (json{"x.bat", "passwd", "report.txt", "attachment.bin", "x.pdf", "empty.bin"}));
  EXPECT_EQ(records[3]["textBody"], "こんにちは、世界。\n");
  // The sixth item has index 6, so the message with broken base64 before it still took a record.
  EXPECT_EQ(records[5]["index"], 6);
  EXPECT_EQ(json::parse(read_file(root / "INBOX.json"))[0]["subject"], "Alternative");
}

TEST(RavelinRecords, CsvRowsParseBackWithTheSameFields) {
  for (bool combine : {false, true}) {
    corvane::testing::TempFolder out;
    auto r = run_ravelin(convert_lines(out.path(), "csv", combine));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto files = files_below(out.path() / "Migration_Export");
    const std::vector<std::string> expected =
        combine ? std::vector<std::string>{"Migration_Export.csv"} : std::vector<std::string>{"INBOX.csv", "Work/Q\"1.csv"};
    EXPECT_EQ(files, expected);
    // Python's csv module serves as an independent reader; newline='' leaves line breaks inside
    // quoted fields to it. Printing a row as JSON escapes those breaks, so one output line is one
    // row.
    const std::string rows = python(
        "import csv, sys, json\n"
        "for p in sys.argv[1:]:\n"
        "  with open(p, newline='', encoding='utf-8') as f:\n"
        "    for row in csv.DictReader(f): print(json.dumps(row, ensure_ascii=False))\n",
        {(out.path() / "Migration_Export" / files.back()).string()});
    std::vector<json> parsed;
    std::istringstream in(rows);
    for (std::string line; std::getline(in, line);) parsed.push_back(json::parse(line));
    ASSERT_EQ(parsed.size(), combine ? std::size(kItems) + 1 : std::size(kItems)) << combine;
    EXPECT_EQ(parsed[0]["subject"], "Grüße aus Köln €");
    EXPECT_EQ(parsed[0]["folder"], "Work/Q\"1");
    EXPECT_EQ(parsed[0]["attachments"], "€ rates.pdf; Prüfung.pdf");
    EXPECT_EQ(parsed[5]["text_body"], "Just text,\nno MIME headers at all.\n");
    // DictReader gives strings, so the number is compared as text.
    EXPECT_EQ(parsed[1]["index"], "2");
    if (combine) {
      EXPECT_EQ(parsed.back()["folder"], "INBOX");
      // The index restarts with the folder: this is the seventh row, yet its index is 1.
      EXPECT_EQ(parsed.back()["index"], "1");
    }
  }
}

}  // namespace
}  // namespace ravelin_test
