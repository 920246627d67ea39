// The migration's source and target over a session that cannot pipeline:
// the same loop, fetch-ahead and pipelined APPENDs run through the session's
// one-at-a-time forms and copy every message as over the client.
#include <gtest/gtest.h>

#include <map>

#include "imap_service/migration/imap_target_store.h"
#include "imap_service/migration/migration_loop.h"
#include "imap_service/runs/imap_message_source.h"
#include "imap_service/runs/run_control.h"

namespace corvane::migration {
namespace {

struct Message {
  std::string bytes;
  std::vector<std::string> flags;
  std::string date;
};

struct Mailbox {
  // By folder name, then by UID. The inner map is sorted, so searches and the test's comparison
  // walk messages in ascending UID order.
  std::map<std::string, std::map<std::uint32_t, Message>> folders;
  // Commands in the order they were sent. It belongs to the mailbox rather than the session, so
  // the test can still read it once the run has ended its sessions.
  std::vector<std::string> log;
};

// UIDs of a set such as "2:4,7".
std::vector<std::uint32_t> uids_of(std::string_view set) {
  std::vector<std::uint32_t> uids;
  // For "2:4,7" the first part is "2:4" and gives 2, 3, 4; the next starts after the comma and
  // gives 7. The min turns "no further comma" into the end of the text, and the step past it ends
  // the loop. Only numbers are understood: std::stoul throws on "*".
  for (std::size_t at = 0; at < set.size();) {
    const std::size_t end = std::min(set.find(',', at), set.size());
    const std::string part(set.substr(at, end - at));
    const std::size_t colon = part.find(':');
    const auto first = static_cast<std::uint32_t>(std::stoul(part.substr(0, colon)));
    const auto last =
        colon == std::string::npos ? first : static_cast<std::uint32_t>(std::stoul(part.substr(colon + 1)));
    for (std::uint32_t u = first; u <= last; ++u) uids.push_back(u);
    at = end + 1;
  }
  return uids;
}

// An IMAP session over a mailbox, one command at a time, with none of the
// pipelining operations of its own.
class PlainSession : public imap::ImapSession {
 public:
  // Keeps a reference, so the mailbox must outlive the session.
  explicit PlainSession(Mailbox& box) : box_(box) {}

  Result<std::vector<imap::ListEntry>> list(std::string_view, std::string_view pattern) override {
    box_.log.push_back("LIST " + std::string(pattern));
    // One entry whatever the pattern: "/" as the delimiter and an empty name, the form a server
    // uses to answer LIST "" "".
    return std::vector<imap::ListEntry>{{{}, std::string("/"), ""}};
  }
  Result<imap::MailboxStatus> status(std::string_view, std::string_view) override { return make_error("unused"); }
  Result<imap::MailboxInfo> select(std::string_view mailbox) override { return open("SELECT", mailbox); }
  Result<imap::MailboxInfo> examine(std::string_view mailbox) override { return open("EXAMINE", mailbox); }
  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) override {
    // The criteria are only logged, not applied: every UID of the folder comes back. A folder must
    // have been opened first, or at() throws.
    box_.log.push_back("UID SEARCH " + criteria.text());
    std::vector<std::uint32_t> uids;
    for (const auto& [uid, m] : box_.folders.at(selected_)) uids.push_back(uid);
    return uids;
  }
  Result<std::vector<imap::FetchRecord>> fetch(std::string_view, std::string_view) override {
    return make_error("unused");
  }
  Result<std::vector<imap::FetchRecord>> uid_fetch(std::string_view set, std::string_view items) override {
    box_.log.push_back("UID FETCH " + std::string(set) + " " + std::string(items));
    std::vector<imap::FetchRecord> records;
    for (std::uint32_t uid : uids_of(set)) {
      // An unknown UID throws here, where a real server would leave it out of the answer, so a
      // wrong set cannot pass as a shorter result.
      const Message& m = box_.folders.at(selected_).at(uid);
      imap::FetchRecord r;
      r.uid = uid;
      // Compared as exact text. Any other item list gets the body, flags and date but no size, so
      // whether the right items were asked for shows only in the log.
      if (items == "(RFC822.SIZE)") {
        r.size = m.bytes.size();
      } else {
        r.message = m.bytes;
        r.flags = m.flags;
        r.internal_date = m.date;
      }
      records.push_back(std::move(r));
    }
    return records;
  }
  Status create(std::string_view mailbox) override {
    box_.log.push_back("CREATE " + std::string(mailbox));
    // An existing folder keeps its messages and the command still succeeds, which the run relies
    // on when it creates "Backup" twice.
    box_.folders[std::string(mailbox)];
    return {};
  }
  Status append(std::string_view mailbox, std::string_view message, const std::vector<std::string>& flags,
                const std::optional<std::string>& date) override {
    box_.log.push_back("APPEND " + std::string(mailbox));
    // Goes by the name given, not by the selected folder; at() throws if the folder was not
    // created before.
    auto& folder = box_.folders.at(std::string(mailbox));
    // The size is read before the new entry exists, so UIDs run 1, 2, 3 and so on. This holds as
    // long as nothing is removed from the folder; after a removal the size could name a UID still
    // in use.
    folder[static_cast<std::uint32_t>(folder.size() + 1)] = Message{std::string(message), flags, date.value_or("")};
    return {};
  }
  Result<imap::LogoutOutcome> logout() override {
    box_.log.push_back("LOGOUT");
    return imap::LogoutOutcome::Ok;
  }

