// The converter's side of the line exchange, run as a process.
#include <gtest/gtest.h>

#include <thread>

#include "ravelin_run.h"

namespace ravelin_test {
namespace {

using nlohmann::json;

// Expected as the first status of a run even when the first input line turns out to be wrong, so
// the statuses a test cares about start at index 1.
const json kReady = {{"status", "ready"}};

TEST(RavelinProtocol, FormatsItDoesNotWriteGiveTheirErrorRightAfterInit) {
  // "EML" is in the list because format names are compared with their case: only the lower-case
  // form is known.
  for (std::string format : {"pst", "msg", "doc", "odt", "ott", "docx", "EML"}) {
    corvane::testing::TempFolder out;
    auto r = run_ravelin({init_line(out.path(), {{"format", format}}), convert_line("INBOX", fixture("alternative.eml")),
                          kDoneLine});
    // The ready line and one error are all that comes back. The convert line that follows gets no
    // answer, since the run has already ended with code 2.
    ASSERT_EQ(r.status.size(), 2u) << format;
    EXPECT_EQ(r.status[0], kReady);
    EXPECT_EQ(r.status[1], (json{{"status", "error"}, {"message", "Format " + format + " is not supported by this converter"}}));
    EXPECT_EQ(r.exit_code, 2) << format;
    EXPECT_TRUE(files_below(out.path()).empty()) << format;
  }
}

TEST(RavelinProtocol, LinesThatEndTheConversionBeforeItStarts) {
  corvane::testing::TempFolder out;
  struct Case {
    std::string first_line;
    std::string message;
  };
  // The first two lines are well formed but come too early. An empty message means that only the
  // error status is checked, because the reason for a folder that can't be made under /proc comes
  // from the system.
  const Case cases[] = {
      {convert_line("INBOX", "x"), "The first line from the exporter must be the init line"},
      {kDoneLine, "The first line from the exporter must be the init line"},
      {"not json", "A line from the exporter is not a JSON object"},
      {R"({"action":"init","format":"eml"})", "The init line names no output folder"},
      {R"({"action":"init","outputPath":"/tmp"})", "The init line names no format"},
      {R"({"action":"init","format":"eml","outputPath":"/proc/no-such-folder"})", ""},
  };
  for (const auto& c : cases) {
    auto r = run_ravelin({c.first_line, kDoneLine});
    ASSERT_EQ(r.status.size(), 2u) << c.first_line;
    EXPECT_EQ(r.status[0], kReady);
    EXPECT_EQ(r.status[1]["status"], "error") << c.first_line;
    if (!c.message.empty()) {
      EXPECT_EQ(r.status[1]["message"], c.message);
    }
    EXPECT_EQ(r.exit_code, 2) << c.first_line;
  }
}

TEST(RavelinProtocol, AnOutputPathHoldingANulIsRefusedAndNothingIsWritten) {
  corvane::testing::TempFolder out;
  // The system would take the path only up to the NUL: the folder "x".
  const std::string path = (out.path() / "x").string() + std::string(1, '\0') + "y";
  auto r = run_ravelin({init_line(path, {{"format", "eml"}}), convert_line("INBOX", fixture("alternative.eml")), kDoneLine});
  EXPECT_EQ(r.exit_code, 2);
  ASSERT_EQ(r.status.size(), 2u);
  EXPECT_EQ(r.status[1], (nlohmann::json{{"status", "error"},
                                         {"message", "The output folder of the init line holds a NUL character; no "
                                                     "folder has such a name"}}));
  // Not even the folder "x" may be there: the path has to be refused before anything is created.
  EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(RavelinProtocol, ABadLineMidwayIsReportedAndTheExportGoesOn) {
  corvane::testing::TempFolder out;
  const std::string good = fixture("alternative.eml");
  // Four lines are wrong in different ways: bad base64, no message at all, no JSON, and a second
  // init. Each gives one warning, which makes five statuses with the ready line.
  auto r = run_ravelin({init_line(out.path()),
                        R"({"action":"convert","emlBase64":"not base64!","folder":"INBOX"})",
                        "{\"action\":\"convert\",\"folder\":\"INBOX\"}",
                        "garbage",
                        R"({"action":"init","format":"mbox","outputPath":"/tmp"})",
                        convert_line("INBOX", good),
                        kDoneLine});
  // Warnings leave the exit code at 0; only a run that can't start or doesn't reach its end gives
  // another one.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.status.size(), 5u);
  for (std::size_t i = 1; i < r.status.size(); ++i) EXPECT_EQ(r.status[i]["status"], "warning") << r.status[i];
  auto files = files_below(out.path());
  ASSERT_EQ(files.size(), 1u);
  // The good message is still written as eml into the first output folder, so the second init
  // changed neither format nor place.
  EXPECT_EQ(read_file(out.path() / files[0]), good);
}

TEST(RavelinProtocol, TextsInTheLinesAreUnescaped) {
  corvane::testing::TempFolder out;
  const std::string item = fixture("alternative.eml");
  // The folder "Q\"1\\2/é😀" written with every escape JSON allows.
  std::string line = convert_line("x", item);
  line.replace(line.find("\"folder\":\"x\""), 12, R"("folder":"Q\"1\\2\/\u00e9\ud83d\ude00")");
  auto r = run_ravelin({init_line(out.path()), line, kDoneLine});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto files = files_below(out.path() / "Migration_Export" / "Q\"1\\2" / "é😀");
  EXPECT_EQ(files.size(), 1u);
}

TEST(RavelinProtocol, InputEndingWithoutDoneNamesOnlyFinishedFilesComplete) {
  corvane::testing::TempFolder out;
  const std::string a = message("First", "Mon, 1 Jan 2024 10:00:00 +0000", "one\r\n");
  const std::string b = message("Second", "Mon, 1 Jan 2024 11:00:00 +0000", "two\r\n");
  // The done line is left out on purpose. The message for Sent closes the INBOX file, which is
  // then complete, while the Sent file is still open when the input ends and is named as
  // incomplete.
  auto r = run_ravelin({init_line(out.path(), {{"format", "mbox"}}), convert_line("INBOX", a),
                        convert_line("Sent", b)});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(files_below(out.path()),
            (std::vector<std::string>{"Migration_Export/INBOX.mbox", "Migration_Export/Sent (incomplete).mbox"}));
  // An incomplete file still keeps the messages that had arrived by then.
  EXPECT_NE(read_file(out.path() / "Migration_Export/Sent (incomplete).mbox").find("two\n"), std::string::npos);
}

TEST(RavelinProtocol, AKilledRunLeavesNoPartFile) {
  corvane::testing::TempFolder out;
  // The child is driven line by line here so that its input stays open. If the input ended, the
  // converter would finish and leave an "(incomplete)" file instead.
  corvane::testing::ChildProcess child({RAVELIN_PATH});
  child.write_line(init_line(out.path(), {{"format", "mbox"}}));
  child.write_line(convert_line("INBOX", message("One", "", "1\r\n")));
  child.write_line(convert_line("Open", message("Two", "", "2\r\n")));
  const fs::path done = out.path() / "Migration_Export/INBOX.mbox";
  // The kill must wait until INBOX.mbox has its final name, which happens after the message for
  // Open has come in. The loop looks every 10 ms and gives up after 500 tries, about five seconds,
  // so a hanging child makes the test fail and not stall.
  for (int i = 0; i < 500 && !fs::exists(done); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  child.wait(std::chrono::milliseconds(0));  // killed with the Open folder's file unfinished
  // Nothing of the Open folder may be visible under any name, unlike at a plain end of input.
  EXPECT_EQ(files_below(out.path()), std::vector<std::string>{"Migration_Export/INBOX.mbox"});
}

}  // namespace
}  // namespace ravelin_test
