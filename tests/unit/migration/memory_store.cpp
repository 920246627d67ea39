/*
 * Gives the migration a target whose folders live in a MemoryMailbox. The opener from
 * memory_target signs in and builds a new MemoryTarget at each call, so a lost connection, unread
 * answers and first-APPEND counts belong to one session, while folders and the counters of APPENDs
 * and counts are shared and outlast it. The mailbox's settings choose which operation is refused
 * or cut off.
 */
#include "memory_store.h"

#include <algorithm>
#include <deque>

namespace corvane::migration::testing {

namespace {

class MemoryTarget : public TargetStore {
 public:
  MemoryTarget(MemoryMailbox& box, std::string role) : box_(box), role_(std::move(role)) {}

  Status create_folder(const std::string& name) override {
    if (dead_) return corvane::testing::lost_connection();
    // Logged before the checks, so a refused CREATE shows in the log too.
    box_.note(role_, "CREATE " + name);
    std::lock_guard lock(box_.mutex);
    if (box_.folders.count(name) || name.empty()) return make_error("No Response: Mailbox already exists");
    box_.folders[name];
    return {};
  }
  Result<session::FolderLayout> folder_layout() override {
    if (!box_.layout_error.empty()) return make_error(box_.layout_error);
    return session::FolderLayout{box_.personal_prefix, box_.delimiter};
  }
  Status append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                const std::string& internal_date) override {
    if (dead_) return corvane::testing::lost_connection();
    box_.note(role_, "APPEND " + folder);
    std::lock_guard lock(box_.mutex);
    std::size_t appended = 0;
    // Summed over all folders and taken before this message is stored: with append_limit 2 and an
    // empty mailbox, two APPENDs pass and the third is refused.
    for (const auto& [_, msgs] : box_.folders) appended += msgs.size();
    // Numbers attempts from 1, refused ones included, across all sessions on the mailbox; the sets
    // of dropped and refused APPENDs are looked up by this number.
    ++box_.appends_seen;
    // Must be taken before the message is stored, as it is the baseline for telling later how many
    // were added.
    if (!count_at_first_append_.count(folder)) count_at_first_append_[folder] = box_.folders[folder].size();
    if (box_.drop_before_store.count(box_.appends_seen)) {
      dead_ = true;
      return corvane::testing::lost_connection();
    }
    if (!box_.fail_append.empty() && appended >= box_.append_limit) return make_error(box_.fail_append);
    if (box_.refused_appends.count(box_.appends_seen)) return make_error(box_.fail_append);
    if (!box_.folders.count(folder)) return make_error("No Response: Mailbox doesn't exist: " + folder);
    box_.folders[folder].push_back(StoredMessage{box_.next_uid++, bytes, flags, internal_date});
    // The caller gets the same error as for a drop before storing, but here the folder holds the
    // message; only a later count or look-up can tell the two apart.
    if (box_.drop_after_store.count(box_.appends_seen)) {
      dead_ = true;
      return corvane::testing::lost_connection();
    }
    return {};
  }
  // Pipelined: each answer is kept until it is finished.
  Status start_append(const std::string& folder, HeldMessage message) override {
    // The APPEND takes effect at once; its outcome, even a refusal, waits in the queue while the
    // start itself reports success.
    answers_.push_back(append(folder, message->bytes, message->flags, message->internal_date));
    return {};
  }
  Status finish_append() override {
    if (answers_.empty()) return make_error("No APPEND in flight");
    Status answer = std::move(answers_.front());
    answers_.pop_front();
    // The drop also hides answers queued before it: if two APPENDs succeed and the third drops,
    // all three finish as lost although two are stored.
    if (dead_ && box_.drop_loses_unread_answers) return corvane::testing::lost_connection();
    return answer;
  }
  bool waits_for_go_ahead() const override { return box_.waits_for_go_ahead; }
  // A session opens a folder for its APPENDs at the first of them.
  std::optional<long long> count_at_select(const std::string& folder) const override {
    auto found = count_at_first_append_.find(folder);
    if (found == count_at_first_append_.end()) return std::nullopt;
    return static_cast<long long>(found->second);
  }
  Result<std::optional<long long>> message_count(const std::string& folder) override {
    if (dead_) return corvane::testing::lost_connection();
    std::lock_guard lock(box_.mutex);
    if (box_.drop_at_count.count(++box_.counts_seen)) {
      dead_ = true;
      return corvane::testing::lost_connection();
    }
    auto found = box_.folders.find(folder);
    // No value means the folder does not exist; an empty folder gives 0.
    if (found == box_.folders.end()) return std::optional<long long>{};
    return std::optional<long long>(static_cast<long long>(found->second.size()));
  }
  Result<std::vector<MessageKey>> newest_keys(const std::string& folder, std::size_t count) override {
    if (dead_) return corvane::testing::lost_connection();
    box_.note(role_, "LOOK UP " + folder);
    std::lock_guard lock(box_.mutex);
    const auto& messages = box_.folders[folder];
    std::vector<MessageKey> keys;
    // Oldest first: 5 messages and a count of 2 start at index 3. The min keeps the unsigned
    // subtraction from wrapping when more are asked for than exist.
    for (std::size_t i = messages.size() - std::min(count, messages.size()); i < messages.size(); ++i) {
      keys.push_back(key_of(SourceMessage{messages[i].bytes, messages[i].flags, messages[i].internal_date}));
    }
    return keys;
  }
  Status logout() override {
    if (dead_) return corvane::testing::lost_connection();
    return box_.logout(role_);
  }

 private:
  MemoryMailbox& box_;
  std::string role_;
  // Once set it stays set; going on takes a new session from the opener.
  bool dead_ = false;
  std::map<std::string, std::size_t> count_at_first_append_;
  std::deque<Status> answers_;  // of the APPENDs started and not finished
};

}  // namespace

TargetOpener memory_target(MemoryMailbox& box, std::string role) {
  // The mailbox is held by reference and must outlive the opener and its sessions; the role is
  // copied.
  return [&box, role]() -> Result<std::unique_ptr<TargetStore>> {
    if (auto s = corvane::testing::memory_login(box, role); !s) return s.failure();
    return std::unique_ptr<TargetStore>(std::make_unique<MemoryTarget>(box, role));
  };
}

}  // namespace corvane::migration::testing