 private:
  Result<imap::MailboxInfo> open(const char* command, std::string_view mailbox) {
    // The inner parentheses build a std::string first; command and " " alone are two character
    // pointers and cannot be added. Failed attempts are logged as well.
    box_.log.push_back(command + (" " + std::string(mailbox)));
    if (!box_.folders.count(std::string(mailbox))) return make_error("No Response: no such mailbox");
    // Set only on success, so a failed open leaves the earlier selection in force. uid_search and
    // uid_fetch read from this folder.
    selected_ = std::string(mailbox);
    return imap::MailboxInfo{};
  }

  Mailbox& box_;
  std::string selected_;
};

runs::SourceOpener source_opener(Mailbox& box) {
  return [&box]() -> Result<std::unique_ptr<runs::MessageSource>> {
    // A new session for each call: it starts with nothing selected but goes on writing to the same
    // mailbox and log.
    return runs::make_imap_message_source(std::make_unique<PlainSession>(box));
  };
}

TargetOpener target_opener(Mailbox& box) {
  return [&box]() -> Result<std::unique_ptr<TargetStore>> {
    return make_imap_target_store(std::make_unique<PlainSession>(box));
  };
}

TEST(PlainSession, TheLoopCopiesEveryMessageThroughTheOneAtATimeForms) {
  Mailbox source, target;
  for (std::uint32_t uid = 1; uid <= 5; ++uid) {
    // The seconds carry the UID, 10:00:01 to 10:00:05, and the subject does too, so a copy paired
    // with the wrong date or body would fail the comparison.
    source.folders["INBOX"][uid] =
        Message{"Subject: m" + std::to_string(uid) + "\r\n\r\nbody\r\n", {"\\Seen", "\\Recent"},
                "01-Feb-2024 10:00:0" + std::to_string(uid) + " +0100"};
  }
  MigrationRequest request;
  request.folders = {"INBOX"};
  request.target_label = "Backup";
  // Without the tree the messages go straight into the label's folder, which is why "Backup" holds
  // them and its CREATE appears twice in the log.
  request.filters.maintain_folder_tree = false;
  MigrationManager run_control;
  std::vector<std::uint32_t> reported;
  ASSERT_TRUE(run_migration_loop(MigrationStores{source_opener(source), target_opener(target), {}}, request,
                                 run_control,
                                 [&](std::uint32_t current, std::uint32_t total, const std::string& folder) {
                                   EXPECT_EQ(total, 5u);
                                   // Progress names the source folder, not the "Backup" folder the
                                   // copy lands in.
                                   EXPECT_EQ(folder, "INBOX");
                                   reported.push_back(current);
                                 })
                  .ok());
  // One report for each message, counting up by one without gaps or repeats.
  EXPECT_EQ(reported, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));

  const auto& copied = target.folders.at("Backup");
  // Stops the test on a wrong number, as the at() below would throw for a missing copy.
  ASSERT_EQ(copied.size(), 5u);
  std::uint32_t n = 0;
  for (const auto& [uid, m] : source.folders.at("INBOX")) {
    // Copies are numbered from 1 in the order they arrived, so stepping n along with the sorted
    // source UIDs also checks that the order was kept.
    const Message& copy = copied.at(++n);
    EXPECT_EQ(copy.bytes, m.bytes);
    // \Recent is set by the server alone and cannot be given in an APPEND, so it must be gone from
    // the copy.
    EXPECT_EQ(copy.flags, std::vector<std::string>{"\\Seen"});
    EXPECT_EQ(copy.date, m.date);
  }
  // The sizes as a range with the first message on its own, the rest
  // fetched ahead in one batch once their sizes are in.
  EXPECT_EQ(source.log, (std::vector<std::string>{
                            "EXAMINE INBOX", "UID SEARCH ALL", "EXAMINE INBOX", "UID FETCH 1:5 (RFC822.SIZE)",
                            "UID FETCH 1 (FLAGS INTERNALDATE BODY.PEEK[])",
                            "UID FETCH 2:5 (FLAGS INTERNALDATE BODY.PEEK[])", "LOGOUT"}));
  // The target's layout is asked for first (LIST "" "" where NAMESPACE is
  // not offered).
  EXPECT_EQ(target.log, (std::vector<std::string>{"LIST \"\"", "CREATE Backup", "CREATE Backup", "SELECT Backup",
                                                  "APPEND Backup", "APPEND Backup", "APPEND Backup",
                                                  "APPEND Backup", "APPEND Backup", "LOGOUT"}));
}

}  // namespace
}  // namespace corvane::migration
