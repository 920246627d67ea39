// Folder files are named complete only when the whole folder is in them: a
// write that fails ends the export and keeps nothing under a complete name,
// input that ends mid-folder leaves the open file under an incomplete name,
// links planted in the output tree are not followed, and an export without
// items makes no folder.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "ravelin_run.h"

namespace ravelin_test {
namespace {

using nlohmann::json;

// The body is nothing but x's, so it can't add a match for subjects_in(), and the body size sets
// how fast an output file grows.
std::string numbered(int i, std::size_t body_bytes) {
  return message("Message " + std::to_string(i), "Mon, 1 Jan 2024 10:00:00 +0000", std::string(body_bytes, 'x') + "\r\n");
}

// The messages' subjects in a file, in order.
std::vector<std::string> subjects_in(const fs::path& file) {
  // The text needs a name of its own because the regex iterators point into it during the whole
  // loop.
  const std::string text = read_file(file);
  std::vector<std::string> out;
  static const std::regex subject("Subject: (Message [0-9]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), subject); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// Both ends are included: subjects(3, 5) gives three names and subjects(5, 5) one.
std::vector<std::string> subjects(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("Message " + std::to_string(i));
  return out;
}

// Sent's bodies alone come to 100 * 4000 = 400,000 bytes against a limit of 262,144, so its file
// can't be finished, while INBOX's two small messages fit easily. In the combined cases both
// folders share the failing file, so nothing is left. The split size of 1 MiB lies above the
// limit, so the failure comes before a second part could begin.
TEST(RavelinWholeFiles, AFailedWriteEndsTheExportAndNamesNothingAsComplete) {
  // Two small INBOX messages, then 100 of 4 KB in Sent against a limit of
  // 256 KB per file: Sent's file fails part way, mid-message.
  struct Case {
    const char* what;
    json init;
    std::vector<std::string> files;  // what is left, every one complete
  };
  const Case cases[] = {
      {"mbox per folder", {{"format", "mbox"}}, {"Migration_Export/INBOX.mbox"}},
      {"mbox combined", {{"format", "mbox"}, {"combineIntoSingleFile", true}}, {}},
      {"mbox split", {{"format", "mbox"}, {"splitPstMbox", true}, {"splitSizeBytes", 1 << 20}},
       {"Migration_Export/INBOX.mbox"}},
      {"thunderbird", {{"format", "thunderbird"}}, {"Migration_Export.sbd/INBOX"}},
      {"json combined", {{"format", "json"}, {"combineIntoSingleFile", true}}, {}},
      {"csv per folder", {{"format", "csv"}}, {"Migration_Export/INBOX.csv"}},
  };
  for (const auto& c : cases) {
    corvane::testing::TempFolder out;
    std::vector<std::string> lines = {init_line(out.path(), c.init)};
    for (int i = 1; i <= 2; ++i) lines.push_back(convert_line("INBOX", numbered(i, 100)));
    for (int i = 3; i <= 102; ++i) lines.push_back(convert_line("Sent", numbered(i, 4000)));
    lines.push_back(kDoneLine);
    auto r = run_ravelin(lines, 256 * 1024);
    // Across these tests the exit code is 2 for a failed export, 1 for input that ends without the
    // done line, and 0 after a done line, stopped or not.
    EXPECT_EQ(r.exit_code, 2) << c.what << "\n" << r.err;
    ASSERT_FALSE(r.status.empty()) << c.what;
    EXPECT_EQ(r.status.back()["status"], "error") << c.what;
    // value() gives an empty string when the member is absent, so the checks below fail with a
    // readable text instead of an exception.
    const std::string text = r.status.back().value("message", "");
    EXPECT_TRUE(text.starts_with("Folder Sent cannot be written: Cannot write a file in ")) << c.what << ": " << text;
    EXPECT_TRUE(text.ends_with(": File too large")) << c.what << ": " << text;
    // No file with Sent's messages, under its name or a temporary one.
    EXPECT_EQ(files_below(out.path()), c.files) << c.what;
    for (const auto& f : c.files) {
      // subjects_in() looks for "Subject: " header text, which mbox files hold and CSV rows do
      // not.
      if (!f.ends_with(".csv")) {
        EXPECT_EQ(subjects_in(out.path() / f), subjects(1, 2)) << c.what;
      }
    }
  }
}

// A message with an attachment of about `bytes` bytes, numbered like numbered().
std::string with_attachment(int i, std::size_t bytes) {
  // The attachment has no transfer encoding, so its bytes are saved as they stand. The line break
  // before the closing boundary belongs to the boundary, which makes the saved file exactly
  // `bytes` long; the full-disk test relies on that.
  std::string m = "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Message " + std::to_string(i) +
                  "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee it.\r\n"
                  "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"part.bin\"\r\n\r\n";
  return m + std::string(bytes, 'a') + "\r\n--b--\r\n";
}

// The limit here is on the total and not per file, as these formats mostly write many small files.
// The 102 messages carry 306,000 bytes of body or attachment against room for 122,880, and INBOX's
// two need only a small share of it.
TEST(RavelinWholeFiles, AFullDiskEndsEveryFormatsExport) {
  // INBOX's two messages fit; Sent's hundred do not: the disk fills part
  // way. The export ends there with the file system's text, and what is
  // left is whole: no file under a final name is cut, and no page has lost
  // its attachments or attachments their page.
  struct Case {
    const char* what;
    json init;
    bool attachments;
  };
  const Case cases[] = {
      {"eml", {{"format", "eml"}}, false},
      {"emlx", {{"format", "emlx"}}, false},
      {"html", {{"format", "html"}}, true},
      {"txt", {{"format", "txt"}}, true},
      {"pdf", {{"format", "pdf"}}, false},
      {"pdf with attachments", {{"format", "pdf"}}, true},
      {"html combined", {{"format", "html"}, {"combineIntoSingleFile", true}}, true},
      {"pdf combined", {{"format", "pdf"}, {"combineIntoSingleFile", true}}, true},
  };
  for (const auto& c : cases) {
    corvane::testing::TempFolder out;
    std::vector<std::string> lines = {init_line(out.path(), c.init)};
    // The size is 3000 either way, so the same disk room serves the cases with attachments and
    // those without.
    const auto item = [&](int i) { return c.attachments ? with_attachment(i, 3000) : numbered(i, 3000); };
    for (int i = 1; i <= 2; ++i) lines.push_back(convert_line("INBOX", item(i)));
    for (int i = 3; i <= 102; ++i) lines.push_back(convert_line("Sent", item(i)));
    lines.push_back(kDoneLine);
    auto r = run_ravelin(lines, {}, 120 * 1024);
    EXPECT_EQ(r.exit_code, 2) << c.what << "\n" << r.err;
    ASSERT_FALSE(r.status.empty()) << c.what;
    EXPECT_EQ(r.status.back()["status"], "error") << c.what;
    const std::string text = r.status.back().value("message", "");
    EXPECT_TRUE(text.starts_with("Folder Sent cannot be written: ")) << c.what << ": " << text;
    // Only the start and the end of the text are fixed, because the failing step in between
    // differs by format.
    EXPECT_TRUE(text.ends_with(": No space left on device")) << c.what << ": " << text;
    // Only the last line is an error: no item after the first failure was tried.
    for (std::size_t i = 1; i + 1 < r.status.size(); ++i) EXPECT_NE(r.status[i]["status"], "error") << c.what;

    const auto files = files_below(out.path());
    std::size_t pages = 0;
    // Sorts what is left into attachments and pages. Attachments are checked for length and for
    // their page, and then skipped, so the count holds pages alone.
    for (const auto& f : files) {
      EXPECT_EQ(f.find("/."), std::string::npos) << c.what << ": a temporary file is left: " << f;
      const fs::path p = out.path() / f;
      if (f.find("_files/") != std::string::npos) {
        // An attachment whole, beside its page.
        EXPECT_EQ(fs::file_size(p), 3000u) << c.what << ": " << f;
        // Rebuilds the page's name from the folder's: "X_files/part.bin" in an html export must
        // have "X.html" beside it.
        const std::string page = f.substr(0, f.find("_files/")) + "." + c.init["format"].get<std::string>();
        EXPECT_TRUE(fs::exists(out.path() / page)) << c.what << ": " << f << " has no page";
        continue;
      }
      ++pages;
      const std::string body = read_file(p);
      // Looks for what a cut file would lack: the end mark of a PDF, property list or HTML page,
      // or the final line break after the x's of an eml. A txt page has no such mark and gets just
      // the count and attachment checks.
      if (c.init["format"] == "pdf") {
        EXPECT_TRUE(body.starts_with("%PDF") && body.find("%%EOF") != std::string::npos) << c.what << ": " << f;
      } else if (c.init["format"] == "eml") {
        EXPECT_TRUE(body.ends_with(std::string(100, 'x') + "\r\n")) << c.what << ": " << f;
      } else if (c.init["format"] == "emlx") {
        EXPECT_TRUE(body.ends_with("</plist>\n")) << c.what << ": " << f;
      } else if (c.init["format"] == "html") {
        EXPECT_TRUE(body.ends_with("</html>\n")) << c.what << ": " << f;
      }
    }
    // A combined export has a single page, which was still being written, so neither it nor the
    // attachments saved for it may remain.
    if (c.init.value("combineIntoSingleFile", false)) {
      EXPECT_EQ(files, std::vector<std::string>{}) << c.what;
    } else {
      // At least INBOX's two pages must have survived, and fewer than 102 shows that the disk
      // really filled before the end.
      EXPECT_GE(pages, 2u) << c.what;
      EXPECT_LT(pages, 102u) << c.what;
    }
  }
}

// A stop is an orderly end, so the exit code is 0, yet the file being filled still gets the mark.
// In the combined cases that is the one file of the export. An eml export has no mark anywhere,
// since a file there holds one message and is whole once written.
TEST(RavelinWholeFiles, AStoppedExportNamesTheFileItWasFillingIncomplete) {
  // INBOX is whole once Sent begins; the user stops during Sent, and the
  // done line says so.
  const std::string stopped = R"({"action": "done", "stopped": true})";
  struct Case {
    const char* what;
    json init;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"mbox", {{"format", "mbox"}}, {"Migration_Export/INBOX.mbox", "Migration_Export/Sent (incomplete).mbox"}},
      {"mbox combined", {{"format", "mbox"}, {"combineIntoSingleFile", true}},
       {"Migration_Export/Migration_Export (incomplete).mbox"}},
      {"thunderbird", {{"format", "thunderbird"}},
       {"Migration_Export", "Migration_Export.sbd/INBOX", "Migration_Export.sbd/Sent (incomplete)"}},
      {"html combined", {{"format", "html"}, {"combineIntoSingleFile", true}},
       {"Migration_Export/Migration_Export (incomplete).html"}},
      {"eml", {{"format", "eml"}, {"namingConvention", "Original"}},
       {"Migration_Export/INBOX/Message 1.eml", "Migration_Export/INBOX/Message 2.eml",
        "Migration_Export/Sent/Message 3.eml", "Migration_Export/Sent/Message 4.eml",
        "Migration_Export/Sent/Message 5.eml"}},
  };
  for (const auto& c : cases) {
    corvane::testing::TempFolder out;
    std::vector<std::string> lines = {init_line(out.path(), c.init)};
    for (int i = 1; i <= 2; ++i) lines.push_back(convert_line("INBOX", numbered(i, 100)));
    for (int i = 3; i <= 5; ++i) lines.push_back(convert_line("Sent", numbered(i, 100)));
    lines.push_back(stopped);
    auto r = run_ravelin(lines);
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(files_below(out.path()), c.files) << c.what;
  }
}

// The notice may come while another folder is open: Sent's arrives before Sent has a file, so it
// has to be remembered until that file is named. It must also stay with its own folder, as Trash
// follows the notice for Drafts and keeps its plain name. Combined, one gap marks the shared file.
TEST(RavelinWholeFiles, AFolderThatLacksAPassedOverMessageIsNamedIncomplete) {
  // INBOX lacks a message after its first; Sent one before its first item;
  // Drafts lacks one of a folder that then has no item at all (no file).
  const auto passed_over = [](const std::string& folder) {
    // The folder name is pasted into the JSON unescaped, so it must hold no quote or backslash.
    return R"({"action":"passedOver","folder":")" + folder + R"("})";
  };
  struct Case {
    const char* what;
    json init;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"mbox", {{"format", "mbox"}},
       {"Migration_Export/INBOX (incomplete).mbox", "Migration_Export/Sent (incomplete).mbox",
        "Migration_Export/Trash.mbox"}},
      {"json combined", {{"format", "json"}, {"combineIntoSingleFile", true}},
       {"Migration_Export/Migration_Export (incomplete).json"}},
      {"thunderbird", {{"format", "thunderbird"}},
       {"Migration_Export", "Migration_Export.sbd/INBOX (incomplete)", "Migration_Export.sbd/Sent (incomplete)",
        "Migration_Export.sbd/Trash"}},
      {"eml", {{"format", "eml"}, {"namingConvention", "Original"}},
       {"Migration_Export/INBOX/Message 1.eml", "Migration_Export/INBOX/Message 2.eml",
        "Migration_Export/Sent/Message 3.eml", "Migration_Export/Trash/Message 4.eml"}},
  };
  for (const auto& c : cases) {
    corvane::testing::TempFolder out;
    const std::vector<std::string> lines = {init_line(out.path(), c.init),
                                            convert_line("INBOX", numbered(1, 100)),
                                            passed_over("INBOX"),
                                            convert_line("INBOX", numbered(2, 100)),
                                            passed_over("Sent"),
                                            convert_line("Sent", numbered(3, 100)),
                                            passed_over("Drafts"),
                                            convert_line("Trash", numbered(4, 100)),
                                            kDoneLine};
    auto r = run_ravelin(lines);
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(files_below(out.path()), c.files) << c.what;
  }
}

// The expected name is 42 characters plus the 13 of " (incomplete)", 55 in all. The folder name is
// therefore shortened to make room for the mark, not the mark cut off. Both ways of ending early,
// a stop and input without a done line, must give the same name.
TEST(RavelinWholeFiles, ALongThunderbirdFolderCutShortKeepsANameThunderbirdReads) {
  // 60 characters, one of them outside the BMP (two UTF-16 units).
  const std::string name = std::string(58, 'n') + "\xF0\x9F\x93\xA7" + "x";
  for (bool stop : {false, true}) {
    corvane::testing::TempFolder out;
    std::vector<std::string> lines = {init_line(out.path(), {{"format", "thunderbird"}}),
                                      convert_line(name, numbered(1, 10))};
    if (stop) lines.push_back(R"({"action": "done", "stopped": true})");
    auto r = run_ravelin(lines);
    EXPECT_EQ(r.exit_code, stop ? 0 : 1) << r.err;
    const auto files = files_below(out.path() / "Migration_Export.sbd");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], std::string(42, 'n') + " (incomplete)");
  }
}

