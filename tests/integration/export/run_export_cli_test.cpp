// run_export end to end: corvane-cli runs the real dispatcher against the
// private Dovecot (or a scripted IMAP server), with a converter beside it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "answering_imap_server.h"
#include "cli_install.h"
#include "fetch_gaps.h"
#include "integration/migration/dovecot_mailbox.h"
#include "integration/migration/gmail_labels.h"
#include "platform/base64/base64.h"
#include "scripted_imap_server.h"
#include "support/child_process.h"
#include "support/filters_json.h"
#include "support/mail_files.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kRecord = std::string(kReady) + "; cat > input";

json export_args(const std::string& server, std::uint16_t port, const std::string& user, const std::string& pass,
                 std::vector<std::string> folders, const std::string& format, const fs::path& output,
                 json filters = json::object()) {
  if (!filters.contains("namingConvention")) filters["namingConvention"] = "Original";
  return json{{"sourceServer", server}, {"sourcePort", port}, {"sourceUser", user}, {"sourcePass", pass},
              {"sourceSsl", false},     {"folders", folders}, {"format", format},  {"outputPath", output.string()},
              {"filters", filters_with(filters)}};
}

std::vector<std::string> export_errors(const ChildResult& r) {
  std::vector<std::string> out;
  for (const auto& line : r.err_lines()) {
    json j = json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.is_object() && j.value("event", "") == "export-error") out.push_back(j["payload"]);
  }
  return out;
}

std::size_t progress_events(const std::string& err) {
  std::size_t n = 0;
  for (auto pos = err.find("\"migration-progress\""); pos != std::string::npos;
       pos = err.find("\"migration-progress\"", pos + 1))
    ++n;
  return n;
}

// The convert lines a recording converter kept: (folder, decoded bytes).
std::vector<std::pair<std::string, std::string>> converted(const std::string& input) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(input);
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || j.value("action", "") != "convert") continue;
    out.emplace_back(j["folder"], base64::decode(j["emlBase64"].get<std::string>()).value_or("<bad base64>"));
  }
  return out;
}

struct RunExportCli : ::testing::Test {
  DovecotServer& dovecot = DovecotServer::instance();
  TempFolder data;
  TempFolder output;
  CliInstall install;

  json dovecot_args(const DovecotUser& user, std::vector<std::string> folders, json filters = json::object()) {
    return export_args("127.0.0.1", dovecot.plain_port(), user.name, user.password, std::move(folders), "mbox",
                       output.path(), std::move(filters));
  }
  ChildResult run(const json& args, std::chrono::milliseconds timeout = 60s) {
    return run_child(install.command_line(data.path(), "run_export", args.dump()), timeout);
  }
  // count messages "<subject> <n>" with bodies of about bytes each in INBOX.
  void seed_inbox(const DovecotUser& user, const std::string& subject, int count, std::size_t bytes) {
    std::vector<std::string> messages;
    for (int i = 0; i < count; ++i)
      messages.push_back(make_test_message(subject + " " + std::to_string(i), "A <a@example.com>",
                                           std::string(bytes, 'b') + "\r\n"));
    dovecot.seed(user, "INBOX", messages);
  }
  json history() const {
    std::ifstream f(data.path() / "migration_history.json");
    return f ? json::parse(f, nullptr, false) : json();
  }
};

TEST_F(RunExportCli, EveryMessageReachesTheConverterByteForByteAndTheSourceStaysAsItWas) {
  const DovecotUser user = dovecot.add_user("exp");
  // INBOX takes three UID FETCH groups, two of them in flight at a time:
  // its messages still reach the converter in UID order.
  constexpr std::size_t kInbox = 120;
  std::vector<SeedMessage> inbox, sent;
  for (std::size_t i = 0; i < kInbox; ++i)
    inbox.push_back({make_test_message("In " + std::to_string(i), "A <a@example.com>", "Line \xC3\xA4\r\n.\r\nFrom me\r\n"),
                     i % 2 ? "\\Seen" : "", "0" + std::to_string(1 + i % 9) + "-Feb-2024 10:00:00 +0000"});
  for (int i = 0; i < 5; ++i) sent.push_back({make_test_message("Out " + std::to_string(i)), "\\Seen \\Answered", ""});
  dovecot.seed(user, "INBOX", inbox);
  dovecot.seed(user, "Sent", sent);
  const auto before_inbox = read_folder(user, "INBOX");
  const auto before_sent = read_folder(user, "Sent");
  install.set_converter(kRecord);

  ChildResult r = run(dovecot_args(user, {"INBOX", "Sent"}, {{"sourceUser", user.name}}));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "null\n");

  const std::string input = install.converter_input();
  ASSERT_FALSE(input.empty());
  EXPECT_EQ(input.substr(0, input.find('\n') + 1),
            "{\"action\":\"init\",\"combineIntoSingleFile\":false,\"folderName\":\"Migration_Export\","
            "\"format\":\"mbox\",\"namingConvention\":\"Original\",\"outputPath\":\"" +
                output.path().string() + "\",\"splitPstMbox\":false,\"splitSizeBytes\":0}\n");
  EXPECT_EQ(input.substr(input.size() - 19), "{\"action\": \"done\"}\n");
  auto items = converted(input);
  ASSERT_EQ(items.size(), kInbox + 5);
  for (std::size_t i = 0; i < kInbox + 5; ++i) {
    EXPECT_EQ(items[i].first, i < kInbox ? "INBOX" : "Sent");
    EXPECT_EQ(items[i].second, i < kInbox ? before_inbox[i].bytes : before_sent[i - kInbox].bytes) << i;
  }
  // Read-only: no message became \Seen.
  EXPECT_EQ(read_folder(user, "INBOX"), before_inbox);
  EXPECT_EQ(read_folder(user, "Sent"), before_sent);
  EXPECT_EQ(progress_events(r.err), kInbox + 5);
  EXPECT_NE(r.err.find("Export completed. Processed 125 out of 125 total messages from 2 folders."), std::string::npos);
  const json h = history();
  const std::string key = user.name + "::";
  ASSERT_TRUE(h.contains("history") && h["history"].contains(key)) << h.dump();
  EXPECT_TRUE(h["history"][key].contains("INBOX"));
  EXPECT_TRUE(h["history"][key].contains("Sent"));
}

