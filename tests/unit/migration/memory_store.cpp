#include "memory_store.h"

#include <algorithm>

namespace corvane::migration::testing {

namespace {

class MemorySession : public MailSession {
 public:
  MemorySession(MemoryMailbox& box, std::string role) : box_(box), role_(std::move(role)) {}

  Result<std::vector<FolderEntry>> list_folders() override {
    note("LIST");
    if (!box_.listing.empty()) return box_.listing;
    std::vector<FolderEntry> entries;
    for (const auto& [name, _] : box_.folders) entries.push_back(FolderEntry{name, true});
    return entries;
  }
  Status examine(const std::string& folder) override {
    note("EXAMINE " + folder);
    std::lock_guard lock(box_.mutex);
    if (box_.unselectable.count(folder) || !box_.folders.count(folder)) {
      return make_error("No Response: Mailbox doesn't exist: " + folder);
    }
    selected_ = folder;
    return {};
  }
  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) override {
    note("UID SEARCH " + criteria.text());
    std::lock_guard lock(box_.mutex);
    std::vector<std::uint32_t> uids;
    for (const auto& m : box_.folders[selected_]) uids.push_back(m.uid);
    return uids;
  }
  Result<std::optional<ScreeningAnswer>> fetch_screening(std::uint32_t uid) override {
    note("UID FETCH " + std::to_string(uid) + " (RFC822.HEADER BODYSTRUCTURE)");
    std::lock_guard lock(box_.mutex);
    const StoredMessage* m = find(uid);
    if (!m) return std::optional<ScreeningAnswer>{};
    auto end = m->bytes.find("\r\n\r\n");
    return std::optional<ScreeningAnswer>(
        ScreeningAnswer{m->bytes.substr(0, end == std::string::npos ? m->bytes.size() : end + 4),
                        m->body_structure});
  }
  Result<std::optional<SourceMessage>> fetch_message(std::uint32_t uid,
                                                     std::span<const std::uint32_t>) override {
    note("UID FETCH " + std::to_string(uid) + " BODY.PEEK[]");
    std::lock_guard lock(box_.mutex);
    const StoredMessage* m = find(uid);
    if (m && !m->fetch_error.empty()) return make_error(m->fetch_error);
    if (!m || !m->body_available) return std::optional<SourceMessage>{};
    return std::optional<SourceMessage>(SourceMessage{m->bytes, m->flags, m->internal_date});
  }
  Status create_folder(const std::string& name) override {
    note("CREATE " + name);
    std::lock_guard lock(box_.mutex);
    if (box_.folders.count(name) || name.empty()) return make_error("No Response: Mailbox already exists");
    box_.folders[name];
    return {};
  }
  Result<std::optional<char>> hierarchy_delimiter() override {
    if (!box_.delimiter_error.empty()) return make_error(box_.delimiter_error);
    return box_.delimiter;
  }
  Status append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                const std::string& internal_date) override {
    note("APPEND " + folder);
    std::lock_guard lock(box_.mutex);
    std::size_t appended = 0;
    for (const auto& [_, msgs] : box_.folders) appended += msgs.size();
    ++box_.appends_seen;
    if (!box_.fail_append.empty() && appended >= box_.append_limit) return make_error(box_.fail_append);
    if (box_.refused_appends.count(box_.appends_seen)) return make_error(box_.fail_append);
    if (!box_.folders.count(folder)) return make_error("No Response: Mailbox doesn't exist: " + folder);
    box_.folders[folder].push_back(StoredMessage{box_.next_uid++, bytes, flags, internal_date});
    return {};
  }
  Status logout() override {
    note("LOGOUT");
    if (!box_.bye_on_logout.empty()) return make_error(box_.bye_on_logout);
    return {};
  }

 private:
  void note(const std::string& what) {
    std::lock_guard lock(box_.mutex);
    box_.log.push_back(role_ + ": " + what);
  }
  const StoredMessage* find(std::uint32_t uid) {
    auto& msgs = box_.folders[selected_];
    auto it = std::find_if(msgs.begin(), msgs.end(), [&](const StoredMessage& m) { return m.uid == uid; });
    return it == msgs.end() ? nullptr : &*it;
  }

  MemoryMailbox& box_;
  std::string role_;
  std::string selected_;
};

}  // namespace

std::size_t MemoryMailbox::append_count() const {
  std::lock_guard lock(mutex);
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const std::string& l) {
    return l.find(": APPEND ") != std::string::npos;
  }));
}

SessionOpener memory_opener(MemoryMailbox& box, std::string role) {
  return [&box, role]() -> Result<std::unique_ptr<MailSession>> {
    if (!box.fail_login.empty()) return make_error(box.fail_login);
    {
      std::lock_guard lock(box.mutex);
      box.log.push_back(role + ": LOGIN");
    }
    return std::unique_ptr<MailSession>(std::make_unique<MemorySession>(box, role));
  };
}

std::string simple_message(const std::string& message_id, const std::string& subject) {
  return "Message-ID: " + message_id + "\r\nSubject: " + subject + "\r\n\r\nBody of " + subject + "\r\n";
}

}  // namespace corvane::migration::testing