// Without a done line the exit code is 1, but what arrived is kept. Changing to Sent is what
// completes INBOX, so INBOX keeps its plain name even though the export never finished.
TEST(RavelinWholeFiles, InputEndingMidFolderNamesTheOpenFileIncomplete) {
  // INBOX (two messages) is whole once Sent begins; Sent gets three before
  // the input ends without the done line.
  struct Case {
    const char* what;
    json init;
    std::vector<std::string> files;
    std::string incomplete;  // the file cut short
    std::vector<std::string> in_it;  // the messages it holds; for json its records are counted
  };
  const Case cases[] = {
      {"mbox per folder", {{"format", "mbox"}},
       {"Migration_Export/INBOX.mbox", "Migration_Export/Sent (incomplete).mbox"},
       "Migration_Export/Sent (incomplete).mbox", subjects(3, 5)},
      {"mbox combined", {{"format", "mbox"}, {"combineIntoSingleFile", true}},
       {"Migration_Export/Migration_Export (incomplete).mbox"}, "Migration_Export/Migration_Export (incomplete).mbox",
       subjects(1, 5)},
      // Two messages to a part: Sent's first part is whole, its second is not.
      {"mbox split", {{"format", "mbox"}, {"splitPstMbox", true}, {"splitSizeBytes", 9000}},
       {"Migration_Export/INBOX.mbox", "Migration_Export/Sent.mbox", "Migration_Export/Sent_2 (incomplete).mbox"},
       "Migration_Export/Sent_2 (incomplete).mbox", subjects(5, 5)},
      {"thunderbird", {{"format", "thunderbird"}},
       {"Migration_Export", "Migration_Export.sbd/INBOX", "Migration_Export.sbd/Sent (incomplete)"},
       "Migration_Export.sbd/Sent (incomplete)", subjects(3, 5)},
      {"json per folder", {{"format", "json"}},
       {"Migration_Export/INBOX.json", "Migration_Export/Sent (incomplete).json"},
       "Migration_Export/Sent (incomplete).json", {}},
  };
  for (const auto& c : cases) {
    corvane::testing::TempFolder out;
    std::vector<std::string> lines = {init_line(out.path(), c.init)};
    for (int i = 1; i <= 2; ++i) lines.push_back(convert_line("INBOX", numbered(i, 4000)));
    for (int i = 3; i <= 5; ++i) lines.push_back(convert_line("Sent", numbered(i, 4000)));
    auto r = run_ravelin(lines);
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
    EXPECT_EQ(files_below(out.path()), c.files) << c.what;
    // An empty list means the file is not searched for subjects; the JSON case is checked by its
    // record count below.
    if (!c.in_it.empty()) {
      EXPECT_EQ(subjects_in(out.path() / c.incomplete), c.in_it) << c.what;
    }
    if (c.incomplete.ends_with(".json")) {
      // Cut short, but what is in it reads: every record it got, closed.
      json records = json::parse(read_file(out.path() / c.incomplete), nullptr, false);
      ASSERT_TRUE(records.is_array()) << c.what;
      EXPECT_EQ(records.size(), 3u);
    }
  }
}

