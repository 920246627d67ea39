#include "imap_service/runs/reconnecting_source.h"

#include <algorithm>
#include <string>

#include <spdlog/fmt/fmt.h>

#include "platform/log/log.h"

namespace corvane::runs {

namespace {

imap::FolderSearchOutcome unopened(const Error& failure) {
  imap::FolderSearchOutcome outcome;
  outcome.opened = failure;
  return outcome;
}

class ReconnectingSource : public MessageSource {
 public:
  ReconnectingSource(std::unique_ptr<MessageSource> first, SourceReconnection reconnection,
                     const MigrationManager& run_control)
      : inner_(std::move(first)), reopen_(std::move(reconnection.reopen)), tries_(reconnection.policy),
        run_control_(run_control) {}

  Result<std::vector<FolderEntry>> list_folders() override {
    return again([this] { return inner_->list_folders(); });
  }

  bool lists_folder_use() override { return inner_->lists_folder_use(); }

  Result<session::FolderLayout> folder_layout() override {
    return again([this] { return inner_->folder_layout(); });
  }

  Status examine(const std::string& folder) override {
    folder_.reset();
    if (auto s = again([&] { return inner_->examine(folder); }); !s) return s;
    folder_ = folder;
    return {};
  }

  std::optional<std::uint32_t> uid_validity() const override { return inner_->uid_validity(); }

  // The outcomes before a drop stand; the folders from the one it hit on
  // are asked again over the new connection.
  std::vector<imap::FolderSearchOutcome> examine_and_search(const std::vector<imap::FolderSearch>& folders) override {
    folder_.reset();
    std::vector<imap::FolderSearchOutcome> out;
    out.reserve(folders.size());
    while (out.size() < folders.size()) {
      const std::vector<imap::FolderSearch> rest(folders.begin() + static_cast<std::ptrdiff_t>(out.size()),
                                                 folders.end());
      std::vector<imap::FolderSearchOutcome> answered = inner_->examine_and_search(rest);
      std::optional<Error> lost;
      std::optional<imap::FolderSearchOutcome> hit;  // the outcome the drop or refusal came with
      for (imap::FolderSearchOutcome& outcome : answered) {
        if (out.size() == folders.size()) break;
        const Error* failure = !outcome.opened ? &outcome.opened.failure()
                               : !outcome.uids ? &outcome.uids.failure()
                                               : nullptr;
        if (failure && is_drop(*failure)) {
          lost = *failure;
          hit = std::move(outcome);
          break;
        }
        if (!failure) tries_.confirmed();
        out.push_back(std::move(outcome));
      }
      if (!lost && out.size() < folders.size()) lost = make_error("The server answered no EXAMINE for a folder");
      if (!lost) break;
      if (Status s = reopen(*lost); !s) {
        // Given up: the folder it was at keeps its step (the search, say).
        if (hit && hit->opened) {
          hit->uids = s.failure();
          out.push_back(std::move(*hit));
        }
        while (out.size() < folders.size()) out.push_back(unopened(s.failure()));
      }
    }
    return out;
  }

  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) override {
    auto found = again([&] { return inner_->uid_search(criteria); });
    if (!found) return found;
    tries_.confirmed();
    return found;
  }

  Result<std::vector<ScreenedMessage>> fetch_screening(std::span<const std::uint32_t> uids,
                                                       const std::string& items) override {
    auto answers = again([&] { return inner_->fetch_screening(uids, items); });
    if (!answers) return answers;
    tries_.confirmed();
    return answers;
  }

  // After a drop the fetch goes on with the UIDs not yet handed on, in the
  // order asked. A failure of `take` is the caller's and ends the fetch as
  // it is, drop or not.
  Status fetch_messages(std::span<const std::uint32_t> uids, const MessageFetch& fetch,
                        const MessageTaker& take) override {
    // The UIDs handed on since the last drop (a plain list: a folder of a
    // hundred thousand messages costs 400 KB here, where a hash set took
    // eight times that), sorted only when a drop asks which are left.
    std::vector<std::uint32_t> handed;
    bool take_failed = false;
    const MessageTaker counted = [&](std::uint32_t uid, std::optional<SourceMessage> message) -> Status {
      handed.push_back(uid);
      Status s = take(uid, std::move(message));
      if (!s) {
        take_failed = true;
        return s;
      }
      tries_.confirmed();
      return {};
    };
    std::vector<std::uint32_t> left(uids.begin(), uids.end());
    for (;;) {
      Status fetched = inner_->fetch_messages(left, fetch, counted);
      if (fetched) return fetched;
      if (take_failed || !is_drop(fetched.failure())) return fetched;
      std::sort(handed.begin(), handed.end());
      std::erase_if(left, [&](std::uint32_t uid) { return std::binary_search(handed.begin(), handed.end(), uid); });
      handed.clear();
      if (auto s = reopen(fetched.failure()); !s) return s;
      if (left.empty()) return {};
    }
  }

  void release_taken() override { inner_->release_taken(); }

  // The hint goes to the connection in hand; one opened again after a drop
  // has not had it, and examines the folder itself.
  void expect_folder(const std::string& folder, std::span<const std::uint32_t> uids,
                     const MessageFetch& fetch) override {
    inner_->expect_folder(folder, uids, fetch);
  }

  // A LOGOUT comes after the last message: a connection lost then has lost
  // the run nothing.
  Status logout() override { return logout_outcome(inner_->logout()); }

 private:
  // Runs `step` until it succeeds or fails with something other than a
  // drop, opening the source again after each drop.
  template <typename Step>
  auto again(const Step& step) -> decltype(step()) {
    return until_not_dropped(step, [this](const Error& lost) { return reopen(lost); });
  }

  // Signs in again and examines the folder in hand; fails with `lost` when
  // the run gives up or is stopped.
  Status reopen(const Error& lost) {
    const auto open = [this]() -> Status {
      auto fresh = reopen_();
      if (!fresh) return fresh.failure();
      inner_ = std::move(fresh.value());
      if (!folder_) return {};
      return inner_->examine(*folder_);
    };
    const ReopenOutcome outcome = reopen_logged("source", tries_, lost, open, run_control_);
    if (outcome.stopped) return lost;
    if (outcome.failure) return *outcome.failure;
    return {};
  }

  std::unique_ptr<MessageSource> inner_;
  SourceOpener reopen_;
  Reconnects tries_;
  const MigrationManager& run_control_;
  std::optional<std::string> folder_;  // the folder examined last
};

}  // namespace

std::unique_ptr<MessageSource> make_reconnecting_source(std::unique_ptr<MessageSource> first,
                                                        SourceReconnection reconnection,
                                                        const MigrationManager& run_control) {
  return std::make_unique<ReconnectingSource>(std::move(first), std::move(reconnection), run_control);
}

}  // namespace corvane::runs
