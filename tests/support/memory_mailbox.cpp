/*
 * Serves a MemoryMailbox as a message source. The opener from memory_source signs in and makes a
 * new session each time; sessions share the folders, counters and log through the mailbox, while
 * the selected folder, its UIDVALIDITY and the dropped state belong to one session. Most
 * operations pass reach() first, which counts the call and may drop the connection, and are then
 * logged.
 */
#include "support/memory_mailbox.h"

#include <algorithm>

#include "platform/imap/quoting.h"

namespace corvane::testing {

namespace {

class MemorySource : public runs::MessageSource {
 public:
  // Keeps a reference, so the mailbox must outlive its sessions.
  MemorySource(MemoryMailbox& box, std::string role) : box_(box), role_(std::move(role)) {}

  Result<std::vector<runs::FolderEntry>> list_folders() override {
    // Comes before the log entry, so a call that meets a lost connection is counted at most and
    // not logged.
    if (auto s = reach("LIST"); !s) return s.failure();
    box_.note(role_, "LIST");
    if (!box_.listing.empty()) return box_.listing;
    std::vector<runs::FolderEntry> entries;
    for (const auto& [name, _] : box_.folders) entries.push_back(runs::FolderEntry{name, {}});
    return entries;
  }
  Result<session::FolderLayout> folder_layout() override {
    if (!box_.layout_error.empty()) return make_error(box_.layout_error);
    return session::FolderLayout{box_.personal_prefix, box_.delimiter};
  }
  Status examine(const std::string& folder) override {
    if (auto s = reach("EXAMINE"); !s) return s;
    // note() takes the mailbox's mutex itself, and the mutex is not recursive, so it has to run
    // before the lock below.
    box_.note(role_, "EXAMINE " + folder);
    std::lock_guard lock(box_.mutex);
    // Cleared before the folder is checked, so a failed EXAMINE leaves no UIDVALIDITY from the
    // folder before.
    validity_.reset();
    if (box_.unselectable.count(folder) || !box_.folders.count(folder)) {
      return make_error("No Response: Mailbox doesn't exist: " + folder);
    }
    selected_ = folder;
    const std::size_t examined = ++box_.examined[folder];
    auto renewed = box_.renewed_after_examines.find(folder);
    // With a limit of 1 the first EXAMINE gives 1 > 1 and changes nothing, and the second renews.
    // This runs before the value is read below, so the answer already carries the new UIDVALIDITY.
    if (renewed != box_.renewed_after_examines.end() && examined > renewed->second) renew(folder);
    auto v = box_.uid_validity.find(folder);
    validity_ = v == box_.uid_validity.end() ? 1u : v->second;
    return {};
  }
  std::optional<std::uint32_t> uid_validity() const override { return validity_; }
  // The criteria are logged but not applied: the answer is each UID of the selected folder in
  // stored order.
  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) override {
    if (auto s = reach("UID SEARCH"); !s) return s.failure();
    box_.note(role_, "UID SEARCH " + criteria.text());
    std::lock_guard lock(box_.mutex);
    std::vector<std::uint32_t> uids;
    for (const auto& m : box_.folders[selected_]) uids.push_back(m.uid);
    return uids;
  }
  Result<std::vector<runs::ScreenedMessage>> fetch_screening(std::span<const std::uint32_t> uids,
                                                             const std::string& items) override {
    if (auto s = reach("SCREEN"); !s) return s.failure();
    box_.note(role_, "UID FETCH " + imap::uid_set(uids) + " " + items);
    std::lock_guard lock(box_.mutex);
    std::vector<runs::ScreenedMessage> answers;
    for (auto uid : uids) {
      const StoredMessage* m = find(uid);
      // An unknown UID is skipped, so there may be fewer answers than UIDs asked for.
      if (!m) continue;
      auto end = m->bytes.find("\r\n\r\n");
      // The header goes up to and including its blank line, hence the 4; a message without one is
      // returned whole.
      answers.push_back(runs::ScreenedMessage{
          uid, runs::ScreeningAnswer{m->bytes.substr(0, end == std::string::npos ? m->bytes.size() : end + 4),
                               m->body_structure}});
    }
    return answers;
  }
  // One message at a time, each fetched as the one before was taken.
  Status fetch_messages(std::span<const std::uint32_t> uids, const runs::MessageFetch&,
                        const runs::MessageTaker& take) override {
    for (auto uid : uids) {
      if (auto s = reach("FETCH"); !s) return s;
      box_.note(role_, "UID FETCH " + std::to_string(uid) + " BODY.PEEK[]");
      // Stays empty when the UID is unknown or the body is not available, and the taker is told
      // so. A fetch_error instead ends the whole fetch, after the earlier messages were taken.
      std::optional<runs::SourceMessage> message;
      {
        std::lock_guard lock(box_.mutex);
        const StoredMessage* m = find(uid);
        if (m && !m->fetch_error.empty()) return make_error(m->fetch_error);
        if (m && m->body_available) message = runs::SourceMessage{m->bytes, m->flags, m->internal_date};
      }
      // Called with the mutex released, so the taker can use the same mailbox without a deadlock.
      if (auto s = take(uid, std::move(message)); !s) return s;
    }
    return {};
  }
  Status logout() override {
    if (dead_) return lost_connection();
    return box_.logout(role_);
  }

