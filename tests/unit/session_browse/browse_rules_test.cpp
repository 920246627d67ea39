// Pure rules of the browsing commands: sizes, page windows, providers,
// virtual entries, download names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "imap_service/session/attachments.h"
#include "imap_service/session/folder_list.h"
#include "imap_service/session/graph_requests.h"
#include "imap_service/session/mail_provider.h"
#include "imap_service/session/message_page.h"

namespace corvane::session {
namespace {

// The unit is chosen before rounding: 1048575 bytes are still below 1 MB and become 1024.0 KB. A
// tie goes to the even digit, so 1280 bytes (1.25 KB) give 1.2 and 1792 bytes (1.75 KB) give 1.8.
// MB is the largest unit, even for the highest 32-bit size.
TEST(FormatSize, UnitsAndRounding) {
  struct Case {
    std::uint32_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},           {512, "512 B"},           {1023, "1023 B"},       {1024, "1.0 KB"},
               {1280, "1.2 KB"},     {1536, "1.5 KB"},         {1792, "1.8 KB"},       {1048575, "1024.0 KB"},
               {1048576, "1.0 MB"},  {1310720, "1.2 MB"},      {4294967295u, "4096.0 MB"}};
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// The range is made of 1-based sequence numbers, both ends included. With 120 messages, offset 100
// and limit 50, the end is 120 - 100 = 20 and the start would be -29, so it is held at 1. An
// offset that reaches the count, a limit of 0 or an empty folder gives no range. The cases with
// 4294967295 would go wrong if the unsigned sums wrapped round.
TEST(PageRange, CountsFromTheNewest) {
  struct Case {
    std::uint32_t n, offset, limit;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
  } cases[] = {{120, 0, 50, {{71, 120}}}, {120, 100, 50, {{1, 20}}},   {120, 120, 50, std::nullopt},
               {120, 0, 0, std::nullopt}, {0, 0, 50, std::nullopt},    {120, 70, 50, {{1, 50}}},
               {5, 0, 4294967295u, {{1, 5}}}, {120, 4294967295u, 1, std::nullopt}};
  for (const auto& c : cases) {
    auto r = page_range(c.n, c.offset, c.limit);
    // Checked first, because the expected range is read below without another test.
    ASSERT_EQ(r.has_value(), c.range.has_value()) << c.n << " " << c.offset << " " << c.limit;
    if (r) {
      EXPECT_EQ(r->start, c.range->first);
      EXPECT_EQ(r->end, c.range->second);
    }
  }
}

// The ids are joined in the order they are returned, so the order is checked as well as the set.
TEST(FolderList, VirtualEntriesFollowTheProvider) {
  auto ids = [](const std::string& server) {
    std::string out;
    for (const auto& f : virtual_folder_entries(MailProvider::of(server))) out += f.id + " ";
    return out;
  };
  EXPECT_EQ(ids("imap.gmail.com"), "virtual_calendar virtual_contacts virtual_tasks ");
  EXPECT_EQ(ids("imap.zoho.eu"), "virtual_calendar virtual_contacts ");
  EXPECT_EQ(ids("outlook.office365.com"), "virtual_calendar virtual_contacts virtual_tasks virtual_journals ");
  // A name that holds both words counts as Gmail: it gets the tasks entry, which the Zoho server
  // above does not.
  EXPECT_EQ(ids("zoho-gmail.example"), "virtual_calendar virtual_contacts virtual_tasks ");
  // The server name is matched with its case as given, so capitals find no provider.
  EXPECT_EQ(ids("IMAP.GMAIL.COM"), "");
  EXPECT_EQ(ids("127.0.0.1"), "");
  auto all = all_virtual_folder_entries();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(records::to_compact_json(all[3]), R"({"id":"virtual_journals","name":"Journals","count":0,"delimiter":null,"attributes":[]})");
}

TEST(FolderList, GraphRoadNeedsMicrosoftAndATenant) {
  AccountConfig a;
  a.server = "outlook.office365.com";
  // The Microsoft server alone is not enough; the tenant has to be set too.
  EXPECT_FALSE(uses_graph_road(a));
  a.tenant_id = "";
  EXPECT_TRUE(uses_graph_road(a));
  a.server = "imap.example.com";
  EXPECT_FALSE(uses_graph_road(a));
  // The test is a plain prefix match with the underscore included, and upper case does not match.
  EXPECT_TRUE(is_virtual_folder("virtual_"));
  EXPECT_TRUE(is_virtual_folder("virtual_calendar"));
  EXPECT_FALSE(is_virtual_folder("Virtual_calendar"));
  EXPECT_FALSE(is_virtual_folder("virtual"));
}

// Both kinds of slash and the colon of a drive end a component, whatever the platform: "C:x.exe"
// leaves "x.exe". When the last component is missing, "." or "..", the fallback name is used, so
// "a/../.." does not turn into "a". A leading dot is part of an ordinary name and stays.
TEST(Download, NamesAreReducedToTheirLastComponent) {
  struct Case {
    const char* given;
    const char* saved;
  } cases[] = {{"report.pdf", "report.pdf"},        {"..\\..\\x.bat", "x.bat"},
               {"/etc/passwd", "passwd"},           {"..\\..\\Startup\\run.bat", "run.bat"},
               {"C:\\temp\\x.exe", "x.exe"},        {"C:x.exe", "x.exe"},
               {"", "unnamed_attachment"},          {".", "unnamed_attachment"},
               {"..", "unnamed_attachment"},        {"dir/", "unnamed_attachment"},
               {"a/../..", "unnamed_attachment"},   {".hidden", ".hidden"}};
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.given), c.saved) << c.given;
}

TEST(Download, NeverOverwritesAndLeavesNoTemporaryFile) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-dl-XXXXXX").string();
  // mkdtemp writes the final name into the string it is given, so the path is taken from the
  // string only after this call.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::filesystem::path dir = tmpl;
  {
    std::ofstream(dir / "report.pdf") << "old";
  }
  // The names count up from what is already in the folder: "report.pdf" is taken, so the first
  // save gets (1) and the second (2). The number goes before the extension, or at the end when
  // there is none.
  auto first = save_new_file(dir, "report.pdf", "new1");
  auto second = save_new_file(dir, "report.pdf", "new2");
  auto bare = save_new_file(dir, "README", "r");
  auto bare2 = save_new_file(dir, "README", "r2");
  ASSERT_TRUE(first.ok() && second.ok() && bare.ok() && bare2.ok());
  EXPECT_EQ(*first, dir / "report (1).pdf");
  EXPECT_EQ(*second, dir / "report (2).pdf");
  EXPECT_EQ(*bare2, dir / "README (1)");
  auto content = [](const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  EXPECT_EQ(content(dir / "report.pdf"), "old");
  EXPECT_EQ(content(*second), "new2");
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    ++files;
    EXPECT_EQ(e.path().filename().string().find(".corvane-download-"), std::string::npos);
  }
  // The old report, its two numbered copies and the two README files. A temporary file left behind
  // would make six.
  EXPECT_EQ(files, 5u);
  // A missing target folder is not created; the error carries the system's own text.
  auto missing = save_new_file(dir / "absent", "x", "y");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file or directory (os error 2)"), std::string::npos) << missing.error();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::session
