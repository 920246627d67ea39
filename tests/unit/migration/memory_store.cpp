#include "memory_store.h"

namespace corvane::migration::testing {

namespace {

class MemoryTarget : public TargetStore {
 public:
  MemoryTarget(MemoryMailbox& box, std::string role) : box_(box), role_(std::move(role)) {}

  Status create_folder(const std::string& name) override {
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
    box_.note(role_, "APPEND " + folder);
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
  Status logout() override { return box_.logout(role_); }

 private:
  MemoryMailbox& box_;
  std::string role_;
};

}  // namespace

TargetOpener memory_target(MemoryMailbox& box, std::string role) {
  return [&box, role]() -> Result<std::unique_ptr<TargetStore>> {
    if (!box.fail_login.empty()) return make_error(box.fail_login);
    box.note(role, "LOGIN");
    return std::unique_ptr<TargetStore>(std::make_unique<MemoryTarget>(box, role));
  };
}

}  // namespace corvane::migration::testing
