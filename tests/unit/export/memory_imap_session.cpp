/*
 * Answers IMAP calls from messages held in memory, so an export can run without a server. Each
 * command overridden here first goes through fails, which records its text and may turn it into a
 * scripted NO. A successful examine sets the selected folder that uid_search and uid_fetch then
 * read, so it has to come before them. borrow wraps a session in a forwarding object, letting a
 * run own and drop the wrapper while the test keeps the real one.
 */
#include "memory_imap_session.h"

#include <sstream>

namespace corvane::testing {

// The command is recorded before the check, so one that fails on purpose still shows up in
// commands. With several matching prefixes the first in map order wins: "EXAMINE" is found before
// "EXAMINE INBOX".
Status MemoryImapSession::fails(const std::string& command) {
  commands.push_back(command);
  for (const auto& [prefix, text] : failing) {
    if (command.rfind(prefix, 0) == 0) return make_error("No Response: " + text);
  }
  return {};
}

Result<std::vector<imap::ListEntry>> MemoryImapSession::list(std::string_view reference, std::string_view pattern) {
  // Only the reference is quoted: an empty reference with pattern * is recorded as LIST "" *, and
  // a key in failing has to be spelled that way. Neither argument filters the answer.
  if (auto s = fails("LIST \"" + std::string(reference) + "\" " + std::string(pattern)); !s) return make_error(s.error());
  std::vector<imap::ListEntry> out;
  const auto entry = [this](const std::string& n) {
    auto a = attributes.find(n);
    return imap::ListEntry{a == attributes.end() ? std::vector<std::string>{} : a->second, delimiter, n};
  };
  // A set list_order replaces the folder names altogether, so it can list names that have no entry
  // in folders, and leaves out those it doesn't name.
  if (!list_order.empty()) {
    for (const auto& n : list_order) out.push_back(entry(n));
  } else {
    for (const auto& [n, _] : folders) out.push_back(entry(n));
  }
  return out;
}

Result<imap::MailboxInfo> MemoryImapSession::select(std::string_view mailbox) {
  if (auto s = fails("SELECT " + std::string(mailbox)); !s) return make_error(s.error());
  return make_error("the export must not SELECT");
}

Result<imap::MailboxInfo> MemoryImapSession::examine(std::string_view mailbox) {
  const std::string name(mailbox);
  if (auto s = fails("EXAMINE " + name); !s) return make_error(s.error());
  // Returning here leaves selected_ as it was, so a refused folder doesn't disturb the earlier
  // selection.
  if (unselectable.count(name) || !folders.count(name)) return make_error("No Response: Mailbox doesn't exist: " + name);
  selected_ = name;
  return imap::MailboxInfo{};
}

Result<std::vector<std::uint32_t>> MemoryImapSession::uid_search(const imap::SearchCriteria& criteria) {
  // The criteria only reach the recorded text; the answer is every UID of the folder, in stored
  // order.
  if (auto s = fails("UID SEARCH " + criteria.text()); !s) return s.failure();
  std::vector<std::uint32_t> out;
  for (const auto& m : folders[selected_]) out.push_back(m.uid);
  return out;
}

Result<std::vector<imap::FetchRecord>> MemoryImapSession::uid_fetch(std::string_view set, std::string_view items) {
  if (auto s = fails("UID FETCH " + std::string(set) + " " + std::string(items)); !s) return make_error(s.error());
  std::set<std::uint32_t> wanted;
  std::stringstream in{std::string(set)};
  // Expands the set into single UIDs: "1,3:5" becomes 1, 3, 4, 5. A part without a colon is a
  // range of one.
  for (std::string part; std::getline(in, part, ',');) {
    const std::size_t colon = part.find(':');
    const auto first = static_cast<std::uint32_t>(std::stoul(part.substr(0, colon)));
    const auto last = colon == std::string::npos ? first : static_cast<std::uint32_t>(std::stoul(part.substr(colon + 1)));
    for (std::uint32_t u = first; u <= last; ++u) wanted.insert(u);
  }
  const bool headers = std::string(items).find("HEADER") != std::string::npos;
  // Sizes need the exact item text, while headers are found anywhere in it; other requests get the
  // whole message.
  const bool sizes = std::string(items) == "(RFC822.SIZE)";
  std::vector<imap::FetchRecord> out;
  for (const auto& m : folders[selected_]) {
    if (!wanted.count(m.uid)) continue;
    if (before_record) before_record(m.uid);
    imap::FetchRecord r;
    r.uid = m.uid;
    if (sizes) {
      r.size = m.bytes.size();
    } else if (headers) {
      // The + 4 keeps the blank line: for "Subject: 1\r\n\r\nx" the find gives 10 and the header
      // is 14 bytes. The message must contain that separator.
      r.header = m.bytes.substr(0, m.bytes.find("\r\n\r\n") + 4);
      imap::BodyStructure bs;
      bs.type = m.attachment ? "multipart" : "text";
      bs.subtype = m.attachment ? "mixed" : "plain";
      r.body_structure = bs;
    } else if (!without_body.count(m.uid)) {
      r.message = m.bytes;
    }
    if (std::string(items).find("FLAGS") != std::string::npos) {
      r.flags = m.flags;
      r.internal_date = m.internal_date;
    }
    out.push_back(std::move(r));
  }
  return out;
}

Result<imap::LogoutOutcome> MemoryImapSession::logout() {
  if (auto s = fails("LOGOUT"); !s) return make_error(s.error());
  return bye_on_logout ? imap::LogoutOutcome::Bye : imap::LogoutOutcome::Ok;
}

namespace {

// Holds a reference and owns nothing, so the wrapped session has to outlive it.
class Borrowed : public imap::ImapSession {
 public:
  explicit Borrowed(imap::ImapSession& s) : s_(s) {}
  Result<std::vector<imap::ListEntry>> list(std::string_view r, std::string_view p) override { return s_.list(r, p); }
  Result<imap::MailboxStatus> status(std::string_view m, std::string_view i) override { return s_.status(m, i); }
  Result<imap::MailboxInfo> select(std::string_view m) override { return s_.select(m); }
  Result<imap::MailboxInfo> examine(std::string_view m) override { return s_.examine(m); }
  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& c) override { return s_.uid_search(c); }
  Result<std::vector<imap::FetchRecord>> fetch(std::string_view set, std::string_view i) override {
    return s_.fetch(set, i);
  }
  Result<std::vector<imap::FetchRecord>> uid_fetch(std::string_view set, std::string_view i) override {
    return s_.uid_fetch(set, i);
  }
  Status create(std::string_view m) override { return s_.create(m); }
  Status append(std::string_view m, std::string_view b, const std::vector<std::string>& f,
                const std::optional<std::string>& d) override {
    return s_.append(m, b, f, d);
  }
  Result<imap::LogoutOutcome> logout() override { return s_.logout(); }

 private:
  imap::ImapSession& s_;
};

}  // namespace

std::unique_ptr<imap::ImapSession> borrow(imap::ImapSession& session) { return std::make_unique<Borrowed>(session); }

}  // namespace corvane::testing