// The messages of each folder as the built converter wrote them, in file
// name order for eml (one file per message) and file order for mbox.
std::map<std::string, std::vector<std::string>> written(const std::string& format, const fs::path& root) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& file : files_below(root)) {
    const fs::path relative(file);
    std::ifstream in(root / relative, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (format == "eml") {
      EXPECT_EQ(relative.extension(), ".eml") << file;
      out[relative.parent_path().string()].push_back(text);
      continue;
    }
    EXPECT_EQ(relative.extension(), ".mbox") << file;
    auto messages = read_mboxrd(text);
    EXPECT_TRUE(messages) << file << " is not mboxrd";
    out[(relative.parent_path() / relative.stem()).string()] = messages.value_or(std::vector<std::string>{});
  }
  return out;
}

TEST_F(RunExportCli, TheBuiltConverterWritesEveryMessageOfAFolderTreeByteForByte) {
  const DovecotUser user = dovecot.add_user("exptree");
  const std::vector<std::string> folders = {"INBOX", "Work", "Work/Projects"};
  std::map<std::string, std::vector<StoredCopy>> before;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    std::vector<SeedMessage> seed;
    for (int i = 0; i < 4; ++i) {
      // Lines an mbox must quote, 8-bit text, and subjects that name two files alike.
      const std::string body = "From the start\r\n>From quoted\r\n\xC3\xA4 " + std::string(i * 3000, 'x') + "\r\n";
      seed.push_back({make_test_message(i < 2 ? "Same" : "Other " + std::to_string(i), "A <a@example.com>", body),
                      i % 2 ? "\\Seen \\Flagged" : "", "0" + std::to_string(1 + i) + "-Mar-2024 08:00:00 +0000"});
    }
    dovecot.seed(user, folders[f], seed);
    before[folders[f]] = read_folder(user, folders[f]);
  }
  install.use_built_converter();

  for (const std::string format : {"eml", "mbox"}) {
    TempFolder out;
    ChildResult r = run(export_args("127.0.0.1", dovecot.plain_port(), user.name, user.password, folders, format,
                                    out.path(), {{"sourceUser", user.name}}));
    ASSERT_EQ(r.exit_code, 0) << format << r.out << r.err;
    EXPECT_EQ(r.out, "null\n") << format;
    EXPECT_EQ(export_errors(r), std::vector<std::string>{}) << format;

    auto files = written(format, out.path() / "Migration_Export");
    ASSERT_EQ(files.size(), folders.size()) << format;
    for (const auto& folder : folders) {
      std::vector<std::string> expected;
      for (const auto& copy : before[folder]) expected.push_back(copy.bytes);
      std::vector<std::string> got = files[folder];
      if (format == "eml") {  // file names, not UIDs, order the files
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
      } else {
        // mbox: LF line ends, and each message's state from the server first.
        const std::string read_flagged = "Status: RO\nX-Status: F\nX-Mozilla-Status: 0005\nX-Mozilla-Status2: 00000000\n";
        const std::string unread = "Status: O\nX-Mozilla-Status: 0000\nX-Mozilla-Status2: 00000000\n";
        for (std::size_t i = 0; i < expected.size(); ++i) {
          std::string e;
          for (char c : expected[i])
            if (c != '\r') e.push_back(c);
          expected[i] = (i % 2 ? read_flagged : unread) + e;
        }
        std::ifstream in(out.path() / "Migration_Export" / (folder + ".mbox"), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("From a@example.com Sat Mar  2 08:00:00 2024\n"), std::string::npos) << text.substr(0, 300);
      }
      EXPECT_TRUE(got == expected) << format << " " << folder << "\n" << (got.empty() ? "" : got[0]) << "\n---\n"
                                   << (expected.empty() ? "" : expected[0]);
    }
  }
  // Read-only: flags and dates as they were.
  for (const auto& folder : folders) EXPECT_EQ(read_folder(user, folder), before[folder]) << folder;
  const json h = history();
  const std::string key = user.name + "::";
  ASSERT_TRUE(h.contains("history") && h["history"].contains(key)) << h.dump();
  for (const auto& folder : folders) EXPECT_TRUE(h["history"][key].contains(folder)) << folder;
}

