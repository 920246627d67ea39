// pdf and png exports: the readable rendering laid out on pages.
#include <gtest/gtest.h>

#include "ravelin_run.h"

namespace ravelin_test {
namespace {

// The "-" sends the text to standard output. pdftotext ends each page with a form feed, and the
// tests below use that to find page breaks.
std::string pdf_text(const fs::path& pdf) {
  auto r = corvane::testing::run_child({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// A layout may break a line or leave a gap inside Japanese text, so blanks are removed before
// searching. Working byte by byte does no harm to UTF-8, because no part of a longer character
// equals a space or a line feed. Form feeds stay.
std::string without_spaces(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
  return s;
}

TEST(RavelinPages, PdfPerMessageHoldsHeadersAndBodyInEveryScript) {
  corvane::testing::TempFolder out;
  std::string long_body;
  for (int i = 1; i <= 400; ++i) long_body += "Line " + std::to_string(i) + " of a long message.\r\n";
  auto r = run_ravelin({init_line(out.path(), {{"format", "pdf"}, {"namingConvention", "Original"}}),
                        convert_line("INBOX", fixture("shift_jis.eml")),
                        convert_line("INBOX", fixture("encoded_words.eml")),
                        convert_line("INBOX", message("Long one", "Mon, 1 Jan 2024 10:00:00 +0000", long_body)),
                        convert_line("INBOX", fixture("alternative.eml")), kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path dir = out.path() / "Migration_Export/INBOX";
  const std::string jis = pdf_text(dir / "Shift_JIS.pdf");
  EXPECT_NE(jis.find("Subject: Shift_JIS"), std::string::npos) << jis;
  EXPECT_NE(without_spaces(jis).find("こんにちは、世界。"), std::string::npos) << jis;
  // The file takes its name from the decoded subject. The attachment is saved next to it in a
  // folder of the same name with "_files" added, and the page text gives that path.
  const std::string words = pdf_text(dir / "Grüße aus Köln €.pdf");
  EXPECT_NE(words.find("Grüße aus Köln €"), std::string::npos) << words;
  EXPECT_NE(words.find("Grüße aus Köln €_files/Prüfung.pdf"), std::string::npos) << words;
  EXPECT_TRUE(fs::exists(dir / "Grüße aus Köln €_files/Prüfung.pdf"));
  const std::string longer = pdf_text(dir / "Long one.pdf");
  // The last of the 400 lines has to be there, so a text cut off after the first pages would fail.
  EXPECT_NE(longer.find("Line 400 of a long message."), std::string::npos);
  EXPECT_GE(std::count(longer.begin(), longer.end(), '\f'), 4);  // several pages
  EXPECT_NE(pdf_text(dir / "Alternative.pdf").find("Hello in plain text."), std::string::npos);
}

TEST(RavelinPages, CombinedPdfStartsEachMessageOnANewPage) {
  corvane::testing::TempFolder out;
  auto r = run_ravelin({init_line(out.path(), {{"format", "pdf"}, {"combineIntoSingleFile", true}}),
                        convert_line("INBOX", fixture("alternative.eml")), convert_line("Sent", fixture("iso_8859_1.eml")),
                        kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = pdf_text(out.path() / "Migration_Export/Migration_Export.pdf");
  std::size_t a = text.find("Subject: Alternative"), b = text.find("Subject: Latin-1");
  // Both positions must be known before the slice is taken: substr throws when its start is npos.
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  // The slice runs from the first message's subject to the second's. A form feed in it means that
  // a page ended between them.
  EXPECT_NE(text.substr(a, b - a).find('\f'), std::string::npos);
  EXPECT_NE(text.find("Café crème brûlée"), std::string::npos);
}

TEST(RavelinPages, PngImagePerPage) {
  corvane::testing::TempFolder out;
  std::string long_body;
  for (int i = 1; i <= 120; ++i) long_body += "Line " + std::to_string(i) + "\r\n";
  auto r = run_ravelin({init_line(out.path(), {{"format", "png"}, {"namingConvention", "Original"}}),
                        convert_line("INBOX", fixture("alternative.eml")),
                        convert_line("INBOX", message("Long one", "", long_body)), kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path dir = out.path() / "Migration_Export/INBOX";
  // 120 lines fill three pages. The first keeps the plain name and the later ones get "_page2" and
  // "_page3"; the dot sorts before the underscore, so the first page also leads its group here.
  EXPECT_EQ(files_below(dir), (std::vector<std::string>{"Alternative.png", "Long one.png", "Long one_page2.png",
                                                        "Long one_page3.png"}));
  // A PNG starts with 8 signature bytes, then 4 bytes of chunk length and 4 of chunk type. Width
  // and height therefore begin at byte 16, as two big-endian 32-bit numbers.
  const std::string size = python(
      "import struct, sys\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
      "print(struct.unpack('>II', d[16:24]))\n",
      {(dir / "Alternative.png").string()});
  EXPECT_EQ(size, "(1190, 1684)\n");
}

TEST(RavelinPages, ALargeMessageConvertsToPdfAndPng) {
  std::string body;
  while (body.size() < (25u << 20)) body += "A line of a very large message, more text to fill it up to its size.\r\n";
  // The message is built once, outside the loop, and both formats get the same 25 MiB.
  const std::string m = message("Big", "", body);
  for (std::string format : {"pdf", "png"}) {
    corvane::testing::TempFolder out;
    auto r = run_ravelin({init_line(out.path(), {{"format", format}, {"namingConvention", "Original"}}),
                          convert_line("INBOX", m), kDoneLine});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // For png this is the first page's file. The test asks only for a normal exit and this one
    // file, not for a number of pages.
    EXPECT_TRUE(fs::exists(out.path() / "Migration_Export/INBOX" / ("Big." + format))) << format;
  }
}

}  // namespace
}  // namespace ravelin_test
