// run_migration through corvane-cli from a scripted source that renews its
// folders at every read-only EXAMINE (a new UIDVALIDITY, every UID another),
// as Courier and GNU Mailutils treat a folder never opened read-write, into
// the real Dovecot. The run finishes in one go with each message once; a
// delta run after it copies nothing; a source that drops in the middle of a
// folder comes back renewed, and the messages already stored are looked up
// and not stored again; a run cut for good leaves a record of a UIDVALIDITY
// gone by the next EXAMINE, and the delta run over the renewed folder adds
// no duplicate.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "answering_imap_server.h"
#include "dovecot_mailbox.h"
#include "link_relay.h"
#include "migration_cli.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string renewed_message(const std::string& folder, std::size_t i, std::size_t body_bytes) {
  return "From: Tester <tester@example.com>\r\nSubject: " + folder + " " + std::to_string(i) + "\r\nMessage-ID: <renew-" +
         folder + std::to_string(i) + "@test>\r\n\r\n" + std::string(body_bytes, static_cast<char>('a' + i % 26)) +
         "\r\n";
}

const std::vector<std::string> kFlags[] = {{"\\Seen"}, {}, {"\\Flagged", "\\Seen"}, {"\\Answered"}};

std::vector<ServedMessage> served(const std::string& folder, std::size_t count, std::size_t body_bytes = 2000) {
  std::vector<ServedMessage> messages;
  for (std::size_t i = 0; i < count; ++i) {
    messages.push_back({renewed_message(folder, i, body_bytes), kFlags[i % 4],
                        "0" + std::to_string(1 + i % 9) + "-Mar-2024 10:00:00 +0000"});
  }
  return messages;
}

AnsweringOptions renewing(std::map<std::string, std::vector<ServedMessage>> folders) {
  AnsweringOptions options;
  options.capabilities = "IMAP4rev1 LITERAL+";
  options.folders = std::move(folders);
  options.renews_at_examine = true;
  return options;
}

struct RenewedSourceCli : ::testing::Test {
  DovecotServer& dovecot = DovecotServer::instance();
  TempFolder data;

  ChildProcess start(std::uint16_t source_port, const DovecotUser& target, const std::vector<std::string>& folders,
                     const json& filters, unsigned first_pause_ms = 20) {
    const fs::path file = data.path() / "settings.json";
    std::ofstream(file) << json{{"reconnect_first_pause_ms", first_pause_ms}}.dump();
    const LoopbackAccount source{"me", "secret", source_port};
    std::vector<std::string> argv = {std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli",
                                     "--data-dir",
                                     data.path().string(),
                                     "--settings",
                                     file.string(),
                                     "call",
                                     "run_migration",
                                     migration_args(source, {target.name, target.password, dovecot.plain_port()},
                                                    folders, "Backup", filters)
                                         .dump()};
    return ChildProcess(argv, true);
  }
  ChildResult migrate(std::uint16_t source_port, const DovecotUser& target, const std::vector<std::string>& folders,
                      const json& filters) {
    return start(source_port, target, folders, filters).wait(std::chrono::seconds(120));
  }
  static json delta(const DovecotUser& target) {
    return {{"deltaMigration", true}, {"sourceUser", "me"}, {"targetUser", target.name}, {"maintainFolderTree", true}};
  }
};

// The target folder holds each message of the source folder once, in
// order, with its flags and internal date.
void expect_stored_once(const std::vector<StoredCopy>& stored, const std::vector<ServedMessage>& source) {
  ASSERT_EQ(stored.size(), source.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].bytes, source[i].bytes) << i;
    std::vector<std::string> flags = source[i].flags;
    std::sort(flags.begin(), flags.end());
    std::vector<std::string> kept = stored[i].flags;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, flags) << i;
    EXPECT_EQ(stored[i].internal_date, source[i].internal_date) << i;
  }
}

