// run_migration through corvane-cli from the real Dovecot, whose messages
// carry keywords ($Label1, Junk, NonJunk), into a scripted target whose
// SELECT answers [PERMANENTFLAGS (...)] and that refuses with BAD an APPEND
// carrying a keyword it does not keep, as GNU Mailutils does. The keywords
// such a folder does not keep are left out of its APPENDs, one log line per
// folder names them, and the run finishes with every message stored once
// with its system flags; a folder that keeps any keyword (\*), or a target
// that sends no such code, gets every flag as it stands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "answering_imap_server.h"
#include "dovecot_mailbox.h"
#include "migration_cli.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

using json = nlohmann::json;

constexpr const char* kMailutilsFlags = "\\Seen \\Answered \\Flagged \\Deleted \\Draft";

std::string keyword_message(const std::string& folder, std::size_t i) {
  return "From: Tester <tester@example.com>\r\nSubject: " + folder + " " + std::to_string(i) + "\r\nMessage-ID: <kw-" +
         folder + std::to_string(i) + "@test>\r\n\r\nBody " + std::to_string(i) + "\r\n";
}

// INBOX: $Label1 and Junk among system flags; Sent: NonJunk alone, and
// messages with no keyword between.
const std::vector<std::string> kInboxFlags = {"\\Seen $Label1", "", "\\Flagged Junk", "$Label1 \\Answered", "\\Seen"};
const std::vector<std::string> kSentFlags = {"\\Seen", "NonJunk", "\\Seen NonJunk"};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> system_flags_of(const std::vector<std::string>& flags) {
  std::vector<std::string> kept;
  for (const std::string& f : flags)
    if (f.starts_with('\\')) kept.push_back(f);
  return kept;
}

// A text as the log writes it: a backslash doubled.
std::string as_logged(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// The lines of the run's log that name left-out keywords.
std::vector<std::string> left_out_lines(const ChildResult& r) {
  std::vector<std::string> lines;
  for (const std::string& line : r.err_lines())
    if (line.find("; left out of its messages: ") != std::string::npos) lines.push_back(line);
  return lines;
}

TEST(UnkeptKeywordsCli, KeywordsATargetFolderDoesNotKeepAreLeftOutAndNamedOnce) {
  DovecotServer& dovecot = DovecotServer::instance();
  auto source = dovecot.add_user("kwsrc");
  std::vector<SeedMessage> inbox, sent;
  for (std::size_t i = 0; i < kInboxFlags.size(); ++i)
    inbox.push_back({keyword_message("INBOX", i), kInboxFlags[i], "03-Apr-2024 09:00:00 +0000"});
  for (std::size_t i = 0; i < kSentFlags.size(); ++i)
    sent.push_back({keyword_message("Sent", i), kSentFlags[i], "04-Apr-2024 09:00:00 +0000"});
  dovecot.seed(source, "INBOX", inbox);
  dovecot.seed(source, "Sent", sent);
  const std::map<std::string, std::vector<StoredCopy>> copies = {{"INBOX", read_folder(source, "INBOX")},
                                                                 {"Sent", read_folder(source, "Sent")}};
  ASSERT_EQ(copies.at("INBOX").size(), kInboxFlags.size());

  struct Case {
    const char* what;
    std::string capabilities;
    std::optional<std::string> permanent_flags;
    bool keywords_kept;
  };
  const Case cases[] = {
      {"groups, system flags only", "IMAP4rev1 LITERAL+ MULTIAPPEND", kMailutilsFlags, false},
      {"single APPENDs, system flags only", "IMAP4rev1 LITERAL+", kMailutilsFlags, false},
      {"synchronising literals, system flags only", "IMAP4rev1", kMailutilsFlags, false},
      {"a keyword listed, the others not", "IMAP4rev1 LITERAL+ MULTIAPPEND", std::string(kMailutilsFlags) + " Junk",
       false},
      {"any keyword kept", "IMAP4rev1 LITERAL+ MULTIAPPEND", std::string(kMailutilsFlags) + " \\*", true},
      {"no PERMANENTFLAGS code", "IMAP4rev1 LITERAL+ MULTIAPPEND", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnsweringOptions options;
    options.capabilities = c.capabilities;
    options.permanent_flags = c.permanent_flags;
    AnsweringImapServer target(options);
    TempFolder data;
    const LoopbackAccount from{source.name, source.password, dovecot.plain_port()};
    const json args = migration_args(from, {"me", "secret", target.port()}, {"INBOX", "Sent"}, "Backup",
                                     json{{"maintainFolderTree", true}});
    ChildResult r = run_child({std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir",
                               data.path().string(), "call", "run_migration", args.dump()},
                              std::chrono::seconds(60));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(progress_events(r.err_lines()).size(), kInboxFlags.size() + kSentFlags.size());
    const bool junk_listed = c.permanent_flags && c.permanent_flags->find("Junk") != std::string::npos;
    for (const auto& [folder, from_source] : copies) {
      SCOPED_TRACE(folder);
      const auto stored = target.folder("Backup/" + folder);
      ASSERT_EQ(stored.size(), from_source.size());
      for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].bytes, from_source[i].bytes) << i;
        std::vector<std::string> expected = c.keywords_kept ? from_source[i].flags : system_flags_of(from_source[i].flags);
        if (junk_listed && !c.keywords_kept) {
          for (const std::string& f : from_source[i].flags)
            if (f == "Junk") expected.push_back(f);
        }
        EXPECT_EQ(sorted(stored[i].flags), sorted(expected)) << i;
      }
    }
    const auto lines = left_out_lines(r);
    if (c.keywords_kept) {
      EXPECT_TRUE(lines.empty()) << r.err;
      continue;
    }
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // A target without LITERAL+ takes the two folders over two connections
    // at once: their lines come in either order.
    const std::string inbox_keywords = junk_listed ? "$Label1." : "$Label1 Junk.";
    const std::string all = lines[0] + "\n" + lines[1];
    EXPECT_NE(all.find("Folder Backup/INBOX keeps only the flags (" + as_logged(*c.permanent_flags) +
                       "); left out of its messages: " + inbox_keywords),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("Folder Backup/Sent keeps only the flags (" + as_logged(*c.permanent_flags) +
                       "); left out of its messages: NonJunk."),
              std::string::npos)
        << all;
  }
}

}  // namespace
}  // namespace corvane::testing