// File names are commonly limited to 255 bytes, and this folder name has 300. The mark and
// extension take 18 bytes, which leaves at most 237 for the name. Cutting the finished name
// instead would lose the mark, and the file would pass for a complete one.
TEST(RavelinWholeFiles, TheIncompleteMarkSurvivesALongFolderName) {
  corvane::testing::TempFolder out;
  const std::string long_name(300, 'n');
  auto r = run_ravelin({init_line(out.path(), {{"format", "mbox"}}), convert_line(long_name, numbered(1, 10))});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  auto files = files_below(out.path() / "Migration_Export");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with("n (incomplete).mbox")) << files[0];
  EXPECT_LE(files[0].size(), 255u);
}

// The link may stand at the export folder, at the mail folder or at a parent of it, so each level
// has to be checked as it is made. With Archive/2024 the error names Archive, the level where the
// link is, and not the folder asked for.
TEST(RavelinWholeFiles, LinksPlantedInsideTheOutputTreeAreNotFollowed) {
  struct Case {
    const char* what;
    std::string format;
    std::string link;    // below the output folder
    std::string folder;  // the folder exported
  };
  const Case cases[] = {
      {"the export's own folder", "eml", "Migration_Export", "INBOX"},
      {"a mail folder", "eml", "Migration_Export/INBOX", "INBOX"},
      {"a parent of a mail folder", "mbox", "Migration_Export/Archive", "Archive/2024"},
      {"a folder of html pages", "html", "Migration_Export/INBOX", "INBOX"},
  };
  for (const auto& c : cases) {
    corvane::testing::TempFolder out;
    corvane::testing::TempFolder elsewhere;
    // The link's parents must exist before the link can be made, and the link before the converter
    // runs, so that it meets the link as an existing name.
    fs::create_directories((out.path() / c.link).parent_path());
    fs::create_directory_symlink(elsewhere.path(), out.path() / c.link);
    auto r = run_ravelin({init_line(out.path(), {{"format", c.format}}),
                          convert_line(c.folder, fixture("alternative.eml")), kDoneLine});
    EXPECT_EQ(r.exit_code, 2) << c.what << "\n" << r.err;
    ASSERT_FALSE(r.status.empty());
    EXPECT_EQ(r.status.back()["status"], "error") << c.what;
    EXPECT_EQ(r.status.back().value("message", ""),
              "Folder " + c.folder + " cannot be written: Cannot create the folder " + (out.path() / c.link).string() +
                  ": a link or a file of that name is in the way")
        << c.what;
    // The error alone would not prove enough: the link's target must also be empty, so nothing was
    // written through it before the failure.
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << c.what;
  }
}

