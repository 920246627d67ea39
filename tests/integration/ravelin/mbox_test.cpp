// mbox export: mboxrd files per folder, combined or split by size.
#include <gtest/gtest.h>

#include "ravelin_run.h"
#include "support/mail_files.h"

namespace ravelin_test {
namespace {

// The messages of an mboxrd file; a text that is not mboxrd fails the test.
std::vector<std::string> read_mboxrd(const std::string& text) {
  // The namespace must be spelled out: a plain read_mboxrd would find this wrapper and call it
  // without end.
  auto messages = corvane::testing::read_mboxrd(text);
  // ADD_FAILURE marks the test as failed but doesn't leave the function, so callers get an empty
  // list and must check its size before they index it.
  if (!messages) ADD_FAILURE() << "not an mboxrd text: " << text.substr(0, 80);
  return messages.value_or(std::vector<std::string>{});
}

// In mboxrd a line of any number of ">" followed by "From " gets one more ">" on writing and loses
// one on reading, so ">From quoted once" is stored as ">>From quoted once". The bare "From" and
// the indented " Fromage" don't match and must come through as they are.
const std::string kQuoting = message("Quoting", "Wed, 3 Jan 2024 10:00:00 +0100",
                                     "From the start\r\n>From quoted once\r\n>>From twice\r\nFrom\r\n Fromage\r\n");
const std::string kNoFinalNewline = message("Unended", "", "last line without its end", "");

TEST(RavelinMbox, OneMboxrdFilePerFolderReadsBackByteForByte) {
  corvane::testing::TempFolder out;
  const std::vector<std::string> inbox = {fixture("alternative.eml"), kQuoting, fixture("shift_jis.eml")};
  // The last part of a folder path names the file and the parts before it become folders, so both
  // messages end up in Archive/2023/Q4.mbox.
  const std::vector<std::string> nested = {fixture("encoded_words.eml"), kNoFinalNewline};  // the second has no sender
  std::vector<std::string> lines = {init_line(out.path(), {{"format", "mbox"}})};
  for (const auto& m : inbox) lines.push_back(convert_line("INBOX", m));
  for (const auto& m : nested) lines.push_back(convert_line("Archive/2023/Q4", m));
  lines.push_back(kDoneLine);
  auto r = run_ravelin(lines);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.status.size(), 1u);
  const fs::path root = out.path() / "Migration_Export";
  EXPECT_EQ(files_below(root), (std::vector<std::string>{"Archive/2023/Q4.mbox", "INBOX.mbox"}));
  // Mailbox files hold LF line ends.
  EXPECT_EQ(read_mboxrd(read_file(root / "INBOX.mbox")), lf(inbox));
  // The raw text is searched as well, which shows that the line ends are LF in the file itself,
  // whatever the reader makes of them.
  EXPECT_EQ(read_file(root / "INBOX.mbox").find('\r'), std::string::npos);
  // An mbox entry ends with a line feed: one is added where the message had none.
  EXPECT_EQ(read_mboxrd(read_file(root / "Archive/2023/Q4.mbox")),
            (std::vector<std::string>{lf(nested[0]), lf(kNoFinalNewline) + "\n"}));
  const std::string inbox_text = read_file(root / "INBOX.mbox");
  // The separator line holds the sender's address and the time in UTC. A day below 10 is padded
  // with a space, hence the two spaces before the 2.
  EXPECT_TRUE(inbox_text.starts_with("From ada@example.com Tue Jan  2 09:00:00 2024\n")) << inbox_text.substr(0, 60);
  // The message is dated 10:00 +0100, so its separator shows 09:00. The line feed in front makes
  // sure that it starts a line.
  EXPECT_NE(inbox_text.find("\nFrom ann@example.com Wed Jan  3 09:00:00 2024\n"), std::string::npos);
  EXPECT_TRUE(read_file(root / "Archive/2023/Q4.mbox").find("\nFrom MAILER-DAEMON ") != std::string::npos);

