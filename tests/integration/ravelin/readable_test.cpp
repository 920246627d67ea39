// html and txt exports: readable files with the headers and a safe body,
// attachments saved beside them and linked.
#include <gtest/gtest.h>

#include "ravelin_run.h"

namespace ravelin_test {
namespace {

const std::string kHostileHtml = message(
    "Hostile page", "Mon, 1 Jan 2024 10:00:00 +0000",
    "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
    "<html><head><title>t</title><script>alert(1)</script><link rel=stylesheet href=http://evil/x.css>"
    "<meta http-equiv=refresh content=\"0;url=http://evil\"></head><body onload=\"steal()\">"
    "<p style=\"color:red\">Visible text</p><img src=\"http://tracker/pixel.gif\" onerror=alert(2)>"
    "<img src=\"cid:logo\"><a href=\"javascript:alert(3)\">js</a><a href=\"https://example.com/\">ok link</a>"
    "<SCRIPT type=text/javascript>alert(4)</SCRIPT><iframe src=http://evil></iframe>"
    "<div style=\"background:url(http://evil/bg)\">bg</div><svg><script>alert(5)</script></svg>"
    "</body></html>\r\n--b--\r\n");

// Turns the text/plain message that message() builds into a multipart one whose boundary matches
// the "--b" lines of the body. The 39 is the length of the header text searched for. The first
// match is the message's own header, as it comes before the body; without a match, replace() would
// throw.
std::string with_multipart(std::string m) {
  m.replace(m.find("Content-Type: text/plain; charset=utf-8"), 39, "Content-Type: multipart/alternative; boundary=b");
  return m;
}

TEST(RavelinReadable, HtmlPagesHaveHeadersASafeBodyAndLinkedAttachments) {
  corvane::testing::TempFolder out;
  auto r = run_ravelin({init_line(out.path(), {{"format", "html"}, {"namingConvention", "Original"}}),
                        convert_line("INBOX", with_multipart(kHostileHtml)),
                        convert_line("INBOX", fixture("mixed_attachments.eml")),
                        convert_line("INBOX", fixture("hostile_names.eml")),
                        convert_line("INBOX", fixture("broken_base64.eml")), kDoneLine});
  // Fatal, since the checks below index into status and read files that exist only after a
  // finished run.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The attachment that cannot be decoded is a warning; the message is still written.
  ASSERT_EQ(r.status.size(), 2u);
  EXPECT_EQ(r.status[1]["status"], "warning");
  const fs::path dir = out.path() / "Migration_Export/INBOX";
  // The vectors are compared in order, so the expected names are in byte order: "Mixed.html" comes
  // before "Mixed_files/" because '.' sorts before '_'. Pages without saved attachments have no
  // "_files" folder beside them.
  EXPECT_EQ(files_below(dir),
            (std::vector<std::string>{"Broken.html", "Hostile page.html", "Mixed.html", "Mixed_files/bundle.zip",
                                      "Mixed_files/notes.txt", "Names.html", "Names_files/attachment.bin",
                                      "Names_files/empty.bin", "Names_files/passwd", "Names_files/report.txt",
                                      "Names_files/x.bat", "Names_files/x.pdf"}));
  const std::string page = read_file(dir / "Hostile page.html");
  // find() is case-sensitive, so both spellings of the script tag are listed. "alert(" covers the
  // five numbered calls at once, and "evil" covers the style sheet, the refresh, the frame and the
  // CSS background.
  for (std::string banned : {"<script", "<SCRIPT", "alert(", "onload", "onerror", "http://tracker", "evil",
                             "javascript:", "<iframe", "<meta http-equiv=refresh"})
    EXPECT_EQ(page.find(banned), std::string::npos) << banned;
  // Guards against a filter that removes too much: harmless style and links stay, and header
  // values are escaped, so the sender's angle brackets become &lt; and &gt;. The cid:logo image
  // keeps its link because this message has no part of that name.
  for (std::string kept : {"<td>Subject:</td><td>Hostile page</td>", "<td>From:</td><td>Ann Example &lt;ann@example.com&gt;</td>",
                           "<td>Date:</td><td>2024-01-01 10:00 +0000</td>", "<p style=\"color:red\">Visible text</p>",
                           "<img src=\"cid:logo\">", "<a href=\"https://example.com/\">ok link</a>",
                           "Content-Security-Policy"})
    EXPECT_NE(page.find(kept), std::string::npos) << kept;
  const std::string mixed = read_file(dir / "Mixed.html");
  EXPECT_NE(mixed.find("<pre>See the files.</pre>"), std::string::npos);
  EXPECT_NE(mixed.find("<a href=\"Mixed_files/notes.txt\">notes.txt</a>"), std::string::npos);
  EXPECT_EQ(read_file(dir / "Mixed_files/notes.txt"), "line one\nline two");
  EXPECT_EQ(read_file(dir / "Names_files/passwd"), "root:x:0:0");
}

// The same two messages go through both layouts. Neither yields a date, so names get "No Date"
// while the Date line in the text stays empty.
TEST(RavelinReadable, TextFilesPerMessageAndCombined) {
  for (bool combine : {false, true}) {
    corvane::testing::TempFolder out;
    auto r = run_ravelin({init_line(out.path(), {{"format", "txt"}, {"combineIntoSingleFile", combine}}),
                          convert_line("INBOX", fixture("iso_8859_1.eml")),
                          convert_line("Sent", fixture("inline_image.eml")), kDoneLine});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const fs::path root = out.path() / "Migration_Export";
    if (!combine) {
      EXPECT_EQ(files_below(root), (std::vector<std::string>{"INBOX/Latin-1_No Date.txt", "Sent/Inline image_No Date.txt",
                                                             "Sent/Inline image_No Date_files/attachment 2.gif",
                                                             "Sent/Inline image_No Date_files/logo.png"}));
      // Compares the whole file: absent To and Date values still give their header lines, and the
      // body comes out as UTF-8 with LF line ends.
      EXPECT_EQ(read_file(root / "INBOX/Latin-1_No Date.txt"),
                "From: Ada <ada@example.com>\nTo: \nDate: \nSubject: Latin-1\n\nCafé crème brûlée, £ 5\n");
      const std::string image = read_file(root / "Sent/Inline image_No Date.txt");
      // The path is relative to the text file, so it does not begin with "Sent/".
      EXPECT_NE(image.find("\nAttachments:\n  Inline image_No Date_files/logo.png\n"), std::string::npos) << image;
    } else {
      // In the combined layout the attachment folder is named by the message's position in the
      // export. The image message is the second, hence "2"; the first has no attachments and so
      // gets no folder "1".
      EXPECT_EQ(files_below(root), (std::vector<std::string>{"Migration_Export.txt", "Migration_Export_files/2/attachment 2.gif",
                                                             "Migration_Export_files/2/logo.png"}));
      const std::string all = read_file(root / "Migration_Export.txt");
      EXPECT_NE(all.find("Subject: Latin-1"), std::string::npos);
      EXPECT_NE(all.find("Subject: Inline image"), std::string::npos);
      EXPECT_NE(all.find("  Migration_Export_files/2/logo.png\n"), std::string::npos) << all;
    }
  }
}

TEST(RavelinReadable, OddlyFramedBodiesAreKept) {
  struct Case {
    std::string fixture;
    std::string file;
    std::string body;
  };
  const Case cases[] = {
      // A type without its subtype is text/plain, in its declared charset.
      {"text_without_subtype.eml", "Bare text type.txt", "\nCafé au lait, a body all the same.\n"},
      // A text part shown inline is the body though it carries a file name;
      // the named attachment after it stays an attachment.
      {"inline_named_text.eml", "Inline named text.txt",
       "\nThe body, named by its sender.\n\nAttachments:\n  Inline named text_files/log.txt\n"},
      // Headers that end without the empty line: what follows is the body.
      {"body_without_blank_line.eml", "No empty line.txt",
       "\nThe headers end here without an empty line.\nSecond line: of the body.\n"},
  };
  // Both formats get the same input, so the text file and the JSON record must agree on what is
  // body and what is attachment.
  for (const std::string format : {"txt", "json"}) {
    corvane::testing::TempFolder out;
    std::vector<std::string> lines = {init_line(out.path(), {{"format", format}, {"namingConvention", "Original"}})};
    // The folder is given in IMAP's modified UTF-7, where "&APw-" is the letter ü, and has to come
    // out as "Entwürfe" in paths and records.
    for (const auto& c : cases) lines.push_back(convert_line("Entw&APw-rfe", fixture(c.fixture)));
    lines.push_back(kDoneLine);
    auto r = run_ravelin(lines);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const fs::path dir = out.path() / "Migration_Export";
    if (format == "txt") {
      for (const auto& c : cases) {
        const std::string text = read_file(dir / "Entwürfe" / c.file);
        // Only the end is compared, as the header lines come first. The line feed that opens the
        // expected text shows that the body starts on a line of its own.
        EXPECT_TRUE(text.ends_with(c.body)) << c.fixture << ": " << text;
      }
      EXPECT_EQ(read_file(dir / "Entwürfe/Inline named text_files/log.txt"), "log line");
    } else {
      const auto records = nlohmann::json::parse(read_file(dir / "Entwürfe.json"));
      // Must stop the test on a mismatch, because the records are then read by position, in the
      // order of cases.
      ASSERT_EQ(records.size(), 3u);
      EXPECT_EQ(records[0]["folder"], "Entwürfe");  // the name a person reads
      EXPECT_EQ(records[0]["textBody"], "Café au lait, a body all the same.\n");
      EXPECT_EQ(records[1]["textBody"], "The body, named by its sender.");
      EXPECT_EQ(records[1]["attachments"], nlohmann::json::array({"log.txt"}));
      EXPECT_EQ(records[2]["textBody"], "The headers end here without an empty line.\nSecond line: of the body.\n");
    }
  }
}

// Five messages share the name "No Subject", so the pages are numbered in order of arrival: none,
// (1), (2), (3), (4). Those with attachments are the third and the fifth, so the folders must be
// "No Subject (2)_files" and "No Subject (4)_files", with no separate count of their own.
TEST(RavelinReadable, AttachmentFoldersCarryTheirPageNumberAndImagesPointAtThem) {
  corvane::testing::TempFolder out;
  const std::string image = fixture("inline_image.eml");
  const std::string plain = message("", "", "no attachments\r\n");  // "No Subject" too
  std::string named = image;
  // Gives the image message a real subject equal to the fallback name, so that it collides with
  // the messages without one. The 21 is the length of "Subject: Inline image".
  named.replace(named.find("Subject: Inline image"), 21, "Subject: No Subject");
  auto r = run_ravelin({init_line(out.path(), {{"format", "html"}, {"namingConvention", "Original"}}),
                        convert_line("Entw&APw-rfe", plain), convert_line("Entw&APw-rfe", plain),
                        convert_line("Entw&APw-rfe", named), convert_line("Entw&APw-rfe", plain),
                        convert_line("Entw&APw-rfe", named), kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path dir = out.path() / "Migration_Export/Entwürfe";
  EXPECT_EQ(files_below(dir),
            (std::vector<std::string>{"No Subject (1).html", "No Subject (2).html", "No Subject (2)_files/attachment 2.gif",
                                      "No Subject (2)_files/logo.png", "No Subject (3).html", "No Subject (4).html",
                                      "No Subject (4)_files/attachment 2.gif", "No Subject (4)_files/logo.png",
                                      "No Subject.html"}));
  const std::string page = read_file(dir / "No Subject (4).html");
  // The link is a URL, so the spaces of the folder name are written as %20, while the folder on
  // disk keeps plain spaces.
  EXPECT_NE(page.find("<img src=\"No%20Subject%20(4)_files/logo.png\">"), std::string::npos) << page;
  // The page's own policy has to admit local images, or a browser would block the saved picture
  // that the link points at.
  EXPECT_NE(page.find("img-src data: cid: 'self' file:;"), std::string::npos);
}

// The scheme is matched without regard to case and the id is percent-decoded before the lookup:
// "%6C%6Fgo" gives "logo", which finds the saved logo.png. A link that finds no part must reach
// the page unchanged.
TEST(RavelinReadable, CidLinksInAnyCaseAndPercentEncodedPointAtTheSavedPart) {
  struct Case {
    std::string link;  // as the message's HTML writes it
    std::string page;  // what the page holds in its place
  };
  const Case cases[] = {
      {"cid:logo", "<img src=\"Inline%20image_files/logo.png\">"},
      {"CID:logo", "<img src=\"Inline%20image_files/logo.png\">"},
      {"Cid:%6C%6Fgo", "<img src=\"Inline%20image_files/logo.png\">"},
      {"cid:lo%6", "<img src=\"cid:lo%6\">"},      // not an escape: no such part
      {"cid:other", "<img src=\"cid:other\">"},    // no such part: left as it is
  };
  for (const auto& c : cases) {
    corvane::testing::TempFolder out;
    std::string item = fixture("inline_image.eml");
    // Replaces the first "cid:logo" of the message, 8 characters, and leaves the part it refers to
    // untouched. The Case then differs from the others in this link alone.
    item.replace(item.find("cid:logo"), 8, c.link);
    auto r = run_ravelin({init_line(out.path(), {{"format", "html"}, {"namingConvention", "Original"}}),
                          convert_line("INBOX", item), kDoneLine});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string page = read_file(out.path() / "Migration_Export/INBOX/Inline image.html");
    EXPECT_NE(page.find(c.page), std::string::npos) << c.link << "\n" << page;
  }
}

}  // namespace
}  // namespace ravelin_test
