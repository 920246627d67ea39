#pragma once
// An in-memory IMAP session for the export fetch: folders of messages by
// UID, every command recorded as the text the client would send, and
// failures and odd answers set per test.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/imap/session.h"

namespace corvane::testing {

struct MemoryMessage {
  std::uint32_t uid;
  std::string bytes;
  bool attachment = false;  // body structure multipart/mixed, else text/plain
  std::vector<std::string> flags = {};
  std::optional<std::string> internal_date = {};  // answered when FLAGS are asked for
};

class MemoryImapSession : public imap::ImapSession {
 public:
  std::map<std::string, std::vector<MemoryMessage>> folders;
  std::vector<std::string> list_order;        // LIST answer order (default: map order)
  std::map<std::string, std::vector<std::string>> attributes;  // LIST attributes by folder, e.g. "\\Noselect"
  std::string delimiter = "/";                // the hierarchy delimiter LIST gives
  std::set<std::string> unselectable;         // EXAMINE answers NO
  std::set<std::uint32_t> without_body;       // FETCH records without the message
  std::map<std::string, std::string> failing; // command prefix -> NO text
  bool bye_on_logout = false;
  // Called before each record is answered (e.g. to pause or stop the run).
  std::function<void(std::uint32_t uid)> before_record;

  std::vector<std::string> commands;  // "EXAMINE INBOX", "UID FETCH 1,2 (UID BODY.PEEK[])", ...

  Result<std::vector<imap::ListEntry>> list(std::string_view reference, std::string_view pattern) override;
  Result<imap::MailboxStatus> status(std::string_view, std::string_view) override { return make_error("unused"); }
  Result<imap::MailboxInfo> select(std::string_view mailbox) override;
  Result<imap::MailboxInfo> examine(std::string_view mailbox) override;
  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) override;
  Result<std::vector<imap::FetchRecord>> fetch(std::string_view, std::string_view) override {
    return make_error("unused");
  }
  Result<std::vector<imap::FetchRecord>> uid_fetch(std::string_view set, std::string_view items) override;
  Status create(std::string_view) override { return make_error("unused"); }
  Status append(std::string_view, std::string_view, const std::vector<std::string>&,
                const std::optional<std::string>&) override {
    return make_error("unused");
  }
  Result<imap::LogoutOutcome> logout() override;

 private:
  Status fails(const std::string& command);
  std::string selected_;
};

// A session for a run that forwards to one the test keeps (and reads after
// the run has released its session).
std::unique_ptr<imap::ImapSession> borrow(imap::ImapSession& session);

}  // namespace corvane::testing