// A Gmail-like label layout: All Mail is exported only when chosen alone,
// and duplicate screening keeps a message in INBOX or the user's label.
TEST_F(RunExportCli, GmailLabelsExportAllMailOnlyAloneAndKeepTheUsersFolders) {
  const DovecotUser user = dovecot.add_user("expgmail");
  seed_gmail_labels(dovecot, user);
  install.set_converter(kRecord);
  using Items = std::map<std::string, std::vector<std::string>>;  // the subjects sent of each folder, in order
  struct Case {
    std::string what;
    std::vector<std::string> folders;
    bool remove_duplicates;
    Items sent;
    bool left_out;
  } cases[] = {
      {"every folder, with duplicate screening", {}, true,
       {{"INBOX", {"a", "b", "c"}}, {"Work", {"d"}}, {"[Gmail]/Sent Mail", {"s"}}, {"[Gmail]/Trash", {"t"}}}, true},
      {"All Mail ticked with others", {"[Gmail]/All Mail", "[Gmail]/Starred", "INBOX"}, false,
       {{"[Gmail]/Starred", {"b"}}, {"INBOX", {"a", "b", "c"}}}, true},
      {"All Mail alone", {"[Gmail]/All Mail"}, true, {{"[Gmail]/All Mail", {"a", "b", "c", "d", "e", "s"}}}, false},
  };
  for (const Case& c : cases) {
    ChildResult r = run(dovecot_args(user, c.folders, {{"removeDuplicates", c.remove_duplicates}}));
    ASSERT_EQ(r.exit_code, 0) << c.what << r.out << r.err;
    Items sent;
    for (const auto& [folder, bytes] : converted(install.converter_input())) sent[folder].push_back(subject_of(bytes));
    EXPECT_EQ(sent, c.sent) << c.what;
    EXPECT_EQ(r.err.find("Folder [Gmail]/All Mail holds all mail, the messages of the other folders chosen once "
                         "more; it was left out.") != std::string::npos,
              c.left_out)
        << c.what << r.err;
  }
}

TEST_F(RunExportCli, ConverterFailureModes) {
  const DovecotUser user = dovecot.add_user("expfail");
  seed_inbox(user, "Big", 6, 200000);
  struct Case {
    const char* what;
    std::string script;
    std::string reply;  // "null" or the rejection text
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"error before ready", "echo '{\"status\":\"error\",\"message\":\"No licence\"}'",
       "Sidecar failed to start: No licence", {}},
      {"exit before ready", "exit 3",
       "Sidecar failed to start: Sidecar terminated early with status: exit code 3, signal none", {}},
      {"warnings and errors on standard error",
       std::string(kReady) + "; sleep 0.3; echo '{\"status\":\"warning\",\"message\":\"low disk\"}'; echo 'Exception: x' >&2;" +
           " echo 'Error: not relayed' >&2; cat > /dev/null",
       "null", {"Warning: low disk", "Exception: x"}},
      {"a crash mid-export", std::string(kReady) + "; ulimit -c 0; head -c 100000 > /dev/null; kill -SEGV $$",
       "Sidecar process terminated unexpectedly with status: exit code none, signal 11, after N of 6 messages were "
       "handed to it",
       {"Sidecar process terminated unexpectedly with status: exit code none, signal 11"}},
      {"a converter that closed its input before ready", "exec 0<&-; " + std::string(kReady) + "; sleep 1",
       "Failed to init binary: Broken pipe", {}},
  };
  for (const auto& c : cases) {
    install.set_converter(c.script);
    ChildResult r = run(dovecot_args(user, {"INBOX"}));
    // How far the export got depends on how fast the converter went.
    EXPECT_EQ(std::regex_replace(r.out, std::regex("after \\d+ of (\\d+) messages"), "after N of $1 messages"),
              c.reply + "\n")
        << c.what << "\n" << r.err;
    EXPECT_EQ(r.exit_code, c.reply == "null" ? 0 : 1) << c.what;
    auto events = export_errors(r);
    std::sort(events.begin(), events.end());
    auto expected = c.events;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(events, expected) << c.what;
  }
}