 private:
  // Counts a call of the operation; fails when it is one the mailbox drops
  // at, or the session dropped before.
  Status reach(const std::string& operation) {
    std::lock_guard lock(box_.mutex);
    if (dead_) return lost_connection();
    // Counted per role over all sessions. With source_drops["FETCH"] = {3} the third message loses
    // its session; a new session goes on at 4 and gets through. Calls on a dead session return
    // above and do not count.
    const std::size_t n = ++box_.calls[role_ + " " + operation];
    auto drops = box_.source_drops.find(operation);
    if (drops != box_.source_drops.end() && drops->second.count(n)) dead_ = true;
    if (dead_) return lost_connection();
    return {};
  }

  // Called with the mailbox locked.
  void renew(const std::string& folder) {
    // A folder without a set value starts at 1, so its first renewal gives 2.
    auto [v, _] = box_.uid_validity.emplace(folder, 1u);
    ++v->second;
    for (StoredMessage& m : box_.folders[folder]) m.uid = box_.next_uid++;
  }

  // The caller holds the mutex; the pointer is good while the folder's messages stay unchanged.
  const StoredMessage* find(std::uint32_t uid) {
    auto& msgs = box_.folders[selected_];
    auto it = std::find_if(msgs.begin(), msgs.end(), [&](const StoredMessage& m) { return m.uid == uid; });
    return it == msgs.end() ? nullptr : &*it;
  }

  MemoryMailbox& box_;
  std::string role_;
  std::string selected_;
  std::optional<std::uint32_t> validity_;
  bool dead_ = false;
};

}  // namespace

std::size_t MemoryMailbox::append_count() const {
  std::lock_guard lock(mutex);
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const std::string& l) {
    // Matches the separator that note() writes, so it counts entries whose operation is APPEND,
    // whatever the role.
    return l.find(": APPEND ") != std::string::npos;
  }));
}

// Takes the mutex, so the caller must not hold it.
void MemoryMailbox::note(const std::string& role, const std::string& what) {
  std::lock_guard lock(mutex);
  log.push_back(role + ": " + what);
}

Status MemoryMailbox::logout(const std::string& role) {
  note(role, "LOGOUT");
  if (!bye_on_logout.empty()) return make_error(bye_on_logout);
  return {};
}

Error lost_connection() { return make_error("Connection Lost", ErrorKind::Account).with_loss(ConnectionLoss::EndOfStream); }

Status memory_login(MemoryMailbox& box, const std::string& role) {
  if (!box.fail_login.empty()) return make_error(box.fail_login);
  {
    std::lock_guard lock(box.mutex);
    // logins counts successful sign-ins, so the first one passes and later ones fail as transient,
    // without being counted or logged.
    if (box.unreachable_after_first && box.logins > 0) {
      return make_error("Failed to connect to the server", ErrorKind::Transient);
    }
    ++box.logins;
  }
  box.note(role, "LOGIN");
  return {};
}

runs::SourceOpener memory_source(MemoryMailbox& box, std::string role) {
  // Holds the mailbox by reference and the role by value; each call is a new sign-in with a fresh,
  // undropped session.
  return [&box, role]() -> Result<std::unique_ptr<runs::MessageSource>> {
    if (auto s = memory_login(box, role); !s) return s.failure();
    return std::unique_ptr<runs::MessageSource>(std::make_unique<MemorySource>(box, role));
  };
}

std::string simple_message(const std::string& message_id, const std::string& subject) {
  // The empty line after Subject ends the header, which is where the screening fetch cuts the
  // message.
  return "Message-ID: " + message_id + "\r\nSubject: " + subject + "\r\n\r\nBody of " + subject + "\r\n";
}

}  // namespace corvane::testing
