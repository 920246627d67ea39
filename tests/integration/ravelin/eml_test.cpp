// eml export: one file per message, bytes unchanged, named by the naming
// convention, never outside its folder and never over an existing file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "ravelin_run.h"

namespace ravelin_test {
namespace {

// The expected file count comes from the size of this array, so a new fixture is covered by adding
// its name here.
const char* const kFixtures[] = {"alternative.eml",  "attached_message.eml", "broken_base64.eml", "encoded_words.eml",
                                 "hostile_names.eml", "inline_image.eml",     "iso_8859_1.eml",    "mixed_attachments.eml",
                                 "no_content_type.eml", "pdf_type_name.eml",  "shift_jis.eml"};

TEST(RavelinEml, EveryFixtureIsWrittenByteForByteInItsFolderPath) {
  corvane::testing::TempFolder out;
  std::vector<std::string> lines = {init_line(out.path(), {{"namingConvention", "Original"}})};
  // The slashes of the second name must become nested folders, and the third name must reach the
  // disk as UTF-8. With eleven fixtures in each of three folders the run gets 33 messages.
  const std::string folders[] = {"INBOX", "Work/Projects/2024", "Ünïcode"};
  for (const auto& folder : folders)
    for (const char* f : kFixtures) lines.push_back(convert_line(folder, fixture(f)));
  lines.push_back(kDoneLine);
  auto r = run_ravelin(lines);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The ready line is the only status expected: even the fixture with broken base64 is copied
  // without a warning.
  EXPECT_EQ(r.status.size(), 1u);
  for (const auto& folder : folders) {
    const fs::path dir = out.path() / "Migration_Export" / folder;
    auto files = files_below(dir);
    ASSERT_EQ(files.size(), std::size(kFixtures)) << folder;
    // Contents are compared as multisets, so the test doesn't depend on which file name a fixture
    // gets, yet a message written twice or lost still shows.
    std::multiset<std::string> written, expected;
    for (const auto& f : files) {
      EXPECT_TRUE(f.ends_with(".eml")) << f;
      written.insert(read_file(dir / f));
    }
    for (const char* f : kFixtures) expected.insert(fixture(f));
    EXPECT_EQ(written, expected) << folder;
  }
}

TEST(RavelinEml, NamesFollowTheNamingConvention) {
  // In UTC this moment is 04:30 on 3 January. The names below expect 2024-01-02, so the day is
  // taken as the sender wrote it and not converted.
  const std::string dated = message("Quarterly report", "Tue, 02 Jan 2024 23:30:00 -0500", "x\r\n");
  // With subject, date and sender all empty, each part of a name has to fall back to its own
  // placeholder.
  const std::string bare = message("", "", "x\r\n", "");
  struct Case {
    std::string convention;
    std::string dated_name;
    std::string bare_name;
  };
  // The last row holds a convention the converter doesn't know; its names equal those of
  // Subject_Date, which is the fallback.
  const Case cases[] = {
      {"Original", "Quarterly report.eml", "No Subject.eml"},
      {"Subject_Date", "Quarterly report_2024-01-02.eml", "No Subject_No Date.eml"},
      {"From_Subject_Date", "Ann Example_Quarterly report_2024-01-02.eml", "Unknown Sender_No Subject_No Date.eml"},
      {"Date_Subject", "2024-01-02_Quarterly report.eml", "No Date_No Subject.eml"},
      {"Unheard_Of", "Quarterly report_2024-01-02.eml", "No Subject_No Date.eml"},
  };
  for (const auto& c : cases) {
    corvane::testing::TempFolder out;
    auto r = run_ravelin({init_line(out.path(), {{"namingConvention", c.convention}}), convert_line("INBOX", dated),
                          convert_line("INBOX", bare), kDoneLine});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> expected = {"Migration_Export/INBOX/" + c.dated_name, "Migration_Export/INBOX/" + c.bare_name};
    // The comparison is by position, so the two names must be in sorted order: "No Subject.eml"
    // comes before "Quarterly report.eml", though it was sent second.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(out.path()), expected) << c.convention;
  }
}

TEST(RavelinEml, NamesFromMailDataStayInsideTheirFolder) {
  corvane::testing::TempFolder out;
  const std::string long_subject(200, 'x');
  std::string accents;
  // Each "é" takes two bytes in UTF-8, so 200 of them make a subject of 400 bytes, well past the
  // 255 a file name may have.
  for (int i = 0; i < 200; ++i) accents += "é";
  struct Case {
    std::string subject;
    std::string folder;
    std::string name;  // expected path below Migration_Export
  };
  // In the first row the slashes turn into underscores, giving ".._.._etc_passwd", and the leading
  // dots are dropped, which leaves "_.._etc_passwd". Folder parts of dots vanish: "a/../b" becomes
  // "a/b", and "../.." has nothing left and becomes INBOX. Device names such as CON and NUL get an
  // underscore in front, and a subject of dots alone counts as no subject.
  const Case cases[] = {
      {"../../etc/passwd", "INBOX", "INBOX/_.._etc_passwd.eml"},
      {".hidden", "../..", "INBOX/hidden.eml"},
      {"tab\there", "a/../b", "a/b/tab_here.eml"},
      {"CON", "NUL", "_NUL/_CON.eml"},
      {"...", "  ", "INBOX/No Subject.eml"},
  };
  std::vector<std::string> lines = {init_line(out.path(), {{"namingConvention", "Original"}})};
  for (const auto& c : cases) lines.push_back(convert_line(c.folder, message(c.subject, "", "x\r\n")));
  lines.push_back(convert_line("Long", message(accents, "", "x\r\n")));
  lines.push_back(kDoneLine);
  auto r = run_ravelin(lines);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto files = files_below(out.path() / "Migration_Export");
  for (const auto& c : cases)
    EXPECT_NE(std::find(files.begin(), files.end(), c.name), files.end()) << c.name;
  auto long_files = files_below(out.path() / "Migration_Export/Long");
  ASSERT_EQ(long_files.size(), 1u);
  EXPECT_LE(long_files[0].size(), 255u);
  // The stem is cut to 250 bytes, which is 125 whole characters; with ".eml" the name has 254
  // bytes. A cut at 251 would split an "é" and leave invalid UTF-8.
  EXPECT_EQ(long_files[0], accents.substr(0, 250) + ".eml");
  // Counting from the top folder also finds a file that landed beside Migration_Export. Five cases
  // and the long name make six.
  EXPECT_EQ(files_below(out.path()).size(), std::size(cases) + 1);
}

TEST(RavelinEml, ExistingFilesAreNeverOverwritten) {
  corvane::testing::TempFolder out;
  const fs::path dir = out.path() / "Migration_Export/INBOX";
  fs::create_directories(dir);
  {
    // The stream is a temporary, closed at the end of this statement, so "kept" is on disk before
    // the converter starts.
    std::ofstream(dir / "Same.eml") << "kept";
  }
  const std::string m = message("Same", "", "x\r\n");
  auto r = run_ravelin({init_line(out.path(), {{"namingConvention", "Original"}}), convert_line("INBOX", m),
                        convert_line("INBOX", m), kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A space sorts before a dot, which puts the numbered names ahead of "Same.eml". The file from
  // before keeps its name and the first message already gets number 1.
  EXPECT_EQ(files_below(dir), (std::vector<std::string>{"Same (1).eml", "Same (2).eml", "Same.eml"}));
  EXPECT_EQ(read_file(dir / "Same.eml"), "kept");
  EXPECT_EQ(read_file(dir / "Same (2).eml"), m);
}

TEST(RavelinEml, ManyCollidingNamesAreGivenInTheOrderOfTheMessages) {
  // Files are filled on a thread of their own while the next messages are
  // read; each still takes the first free name in the order the messages
  // came, across stems that collide with each other's numbered names, a
  // large message (written without a copy) among them, and two folders.
  corvane::testing::TempFolder out;
  const std::string large_body(3u << 20, 'L');
  std::vector<std::string> lines = {init_line(out.path(), {{"namingConvention", "Original"}})};
  struct Sent {
    std::string folder, subject, body;
  };
  std::vector<Sent> sent;
  for (int i = 0; i < 300; ++i) {
    // The first 200 messages go to INBOX and the last 100 to Sent, where the numbering has to
    // start afresh.
    const std::string folder = i < 200 ? "INBOX" : "Sent";
    // Every third subject is itself "Same (1)", a name that the numbering of "Same" also wants.
    const std::string subject = i % 3 == 2 ? "Same (1)" : "Same";
    // The number in the body makes each message different, so two files with swapped names fail
    // the content check below.
    const std::string body = i == 100 ? large_body : "body " + std::to_string(i) + "\r\n";
    sent.push_back({folder, subject, body});
    lines.push_back(convert_line(folder, message(subject, "", body)));
  }
  lines.push_back(kDoneLine);
  auto r = run_ravelin(lines);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The names one by one: the first of stem, stem (1), stem (2), ... free.
  std::map<std::string, std::set<std::string>> taken;
  // In INBOX the first four messages give "Same.eml", "Same (1).eml", "Same (1) (1).eml" and "Same
  // (2).eml": the third has the subject "Same (1)", finds that name taken and gets a number of its
  // own. Sent begins at message 200 with the subject "Same (1)", and there the name is still free.
  for (const auto& m : sent) {
    std::string name = m.subject + ".eml";
    for (int n = 1; taken[m.folder].count(name); ++n) name = m.subject + " (" + std::to_string(n) + ").eml";
    taken[m.folder].insert(name);
    const fs::path file = out.path() / "Migration_Export" / m.folder / name;
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(read_file(file), message(m.subject, "", m.body)) << file;
  }
  // The loop shows that each expected file is there; the count shows that there are no others.
  EXPECT_EQ(files_below(out.path()).size(), sent.size());
}

TEST(RavelinEml, ALargeMessageConverts) {
  corvane::testing::TempFolder out;
  std::string body;
  // Room for 26 MiB is set aside once, so filling the body up to 25 MiB doesn't copy it again and
  // again.
  body.reserve(26 << 20);
  while (body.size() < (25u << 20)) body += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n";
  const std::string m = message("Big", "", body);
  // No naming convention is passed here. The name "Big_No Date.eml" below shows that subject and
  // date are then used.
  auto r = run_ravelin({init_line(out.path()), convert_line("INBOX", m), kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(out.path() / "Migration_Export/INBOX/Big_No Date.eml"), m);
}

TEST(RavelinEml, TheFileTimeIsWhenTheServerReceivedTheMessage) {
  corvane::testing::TempFolder out;
  const std::string m = fixture("alternative.eml");
  // The same message goes out twice, once with a state and once without, so a difference in file
  // time can only come from the state. The internalDate is in seconds since 1970 and stands for 1
  // March 2024, 08:00 UTC.
  auto r = run_ravelin({init_line(out.path(), {{"format", "eml"}, {"namingConvention", "Original"}}),
                        convert_line("INBOX", m, {{"flags", {"\\Seen"}}, {"internalDate", 1709280000}}),
                        convert_line("Sent", m), kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path root = out.path() / "Migration_Export";
  EXPECT_EQ(read_file(root / "INBOX/Alternative.eml"), m);  // the server's bytes
  struct stat st {};
  ASSERT_EQ(::stat((root / "INBOX/Alternative.eml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1709280000);
  ASSERT_EQ(::stat((root / "Sent/Alternative.eml").c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, 1709280000);  // without a state: the time of the export
}

}  // namespace
}  // namespace ravelin_test