TEST_F(RunExportCli, TheBuiltConverterSOwnErrorIsTheReply) {
  const DovecotUser user = dovecot.add_user("expown");
  seed_inbox(user, "M", 20, 20000);
  // The built converter, behind a wrapper that can limit its file sizes.
  std::filesystem::copy_file(fs::path(CORVANE_BINARY_DIR) / "tools" / "ravelin" / "ravelin", install.dir() / "built");
  TempFolder out;
  const fs::path taken = out.path() / "taken";
  { std::ofstream(taken) << "x"; }
  struct Case {
    const char* what;
    std::string format;
    fs::path output;
    std::string limit;  // ulimit -f, in blocks of 512 bytes
    std::string reply;
    std::string disk_room = "";  // bytes the converter's files may take in all
  };
  const std::string no_room = ": No space left on device";
  const Case cases[] = {
      {"a refused format", "pst", out.path() / "a", "unlimited", "Format pst is not supported by this converter"},
      {"an output path that is a file", "mbox", taken, "unlimited",
       "Cannot create the folder " + taken.string() + ": it is a file"},
      // 400 KB of mail against 128 KB per file, as on a full disk.
      {"a folder file that cannot be written", "mbox", out.path() / "b", "256",
       "Folder INBOX cannot be written: Cannot write a file in " + (out.path() / "b" / "Migration_Export").string() +
           ": File too large"},
      // 400 KB of mail on a disk with room for 100 KB: a file per message
      // as well.
      {"eml on a full disk", "eml", out.path() / "c", "unlimited",
       "Folder INBOX cannot be written: Cannot write a file in " +
           (out.path() / "c" / "Migration_Export" / "INBOX").string() + no_room,
       "100000"},
      {"pdf on a full disk", "pdf", out.path() / "d", "unlimited",
       "Folder INBOX cannot be written: Cannot write a file in " +
           (out.path() / "d" / "Migration_Export" / "INBOX").string() + no_room,
       "100000"},
  };
  for (const auto& c : cases) {
    const std::string preload = c.disk_room.empty() ? std::string()
                                                    : std::string("LD_PRELOAD=") + FULL_DISK_LIBRARY +
                                                          " CORVANE_DISK_ROOM_BYTES=" + c.disk_room + " ";
    install.set_converter("ulimit -f " + c.limit + " && " + preload + "exec ./built");
    ChildResult r = run(export_args("127.0.0.1", dovecot.plain_port(), user.name, user.password, {"INBOX"}, c.format,
                                    c.output));
    EXPECT_EQ(r.out, c.reply + "\n") << c.what << "\n" << r.err;
    EXPECT_EQ(r.exit_code, 1) << c.what;
    const auto events = export_errors(r);
    EXPECT_NE(std::find(events.begin(), events.end(), c.reply), events.end()) << c.what << "\n" << r.err;
  }
  // Nothing of the cut folder file is left; of the files per message, those
  // named are whole, and the export ended at the first that did not fit.
  EXPECT_EQ(files_below(out.path() / "b"), std::vector<std::string>{});
  for (const char* folder : {"c", "d"}) {
    const auto files = files_below(out.path() / folder);
    EXPECT_GE(files.size(), 1u) << folder;
    EXPECT_LT(files.size(), 20u) << folder;
    for (const auto& f : files) {
      const std::string bytes = read_file(out.path() / folder / f);
      if (f.ends_with(".eml")) EXPECT_EQ(bytes.size(), 20002u + bytes.find("\r\n\r\n") + 4) << f;
      else EXPECT_TRUE(bytes.ends_with("%%EOF\n")) << f;
    }
  }
}

TEST_F(RunExportCli, AFailedSignInLeavesNoExportFolder) {
  const DovecotUser user = dovecot.add_user("expsignin");
  dovecot.seed(user, "INBOX", std::vector<std::string>{make_test_message("One", "A <a@example.com>", "1\r\n")});
  install.use_built_converter();
  for (const std::string format : {"mbox", "eml", "thunderbird"}) {
    TempFolder out;
    ChildResult r = run(export_args("127.0.0.1", dovecot.plain_port(), user.name, "not-the-password", {"INBOX"},
                                    format, out.path()));
    EXPECT_EQ(r.exit_code, 1) << format << r.out;
    // The converter has its input ended, with nothing to write; give it a moment.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(fs::is_empty(out.path())) << format;
  }
}