// One flag sets both the layout and the done line, so a format runs twice: separate files with the
// input just ending, and combined with a proper end. In both the output folder stays empty, so
// even Migration_Export may not be made before the first item.
TEST(RavelinWholeFiles, AnExportWithoutItemsMakesNoFolder) {
  for (std::string format : {"eml", "mbox", "thunderbird", "json", "pdf", "ics"}) {
    for (bool done : {false, true}) {
      corvane::testing::TempFolder out;
      std::vector<std::string> lines = {init_line(out.path(), {{"format", format}, {"combineIntoSingleFile", done}})};
      if (done) lines.push_back(kDoneLine);
      auto r = run_ravelin(lines);
      EXPECT_EQ(r.exit_code, done ? 0 : 1) << format << "\n" << r.err;
      EXPECT_TRUE(fs::is_empty(out.path())) << format << (done ? " with" : " without") << " the done line";
    }
  }
}

// The failure belongs to the init line: the second status line is the error and none follows, so
// the convert line after it gets no answer. The exit code is 2 although the done line is also
// missing, so the failure outranks the unfinished input.
TEST(RavelinWholeFiles, AnOutputPathThatIsAFileFailsAtInit) {
  corvane::testing::TempFolder out;
  const fs::path file = out.path() / "taken";
  { std::ofstream(file) << "x"; }
  auto r = run_ravelin({init_line(file, {{"format", "mbox"}}), convert_line("INBOX", fixture("alternative.eml"))});
  EXPECT_EQ(r.exit_code, 2);
  ASSERT_EQ(r.status.size(), 2u);
  EXPECT_EQ(r.status[1], (json{{"status", "error"}, {"message", "Cannot create the folder " + file.string() + ": it is a file"}}));
  // The file in the way must keep its content, neither replaced by a folder nor emptied by an
  // attempt to open it.
  EXPECT_EQ(read_file(file), "x");
}

}  // namespace
}  // namespace ravelin_test
