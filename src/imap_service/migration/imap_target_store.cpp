#include "imap_service/migration/imap_target_store.h"

#include <deque>

#include "platform/log/log.h"

namespace corvane::migration {

namespace {

class ImapTargetStore : public TargetStore {
 public:
  explicit ImapTargetStore(std::unique_ptr<imap::ImapSession> session) : session_(std::move(session)) {}

  Result<session::FolderLayout> folder_layout() override { return session::read_folder_layout(*session_); }

  Status create_folder(const std::string& name) override {
    if (auto s = send_group(); !s) return s;
    return session_->create(name);
  }

  Status append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                const std::string& internal_date) override {
    if (auto s = send_group(); !s) return s;
    std::optional<std::string> date;
    if (!internal_date.empty()) date = internal_date;
    return session_->append(folder, bytes, flags, date);
  }

  // APPENDs are pipelined: several are in flight while the loop goes on.
  // Where the server offers MULTIAPPEND, messages of one folder go out in
  // groups, each group one APPEND command.
  Status start_append(const std::string& folder, SourceMessage message) override {
    if (stopped_) return make_error("Not sent: an earlier APPEND was refused");
    if (auto s = select_for_appends(folder); !s) return s;
    auto grouped = session_->supports("MULTIAPPEND");
    if (!grouped) return grouped.failure();
    if (!*grouped || message.bytes.size() > kGroupBytes) {
      if (auto s = send_group(); !s) return s;
      auto tag = session_->send_append(folder, message.bytes, message.flags, date_of(message));
      if (!tag) return tag.failure();
      in_flight_.push_back(InFlight{std::move(*tag), nullptr, 0});
      return {};
    }
    if (group_ && (group_->folder != folder || group_->messages.size() >= kGroupCount ||
                   group_->bytes + message.bytes.size() > kGroupBytes)) {
      if (auto s = send_group(); !s) return s;
    }
    if (!group_) {
      auto tag = session_->begin_append_group(folder);
      if (!tag) return tag.failure();
      group_ = std::make_shared<Group>();
      group_->tag = std::move(*tag);
      group_->folder = folder;
    }
    // A group the server ended early (it refused it before all of it was
    // sent) still holds this message: it goes out again on its own.
    auto added = session_->add_to_append_group(message.bytes, message.flags, date_of(message));
    if (!added) return added.failure();
    group_->bytes += message.bytes.size();
    group_->messages.push_back(std::move(message));
    in_flight_.push_back(InFlight{group_->tag, group_, group_->messages.size() - 1});
    if (!*added) group_.reset();
    return {};
  }

  Status finish_append() override {
    if (in_flight_.empty()) return make_error("No APPEND in flight");
    InFlight next = std::move(in_flight_.front());
    in_flight_.pop_front();
    if (!next.group) return session_->await_completion(next.tag);
    Group& group = *next.group;
    if (next.group == group_) {
      if (auto s = send_group(); !s) return s;
    }
    if (!group.outcome) group.outcome = session_->await_completion(group.tag);
    SourceMessage message = std::move(group.messages[next.index]);
    group.messages[next.index] = {};
    if (*group.outcome) return {};
    // The server stores all of a group or none of it: a refused group's
    // messages go again one at a time, so each gets its own answer.
    if (stopped_) return make_error("Not sent: an earlier APPEND was refused");
    if (auto s = send_group(); !s) return s;
    return session_->append(group.folder, message.bytes, message.flags, date_of(message));
  }

  void stop_sending() override { stopped_ = true; }

  std::size_t append_window() const override {
    const bool grouped = session_->has_capability("MULTIAPPEND");
    return grouped ? kGroupCount * kGroupsInFlight : kSinglesInFlight;
  }

  std::optional<long long> count_at_select(const std::string& folder) const override {
    if (selected_ != folder) return std::nullopt;
    return selected_count_;
  }

  // STATUS (MESSAGES); a refusal leaves the count unknown.
  Result<std::optional<long long>> message_count(const std::string& folder) override {
    if (auto s = send_group(); !s) return s.failure();
    auto status = session_->status(folder, "(MESSAGES)");
    if (!status) {
      if (!session_->connected()) return status.failure();
      return std::optional<long long>{};
    }
    auto messages = status->items.find("MESSAGES");
    if (messages == status->items.end()) return std::optional<long long>{};
    return std::optional<long long>(static_cast<long long>(messages->second));
  }

  // UID SEARCH HEADER Message-ID in the folder, selected for the APPENDs.
  Result<bool> holds_message_id(const std::string& folder, const std::string& message_id) override {
    if (auto s = select_for_appends(folder); !s) return s.failure();
    imap::SearchCriteria criteria("HEADER Message-ID");
    criteria.add_value(message_id);
    auto found = session_->uid_search(criteria);
    if (!found) return found.failure();
    return !found->empty();
  }

  Status logout() override {
    (void)send_group();
    auto outcome = session_->logout();
    if (!outcome) return outcome.failure();
    return {};
  }

 private:
  // A group of APPENDs sent as one command; its messages are held until the
  // server has answered.
  struct Group {
    std::string tag;
    std::string folder;
    std::vector<SourceMessage> messages;
    std::size_t bytes = 0;
    std::optional<Status> outcome;
  };
  struct InFlight {
    std::string tag;
    std::shared_ptr<Group> group;  // null for a single APPEND
    std::size_t index = 0;         // the message's place in its group
  };

  static std::optional<std::string> date_of(const SourceMessage& m) {
    if (m.internal_date.empty()) return std::nullopt;
    return m.internal_date;
  }

  // Ends the group being written, if any.
  Status send_group() {
    if (!group_) return {};
    group_.reset();
    return session_->end_append_group();
  }

  // Selects the folder APPENDs go to: a server keeps a selected mailbox
  // open, where it would open and close it for each APPEND otherwise. A
  // folder the server will not select (one that only takes insertions)
  // still takes the APPENDs, whose answers then decide; a lost connection
  // ends the run with its own text.
  Status select_for_appends(const std::string& folder) {
    if (selected_ == folder) return {};
    if (auto s = send_group(); !s) return s;
    selected_ = folder;
    selected_count_.reset();
    auto info = session_->select(folder);
    if (info) {
      selected_count_ = info->exists;
      return {};
    }
    if (!session_->connected()) return info.failure();
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("Folder {} could not be selected ({}); messages are appended to it unselected.",
                           folder, info.error()));
    return {};
  }

  static constexpr std::size_t kSinglesInFlight = 16;
  static constexpr std::size_t kGroupCount = 32;
  static constexpr std::size_t kGroupBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kGroupsInFlight = 2;

  std::unique_ptr<imap::ImapSession> session_;
  std::deque<InFlight> in_flight_;  // APPENDs started and not yet finished, in order
  std::shared_ptr<Group> group_;    // the group being written
  bool stopped_ = false;
  std::optional<std::string> selected_;  // the folder selected for APPENDs
  std::optional<long long> selected_count_;  // its messages when selected
};

}  // namespace

std::unique_ptr<TargetStore> make_imap_target_store(std::unique_ptr<imap::ImapSession> session) {
  return std::make_unique<ImapTargetStore>(std::move(session));
}

}  // namespace corvane::migration