TEST_F(RunExportCli, AConverterThatNeverSaysReadyFailsAfterThirtySeconds) {
  const DovecotUser user = dovecot.add_user("expsilent");
  dovecot.seed(user, "INBOX", std::vector<std::string>{make_test_message("One")});
  install.set_converter("exec sleep 120");
  const auto started = std::chrono::steady_clock::now();
  ChildResult r = run(dovecot_args(user, {"INBOX"}), 90s);
  EXPECT_EQ(r.out, "Sidecar failed to start: timed out after 30 seconds waiting for the converter to report ready\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST_F(RunExportCli, PauseHoldsTheConvertLinesAndStopStillSendsDone) {
  const DovecotUser user = dovecot.add_user("expstop");
  std::vector<std::string> messages;
  for (int i = 0; i < 60; ++i)
    messages.push_back(make_test_message("M " + std::to_string(i), "A <a@example.com>", std::string(30000, 'm') + "\r\n"));
  dovecot.seed(user, "INBOX", messages);
  // A slow converter: the pipe fills, so the export moves at its pace.
  install.set_converter(std::string(kReady) + "; while IFS= read -r line; do printf '%s\\n' \"$line\" >> input; sleep 0.05; done");
  ChildProcess cli(install.command_line(data.path(), "run_export", dovecot_args(user, {"INBOX"}).dump()));
  ASSERT_TRUE(cli.wait_for_err("migration-progress", 30s)) << cli.err_so_far();
  ASSERT_TRUE(cli.write_line("pause"));
  std::this_thread::sleep_for(600ms);
  const std::size_t held = progress_events(cli.err_so_far());
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(progress_events(cli.err_so_far()), held);
  ASSERT_TRUE(cli.write_line("stop"));
  ChildResult r = cli.wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  const std::string input = install.converter_input();
  const std::string stopped_done = "{\"action\": \"done\", \"stopped\": true}\n";
  EXPECT_EQ(input.substr(input.size() - stopped_done.size()), stopped_done);
  const auto sent = converted(input).size();
  EXPECT_EQ(sent, progress_events(r.err));
  EXPECT_LT(sent, 60u);
  EXPECT_GE(sent, held);
}

std::string fetch_answer(std::uint32_t first, std::uint32_t count) {
  std::string out;
  for (std::uint32_t uid = first; uid < first + count; ++uid) {
    const std::string body = "Subject: " + std::to_string(uid) + "\r\n\r\nx\r\n";
    out += "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODY[] {" +
           std::to_string(body.size()) + "}\r\n" + body + ")\r\n";
  }
  return out;
}

TEST_F(RunExportCli, AStopMidFolderNamesTheFolderFileIncomplete) {
  const DovecotUser user = dovecot.add_user("expstopfile");
  std::vector<std::string> messages;
  for (int i = 0; i < 60; ++i)
    messages.push_back(make_test_message("M " + std::to_string(i), "A <a@example.com>", std::string(30000, 'm') + "\r\n"));
  dovecot.seed(user, "INBOX", messages);
  // The built converter, its input slowed so the stop comes mid-folder.
  std::filesystem::copy_file(fs::path(CORVANE_BINARY_DIR) / "tools" / "ravelin" / "ravelin", install.dir() / "built");
  install.set_converter("while IFS= read -r line; do printf '%s\\n' \"$line\"; sleep 0.02; done | ./built");
  TempFolder out;
  ChildProcess cli(install.command_line(
      data.path(), "run_export",
      export_args("127.0.0.1", dovecot.plain_port(), user.name, user.password, {"INBOX"}, "mbox", out.path()).dump()));
  ASSERT_TRUE(cli.wait_for_err("migration-progress", 30s)) << cli.err_so_far();
  ASSERT_TRUE(cli.write_line("stop"));
  ChildResult r = cli.wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  // The converter has had the done line; give it a moment to name the file.
  for (int i = 0; i < 100 && files_below(out.path()).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(files_below(out.path()), std::vector<std::string>{"Migration_Export/INBOX (incomplete).mbox"});
  const std::string mbox = read_file(out.path() / "Migration_Export/INBOX (incomplete).mbox");
  std::size_t held = 0;
  for (std::size_t at = mbox.find("From "); at != std::string::npos; at = mbox.find("\nFrom ", at + 1)) ++held;
  EXPECT_GE(held, 1u);
  EXPECT_LT(held, 60u);
  EXPECT_EQ(held, progress_events(r.err));
}

// Each step's commands go out together: the first pass's EXAMINE and
// UID SEARCH, then the second pass's EXAMINE with the sizes (as a range),
// then the 120 small messages in one UID FETCH. The server reads both lines
// of a pair before it answers either, so a client that waited in between
// would never get on.
// The SEARCH answer and the sizes of UIDs 1..count (the messages of
// fetch_answer).
std::pair<std::string, std::string> search_and_sizes(int count) {
  std::string search = "* SEARCH";
  std::string sizes;
  for (int uid = 1; uid <= count; ++uid) {
    search += " " + std::to_string(uid);
    const std::string body = "Subject: " + std::to_string(uid) + "\r\n\r\nx\r\n";
    sizes += "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " RFC822.SIZE " +
             std::to_string(body.size()) + ")\r\n";
  }
  return {search, sizes};
}

TEST(RunExportScripted, TheStepsOfAFolderShareTheirRoundTrips) {
  const auto [search, sizes] = search_and_sizes(120);
  // After the first pass the source's layout: LIST "" "" (no NAMESPACE).
  ScriptedImapServer server({send("* OK ready\r\n"), read_line(), send("A1 OK in\r\n"),
                             read_line(), send("* CAPABILITY IMAP4rev1\r\nA2 OK\r\n"),
                             read_line(), read_line(), send("A3 OK [READ-ONLY] examined\r\n" + search + "\r\nA4 OK\r\n"),
                             read_line(), send("* LIST (\\Noselect) \"/\" \"\"\r\nA5 OK\r\n"),
                             read_line(), read_line(), send("A6 OK [READ-ONLY] examined\r\n" + sizes + "A7 OK\r\n"),
                             read_line(), send(fetch_answer(1, 120) + "A8 OK\r\n"),
                             read_line(), send("* BYE bye\r\nA9 OK\r\n"), close_connection()});
  TempFolder data;
  CliInstall install;
  install.set_converter(kRecord);
  const json args = export_args("127.0.0.1", server.port(), "me", "pw", {"INBOX"}, "eml", "/out");
  ChildResult r = run_child(install.command_line(data.path(), "run_export", args.dump()), 60s);
  EXPECT_EQ(r.out, "null\n") << r.err;
  server.wait_done();
  EXPECT_EQ(server.received(),
            (std::vector<std::string>{"A1 LOGIN \"me\" \"pw\"", "A2 CAPABILITY", "A3 EXAMINE \"INBOX\"",
                                      "A4 UID SEARCH ALL", "A5 LIST \"\" \"\"", "A6 EXAMINE \"INBOX\"",
                                      "A7 UID FETCH 1:120 (RFC822.SIZE)",
                                      "A8 UID FETCH 1:120 (UID FLAGS INTERNALDATE BODY.PEEK[])", "A9 LOGOUT"}));
  EXPECT_EQ(converted(install.converter_input()).size(), 120u);
}

// The converter starts while the source is signed in to, and finishes its
// files while the source's LOGOUT is answered: here it says ready only once
// the source has the LOGIN, and the source answers the LOGOUT only when the
// converter has finished (an export that waited for either would wait for
// ever).
TEST(RunExportScripted, TheConverterStartsAndEndsWhileTheSourceIsSpokenTo) {
  const auto [search, sizes] = search_and_sizes(3);
  std::optional<ScriptedImapServer> server;
  server.emplace(std::vector<ScriptStep>{
      send("* OK ready\r\n"), read_line(), send("A1 OK in\r\n"), read_line(),
      send("* CAPABILITY IMAP4rev1\r\nA2 OK\r\n"), read_line(), read_line(),
      send("A3 OK [READ-ONLY] examined\r\n" + search + "\r\nA4 OK\r\n"), read_line(),
      send("* LIST (\\Noselect) \"/\" \"\"\r\nA5 OK\r\n"), read_line(), read_line(),
      send("A6 OK [READ-ONLY] examined\r\n" + sizes + "A7 OK\r\n"), read_line(),
      send(fetch_answer(1, 3) + "A8 OK\r\n"), read_line(), hang()});
  TempFolder data;
  CliInstall install;
  install.set_converter(
      "while [ ! -e signed-in ]; do sleep 0.02; done; " + std::string(kReady) +
      "; while read -r line; do echo \"$line\" >> input; case \"$line\" in *'\"done\"'*) touch finished; exit 0;; "
      "esac; done");
  const json args = export_args("127.0.0.1", server->port(), "me", "pw", {"INBOX"}, "eml", "/out");
  ChildResult r;
  std::thread run([&] { r = run_child(install.command_line(data.path(), "run_export", args.dump()), 60s); });
  const auto wait_for = [](const std::function<bool()>& reached) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!reached()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  };
  const auto received = [&](const std::string& line) {
    const auto lines = server->received();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(wait_for([&] { return received("A1 LOGIN \"me\" \"pw\""); }));
  std::ofstream(install.dir() / "signed-in").put('\n');
  EXPECT_TRUE(wait_for([&] { return received("A9 LOGOUT"); }));
  EXPECT_TRUE(wait_for([&] { return fs::exists(install.dir() / "finished"); }));
  server.reset();  // the LOGOUT meets a closed connection, as after a BYE
  run.join();
  EXPECT_EQ(r.out, "null\n") << r.err;
  const auto items = converted(install.converter_input());
  EXPECT_EQ(items.size(), 3u);
}

// A source that drops in the middle of a fetch (a body of the first or the
// second UID FETCH in flight) or between two of them is signed in to again,
// and the export goes on after the last message it handed on: the converter
// gets every message once, whole, in order.
TEST(RunExportScripted, SourceDroppedInTheMiddleOfAFetchIsOpenedAgainAndTheExportGoesOn) {
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (int i = 0; i < 120; ++i)
    folders["INBOX"].push_back({make_test_message("M " + std::to_string(i), "A <a@example.com>", std::string(2000, 'm') + "\r\n"),
                                {"\\Seen"}});
  const DropRule drops[] = {{DropPlace::MidFetch, "", 5, DropManner::Close},
                            {DropPlace::MidFetch, "", 70, DropManner::Reset},
                            {DropPlace::MidFetch, "", 101, DropManner::Bye},
                            {DropPlace::AfterCompletion, "UID FETCH", 1, DropManner::Reset}};
  for (const auto& drop : drops) {
    SCOPED_TRACE(static_cast<int>(drop.place) * 1000 + static_cast<int>(drop.count));
    AnsweringImapServer source({.capabilities = "IMAP4rev1 LITERAL+", .folders = folders, .drop = drop});
    TempFolder data;
    CliInstall install;
    install.set_converter(kRecord);
    const fs::path settings = data.path() / "settings.json";
    std::ofstream(settings) << R"({"reconnect_first_pause_ms": 20})";
    const json args = export_args("127.0.0.1", source.port(), "me", "pw", {"INBOX"}, "eml", "/out");
    std::vector<std::string> argv = install.command_line(data.path(), "run_export", args.dump());
    argv.insert(argv.begin() + 3, {"--settings", settings.string()});
    ChildResult r = run_child(argv, 60s);
    EXPECT_EQ(r.out, "null\n") << r.err;
    EXPECT_TRUE(source.dropped());
    EXPECT_EQ(source.connections(), 2u);
    const auto items = converted(install.converter_input());
    ASSERT_EQ(items.size(), 120u);
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].second, folders["INBOX"][i].bytes) << i;
  }
}