TEST_F(RenewedSourceCli, AMigrationFinishesInOneRunAndItsDeltaRunCopiesNothing) {
  auto target = dovecot.add_user("renewtgt");
  AnsweringImapServer source(renewing({{"INBOX", served("INBOX", 25)}, {"Sent", served("Sent", 12)}}));
  ChildResult r = migrate(source.port(), target, {"INBOX", "Sent"}, delta(target));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "null\n");
  const auto events = progress_events(r.err_lines());
  ASSERT_EQ(events.size(), 37u) << r.err;
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].current, i + 1);
  EXPECT_EQ(source.connections(), 1u);
  expect_stored_once(read_folder(target, "Backup/INBOX"), source.folder("INBOX"));
  expect_stored_once(read_folder(target, "Backup/Sent"), source.folder("Sent"));
  // The first pass's UIDs named nothing at the copy: each folder was
  // searched again there, and no message was looked up in the target.
  const auto commands = source.commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& c) { return c.find(" UID SEARCH ") != std::string::npos; }),
            4);

  ChildResult again = migrate(source.port(), target, {"INBOX", "Sent"}, delta(target));
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_TRUE(progress_events(again.err_lines()).empty()) << again.err;
  expect_stored_once(read_folder(target, "Backup/INBOX"), source.folder("INBOX"));
  expect_stored_once(read_folder(target, "Backup/Sent"), source.folder("Sent"));
}

TEST_F(RenewedSourceCli, ASourceThatComesBackRenewedMidFolderStoresEachMessageOnce) {
  auto target = dovecot.add_user("renewdroptgt");
  AnsweringOptions options = renewing({{"INBOX", served("INBOX", 30)}, {"Sent", served("Sent", 5)}});
  options.drop = {DropPlace::MidFetch, "", 12, DropManner::Close};
  AnsweringImapServer source(options);
  ChildResult r = migrate(source.port(), target, {"INBOX", "Sent"}, json{{"maintainFolderTree", true}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(source.dropped());
  EXPECT_EQ(source.connections(), 2u);
  expect_stored_once(read_folder(target, "Backup/INBOX"), source.folder("INBOX"));
  expect_stored_once(read_folder(target, "Backup/Sent"), source.folder("Sent"));
  const auto events = progress_events(r.err_lines());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().current, 35u);
  for (const auto& e : events) EXPECT_LE(e.current, e.total);
  EXPECT_NE(r.err.find("is in the target already; it was not copied again"), std::string::npos) << r.err;
}

// The source drops in the middle of INBOX and its address answers no more:
// after its tries the run gives up, recording the last UID it confirmed
// with the UIDVALIDITY of the copy. The delta run finds the folder renewed
// since, takes it whole and looks each message up: none is stored twice.
TEST_F(RenewedSourceCli, ADeltaRunOverAFolderRenewedAfterACutRunAddsNoDuplicate) {
  auto target = dovecot.add_user("renewcuttgt");
  AnsweringOptions options = renewing({{"INBOX", served("INBOX", 60)}});
  options.drop = {DropPlace::MidFetch, "", 20, DropManner::Close};
  AnsweringImapServer source(options);
  LinkOptions through;
  through.upstream_port = source.port();
  auto link = std::make_unique<LinkRelay>(through);
  // Half a second before the first try again: time for the address to go.
  ChildProcess cli = start(link->port(), target, {"INBOX"}, delta(target), 500);
  for (int i = 0; i < 3000 && !source.dropped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(source.dropped());
  link.reset();
  ChildResult cut = cli.wait(std::chrono::seconds(90));
  EXPECT_EQ(cut.exit_code, 1) << cut.out << cut.err;
  const std::size_t stored = read_folder(target, "Backup/INBOX").size();
  ASSERT_GT(stored, 0u);
  ASSERT_LT(stored, 60u);

  ChildResult again = migrate(source.port(), target, {"INBOX"}, delta(target));
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  expect_stored_once(read_folder(target, "Backup/INBOX"), source.folder("INBOX"));
  EXPECT_NE(again.err.find("is in the target already; it was not copied again"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace corvane::testing