  // Python's mailbox module finds the same messages.
  const std::string subjects = python(
      "import mailbox,sys\n"
      "for m in mailbox.mbox(sys.argv[1]): print(m['subject'])\n",
      {(root / "INBOX.mbox").string()});
  EXPECT_EQ(subjects, "Alternative\nQuoting\nShift_JIS\n");
}

// Messages of three folders go into one file in the order they were sent. The folder names don't
// appear in the result.
TEST(RavelinMbox, CombinedIntoOneFileForTheWholeExport) {
  corvane::testing::TempFolder out;
  const std::vector<std::string> all = {fixture("alternative.eml"), fixture("iso_8859_1.eml"), kQuoting};
  auto r = run_ravelin({init_line(out.path(), {{"format", "mbox"}, {"combineIntoSingleFile", true}}),
                        convert_line("INBOX", all[0]), convert_line("Sent", all[1]), convert_line("A/B", all[2]),
                        kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(files_below(out.path()), std::vector<std::string>{"Migration_Export/Migration_Export.mbox"});
  EXPECT_EQ(read_mboxrd(read_file(out.path() / "Migration_Export/Migration_Export.mbox")), lf(all));
}

TEST(RavelinMbox, SplitStartsANumberedFileBeforeTheSizeIsPassed) {
  // The limits below depend on these sizes: two small messages fit into 1000 bytes and three
  // don't, while 1500 bytes hold three. The big one passes both limits by itself.
  const std::string small = message("Small", "", std::string(150, 's') + "\r\n");
  const std::string big = message("Big", "", std::string(5000, 'b') + "\r\n");
  struct Case {
    bool split;
    std::uint64_t size;
    std::vector<std::string> files;
  };
  // At 1000 the big message gets INBOX_2 to itself and the three small ones after it need two more
  // files. At 1500 those three share INBOX_3. A size of 0 means no limit, and without the split
  // flag the size is ignored.
  const Case cases[] = {
      {true, 1000, {"INBOX.mbox", "INBOX_2.mbox", "INBOX_3.mbox", "INBOX_4.mbox"}},  // 2 small, big, 2 small, small
      {true, 1500, {"INBOX.mbox", "INBOX_2.mbox", "INBOX_3.mbox"}},
      {true, 0, {"INBOX.mbox"}},
      {false, 1000, {"INBOX.mbox"}},
  };
  const std::vector<std::string> items = {small, small, big, small, small, small};
  for (const auto& c : cases) {
    corvane::testing::TempFolder out;
    std::vector<std::string> lines = {
        init_line(out.path(), {{"format", "mbox"}, {"splitPstMbox", c.split}, {"splitSizeBytes", c.size}})};
    for (const auto& m : items) lines.push_back(convert_line("INBOX", m));
    lines.push_back(kDoneLine);
    auto r = run_ravelin(lines);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const fs::path root = out.path() / "Migration_Export";
    auto files = files_below(root);
    // The parts are joined below in the order of this list, which must be the order of writing.
    // Shorter names go first, so that a tenth part would follow the ninth and not come before the
    // second.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    EXPECT_EQ(files, c.files) << c.size;
    std::vector<std::string> read;
    for (const auto& f : files) {
      const std::string text = read_file(root / f);
      auto part = read_mboxrd(text);
      // A message is never cut in two, so a file with a single message may pass the limit. The
      // bound holds only for files with several.
      if (c.split && c.size > 0 && part.size() > 1) {
        EXPECT_LE(text.size(), c.size) << f;
      }
      read.insert(read.end(), part.begin(), part.end());
    }
    // Joined again, the parts must give the same messages in the same order, with none lost or
    // repeated where a new file begins.
    EXPECT_EQ(read, lf(items)) << c.size;
  }
}

TEST(RavelinMbox, ALargeMessageConverts) {
  corvane::testing::TempFolder out;
  std::string body;
  body.reserve(26 << 20);
  while (body.size() < (25u << 20)) body += "From a line that needs quoting, then more text to fill the message up\r\n";
  // Each body line begins with "From ", so each gets a ">" and the stored text is longer than the
  // message.
  const std::string m = message("Big", "", body);
  auto r = run_ravelin({init_line(out.path(), {{"format", "mbox"}}), convert_line("INBOX", m), kDoneLine});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto read = read_mboxrd(read_file(out.path() / "Migration_Export/INBOX.mbox"));
  ASSERT_EQ(read.size(), 1u);
  // A plain comparison inside EXPECT_TRUE keeps two texts of 25 MiB out of the failure message.
  EXPECT_TRUE(read[0] == lf(m));
}

TEST(RavelinMbox, EachMessageCarriesItsStateForMboxReaders) {
  corvane::testing::TempFolder out;
  // A message that came from an mbox before holds state headers of its own.
  const std::string stale = "From: Old <old@example.com>\r\nStatus: RO\r\nX-Status: AF\r\n folded\r\n"
                            "X-Mozilla-Status: 0005\r\nSubject: Stale\r\n\r\nStatus: stays in the body\r\nlone\rCR\r\n";
  // An empty flag list and no state at all are different cases: the first says that the message is
  // unread, the second that nothing is known. An internalDate of 0 is a real time and must not
  // count as missing.
  const std::pair<std::string, nlohmann::json> items[] = {
      {message("Read", "Wed, 3 Jan 2024 10:00:00 +0100", "r\r\n"),
       {{"flags", {"\\Seen", "\\Answered", "\\Flagged"}}, {"internalDate", 1709280000}}},
      {message("New", "Wed, 3 Jan 2024 10:00:00 +0100", "n\r\n"), {{"flags", nlohmann::json::array()}}},
      {message("Recent draft", "", "d\r\n"), {{"flags", {"\\Recent", "\\Draft", "\\Deleted"}}, {"internalDate", 0}}},
      {message("Unknown", "Wed, 3 Jan 2024 10:00:00 +0100", "u\r\n"), nullptr},
      {stale, {{"flags", {"\\Seen", "$Forwarded"}}, {"internalDate", 1709280000}}},
  };
  std::vector<std::string> lines = {init_line(out.path(), {{"format", "mbox"}})};
  for (const auto& [m, state] : items) lines.push_back(convert_line("INBOX", m, state));
  lines.push_back(kDoneLine);
  auto r = run_ravelin(lines);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path file = out.path() / "Migration_Export/INBOX.mbox";
  // get_flags joins the letters of Status and X-Status, and get_all gives None where a header is
  // absent. The split takes the sender off the separator line so that only the time is printed.
  const std::string read = python(
      "import mailbox,sys\n"
      "for m in mailbox.mbox(sys.argv[1]):\n"
      "  print(m['subject'], '|', ''.join(sorted(m.get_flags())), '|', m.get_all('X-Status'), '|',\n"
      "        m.get_all('X-Mozilla-Status'), '|', m.get_from().split(' ', 1)[1])\n",
      {file.string()});
  // \Deleted is not carried (Thunderbird would take the message for
  // expunged); without flags nothing is claimed; the From_ line has the
  // server's internal date, else the Date header.
  EXPECT_EQ(read,
            "Read | AFOR | ['AF'] | ['0007'] | Fri Mar  1 08:00:00 2024\n"
            "New | O | None | ['0000'] | Wed Jan  3 09:00:00 2024\n"
            "Recent draft | OT | ['T'] | ['0000'] | Thu Jan  1 00:00:00 1970\n"
            "Unknown |  | None | None | Wed Jan  3 09:00:00 2024\n"
            "Stale | OR | None | ['1001'] | Fri Mar  1 08:00:00 2024\n");
  const std::string text = read_file(file);
  EXPECT_NE(text.find("\nStatus: stays in the body\nlone\rCR\n"), std::string::npos) << text;
  // The word occurs only in the continuation line of the old X-Status header, so finding it would
  // mean that the header was removed without its second line.
  EXPECT_EQ(text.find("folded"), std::string::npos) << text;
}

}  // namespace
}  // namespace ravelin_test