// A server that answers a UID FETCH with OK but leaves a message out, or
// sends its record without the body: the export writes what it was given
// as it came, leaves the folder with the gap out of the sync history, and
// its reply says how many of how many were not copied, and why the first
// one was not.
TEST(RunExportScripted, AMessageTheServerDidNotSendMakesTheReplySayWhatIsMissing) {
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (int i = 0; i < 6; ++i)
    folders["INBOX"].push_back({make_test_message("In " + std::to_string(i), "A <a@example.com>", "in\r\n"), {}});
  for (int i = 0; i < 2; ++i)
    folders["Sent"].push_back({make_test_message("Out " + std::to_string(i), "A <a@example.com>", "out\r\n"), {}});
  for (const FetchGaps& c : fetch_gap_cases()) {
    SCOPED_TRACE(c.what);
    AnsweringImapServer source(c.options(folders));
    TempFolder data, out;
    CliInstall install;
    install.use_built_converter();
    const json args = export_args("127.0.0.1", source.port(), "me", "pw", {"INBOX", "Sent"}, "eml", out.path(),
                                  {{"sourceUser", "me"}, {"removeDuplicates", c.screening}});
    ChildResult r = run_child(install.command_line(data.path(), "run_export", args.dump()), 60s);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "Export" + c.missing + "\n") << r.err;
    const auto files = written("eml", out.path() / "Migration_Export");
    EXPECT_EQ(files, (std::map<std::string, std::vector<std::string>>{{"INBOX", c.sent(folders["INBOX"])},
                                                                      {"Sent", c.sent(folders["Sent"])}}));
    std::ifstream f(data.path() / "migration_history.json");
    const json history = f ? json::parse(f, nullptr, false) : json();
    ASSERT_TRUE(history.contains("history") && history["history"].contains("me::")) << history.dump();
    EXPECT_FALSE(history["history"]["me::"].contains("INBOX")) << history.dump();
    EXPECT_TRUE(history["history"]["me::"].contains("Sent")) << history.dump();
  }
}

// A server that answers the later of two pipelined UID FETCH commands
// first: the folder's files still hold its messages in UID order, and the
// json records' index counts them in that order.
TEST(RunExportScripted, AnswersOfPipelinedFetchesInAnotherOrderStillWriteTheFolderInUidOrder) {
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (int i = 0; i < 450; ++i)
    folders["INBOX"].push_back(
        {make_test_message("Same subject", "A <a@example.com>", "message " + std::to_string(i) + "\r\n"), {}});
  std::vector<std::string> in_order;
  for (const ServedMessage& m : folders["INBOX"]) in_order.push_back(m.bytes);
  AnsweringImapServer source(AnsweringOptions{
      .capabilities = "IMAP4rev1 LITERAL+", .folders = folders, .later_fetch_first = true});
  CliInstall install;
  install.use_built_converter();
  for (const std::string format : {"mbox", "json", "eml"}) {
    SCOPED_TRACE(format);
    TempFolder data, out;
    ChildResult r = run_child(install.command_line(data.path(), "run_export",
                                                   export_args("127.0.0.1", source.port(), "me", "pw", {"INBOX"},
                                                               format, out.path(), {{"sourceUser", "me"}})
                                                       .dump()),
                              120s);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const fs::path root = out.path() / "Migration_Export";
    if (format == "mbox") {
      std::vector<std::string> expected;
      for (const std::string& m : in_order) {
        std::string e = "Status: O\nX-Mozilla-Status: 0000\nX-Mozilla-Status2: 00000000\n";
        for (char c : m)
          if (c != '\r') e.push_back(c);
        expected.push_back(e);
      }
      EXPECT_TRUE(written("mbox", root)["INBOX"] == expected);
    } else if (format == "json") {
      std::ifstream in(root / "INBOX.json", std::ios::binary);
      const json records = json::parse(in, nullptr, false);
      ASSERT_TRUE(records.is_array() && records.size() == in_order.size()) << records.dump().substr(0, 300);
      for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["index"], i + 1) << i;
        EXPECT_EQ(records[i]["textBody"], "message " + std::to_string(i) + "\n")
            << i << " " << records[i].dump();
      }
    } else {
      // Alike subjects: the names count up in UID order.
      std::ifstream first(root / "INBOX" / "Same subject.eml", std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, in_order[0]);
      std::ifstream later(root / "INBOX" / "Same subject (300).eml", std::ios::binary);
      const std::string later_text((std::istreambuf_iterator<char>(later)), std::istreambuf_iterator<char>());
      EXPECT_EQ(later_text, in_order[300]);
    }
  }
}

// A folder file that lacks a message the server left out (its UID FETCH
// still ending OK) is named incomplete, on every format that puts a folder
// in one file; the folder the server sent whole keeps its name.
TEST(RunExportScripted, AFolderFileThatLacksAPassedOverMessageIsNamedIncomplete) {
  std::map<std::string, std::vector<ServedMessage>> folders;
  for (int i = 0; i < 6; ++i)
    folders["INBOX"].push_back(
        {make_test_message("In " + std::to_string(i), "A <a@example.com>", std::string(400, 'i') + "\r\n"), {}});
  for (int i = 0; i < 2; ++i)
    folders["Sent"].push_back({make_test_message("Out " + std::to_string(i), "A <a@example.com>", "out\r\n"), {}});
  struct Case {
    std::string format;
    json filters;
    std::vector<std::string> files;  // below the output folder
  };
  const json combined = {{"combineIntoSingleFile", true}};
  const Case cases[] = {
      {"mbox", {}, {"Migration_Export/INBOX (incomplete).mbox", "Migration_Export/Sent.mbox"}},
      {"json", {}, {"Migration_Export/INBOX (incomplete).json", "Migration_Export/Sent.json"}},
      {"csv", {}, {"Migration_Export/INBOX (incomplete).csv", "Migration_Export/Sent.csv"}},
      {"mbox", combined, {"Migration_Export/Migration_Export (incomplete).mbox"}},
      {"json", combined, {"Migration_Export/Migration_Export (incomplete).json"}},
      {"html", combined, {"Migration_Export/Migration_Export (incomplete).html"}},
      {"txt", combined, {"Migration_Export/Migration_Export (incomplete).txt"}},
      {"pdf", combined, {"Migration_Export/Migration_Export (incomplete).pdf"}},
      // A message a part: the part open when the message was passed over
      // (it holds UID 2) lacks it.
      {"mbox",
       {{"splitPstMbox", true}, {"splitSizeBytes", 1100}},
       {"Migration_Export/INBOX.mbox", "Migration_Export/INBOX_2 (incomplete).mbox", "Migration_Export/INBOX_3.mbox",
        "Migration_Export/INBOX_4.mbox", "Migration_Export/INBOX_5.mbox", "Migration_Export/Sent.mbox"}},
      {"thunderbird", {}, {"Migration_Export", "Migration_Export.sbd/INBOX (incomplete)", "Migration_Export.sbd/Sent"}},
  };
  CliInstall install;
  install.use_built_converter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " " + c.filters.dump());
    AnsweringImapServer source(AnsweringOptions{
        .capabilities = "IMAP4rev1 LITERAL+", .folders = folders, .left_out = {3}});
    TempFolder data, out;
    json filters = c.filters;
    filters["sourceUser"] = "me";
    const json args = export_args("127.0.0.1", source.port(), "me", "pw", {"INBOX", "Sent"}, c.format, out.path(), filters);
    ChildResult r = run_child(install.command_line(data.path(), "run_export", args.dump()), 60s);
    EXPECT_EQ(r.out, "Export finished, but 1 of 8 messages was not copied: the server sent no body for UID 3 in INBOX\n")
        << r.err;
    std::vector<std::string> files;
    for (const std::string& f : files_below(out.path()))
      if (f.find("attachments") == std::string::npos) files.push_back(f);
    EXPECT_EQ(files, c.files);
  }
}

TEST(DetectThunderbirdPathCli, AnswersTheLocalFoldersPathAsAJsonText) {
  TempFolder home, data;
  fs::create_directories(home.path() / ".thunderbird" / "k3.default-release");
  std::ofstream(home.path() / ".thunderbird" / "profiles.ini") << "[Install1]\nDefault=k3.default-release\n";
  const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.path().c_str(), 1);
  CliInstall install;
  ChildResult r = run_child(install.command_line(data.path(), "detect_thunderbird_path", "{}"));
  ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, json((home.path() / ".thunderbird/k3.default-release/Mail/Local Folders").string()).dump() + "\n");
}

}  // namespace
}  // namespace corvane::testing
