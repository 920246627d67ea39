// The migration loop over real IMAP sessions against the private Dovecot:
// copies are byte-identical with their flags and internal dates whether the
// APPENDs go in groups (MULTIAPPEND), one by one (the capability hidden by a
// proxy) or alone for a message above the group bound; a pause and a stop in
// the middle of a group leave the target holding exactly what was reported.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "capability_hiding_proxy.h"
#include "dovecot_mailbox.h"
#include "imap_service/migration/imap_target_store.h"
#include "imap_service/runs/imap_message_source.h"
#include "imap_service/migration/migration_loop.h"

namespace corvane::migration {
namespace {

using corvane::testing::CapabilityHidingProxy;
using corvane::testing::DovecotServer;
using corvane::testing::DovecotUser;
using corvane::testing::read_folder;
using corvane::testing::SeedMessage;
using corvane::testing::sign_in;
using corvane::testing::StoredCopy;

// The opener keeps a reference to `user`, so the account must outlive it; both tests declare their
// `users` before the stores that use them. Each call signs in afresh, so a source opened again has
// a session of its own.
runs::SourceOpener source_opener(const DovecotUser& user) {
  return [&user]() -> Result<std::unique_ptr<runs::MessageSource>> {
    return runs::make_imap_message_source(sign_in(user));
  };
}

// `user` is again held by reference, while `port` is copied. A case that goes through the proxy
// passes the proxy's port here; the others leave it 0.
TargetOpener target_opener(const DovecotUser& user, std::uint16_t port = 0) {
  return [&user, port]() -> Result<std::unique_ptr<TargetStore>> {
    return make_imap_target_store(sign_in(user, port));
  };
}

// With `large_every` 0 the bodies stay short. Otherwise message i gets a 5 MiB body where i %
// large_every is 1: for 12 messages and 5 these are 1, 6 and 11, so large ones stand between runs
// of small ones and one comes last. A value of 1 would give none, as i % 1 is 0.
std::vector<SeedMessage> corpus(int count, std::size_t large_every = 0) {
  std::vector<SeedMessage> out;
  const char* flags[] = {"", "\\Seen", "\\Seen \\Flagged", "$Work \\Answered"};
  for (int i = 0; i < count; ++i) {
    std::string body = "Line " + std::to_string(i) + "\r\n";
    if (large_every && i % large_every == 1) body = std::string(5u << 20, 'L') + "\r\n";
    // The day runs from 01 to 09 and the second from 10 to 19, so the date keeps its fixed width:
    // message 10 gets 02-Mar-2023 08:09:10 and the flags \Seen \Flagged. Neighbours differ in
    // flags and date, so a mix-up within a group shows.
    out.push_back({testing::make_test_message("m" + std::to_string(i), "Tester <t@example.com>", body),
                   flags[i % 4], "0" + std::to_string(1 + i % 9) + "-Mar-2023 08:09:1" + std::to_string(i % 10) + " +0000"});
  }
  return out;
}

TEST(GroupedCopyDovecot, CopiesAreIdenticalWithFlagsAndDates) {
  auto& d = DovecotServer::instance();
  CapabilityHidingProxy no_multiappend(d.plain_port(), "MULTIAPPEND");
  struct Case {
    const char* name;
    int messages;
    std::size_t large_every;
    std::uint16_t target_port;
  } cases[] = {
      {"groups", 100, 0, 0},
      {"one by one", 40, 0, no_multiappend.port()},
      {"large messages alone among groups", 12, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto users = d.add_users({"gsrc", "gdst"});
    d.seed(users[0], "INBOX", corpus(c.messages, c.large_every));
    MigrationRequest request;
    request.folders = {"INBOX"};
    request.target_label = "Copy";
    MigrationManager run_control;
    // Holds only the latest progress, so the check after the run is on the last count reported.
    std::uint32_t reported = 0;
    const MigrationStores stores{source_opener(users[0]), target_opener(users[1], c.target_port), {}};
    auto status = run_migration_loop(stores, request, run_control,
                                     [&](std::uint32_t cur, std::uint32_t, const std::string&) { reported = cur; });
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(reported, static_cast<std::uint32_t>(c.messages));
    const auto original = read_folder(users[0], "INBOX");
    const auto copies = read_folder(users[1], "Copy");
    // Must end the test on a mismatch, since the loop below indexes both lists by the same i. It
    // compares position by position, so the order of the copies counts too.
    ASSERT_EQ(copies.size(), original.size());
    for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_TRUE(copies[i] == original[i]) << i;
  }
}

// The source, with a hook called when a message has been handed on.
class WatchedSource : public runs::MessageSource {
 public:
  WatchedSource(std::unique_ptr<runs::MessageSource> inner, std::function<void(std::uint32_t)> on_fetch)
      : inner_(std::move(inner)), on_fetch_(std::move(on_fetch)) {}
  Result<std::vector<runs::FolderEntry>> list_folders() override { return inner_->list_folders(); }
  Result<session::FolderLayout> folder_layout() override { return inner_->folder_layout(); }
  Status examine(const std::string& f) override { return inner_->examine(f); }
  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& c) override { return inner_->uid_search(c); }
  Result<std::vector<runs::ScreenedMessage>> fetch_screening(std::span<const std::uint32_t> uids,
                                                             const std::string& items) override {
    return inner_->fetch_screening(uids, items);
  }
  Status fetch_messages(std::span<const std::uint32_t> uids, const runs::MessageFetch& fetch,
                        const runs::MessageTaker& take) override {
    // The hook runs after `take` has returned, whether or not it succeeded, and the status goes
    // back unchanged.
    return inner_->fetch_messages(uids, fetch, [&](std::uint32_t uid, std::optional<runs::SourceMessage> m) {
      Status taken = take(uid, std::move(m));
      on_fetch_(++fetched_);
      return taken;
    });
  }
  Status logout() override { return inner_->logout(); }

 private:
  std::unique_ptr<runs::MessageSource> inner_;
  std::function<void(std::uint32_t)> on_fetch_;
  // Counts across fetch calls but belongs to this object: a source opened again would start from
  // 1.
  std::uint32_t fetched_ = 0;
};

// A pause or a stop given while the 450th message is fetched, with two
// groups answered or not and the third being written, all in the APPEND
// window: everything in flight is sent and answered, all 450 are reported,
// and nothing is sent after.
TEST(GroupedCopyDovecot, PauseAndStopInTheMiddleOfAGroup) {
  auto& d = DovecotServer::instance();
  for (bool pause_first : {true, false}) {
    SCOPED_TRACE(pause_first ? "pause, then stop" : "stop");
    auto users = d.add_users({"psrc", "pdst"});
    // 150 messages more than the hook lets through, so a run that went on would report and store
    // more than 450.
    d.seed(users[0], "INBOX", corpus(600));
    MigrationRequest request;
    request.folders = {"INBOX"};
    request.target_label = "Copy";
    MigrationManager run_control{RunControl::Running, std::chrono::milliseconds(10)};
    // Written on the runner's thread while this one polls it.
    std::atomic<std::uint32_t> reported{0};
    auto open_source = [&]() -> Result<std::unique_ptr<runs::MessageSource>> {
      return std::unique_ptr<runs::MessageSource>(std::make_unique<WatchedSource>(
          runs::make_imap_message_source(sign_in(users[0])), [&](std::uint32_t n) {
            if (n != 450) return;
            if (pause_first) run_control.pause();
            else run_control.stop();
          }));
    };
    // Written by the runner and read only after the join, so it needs no lock.
    Status result;
    std::thread runner([&] {
      result = run_migration_loop(MigrationStores{open_source, target_opener(users[1]), {}}, request, run_control,
                                  [&](std::uint32_t cur, std::uint32_t, const std::string&) { reported = cur; });
    });
    if (pause_first) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // The deadline keeps a stuck run from hanging the test: the checks below then fail, and the
      // stop is still given.
      while (reported < 450 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Time for a run that ignored the pause to go past 450 and be seen.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // These checks must not leave the function: destroying `runner` before its join would end
      // the whole process.
      EXPECT_EQ(reported.load(), 450u);
      EXPECT_EQ(read_folder(users[1], "Copy").size(), 450u);
      // The paused run would otherwise keep the join waiting.
      run_control.stop();
    }
    runner.join();
    // A stopped run ends with an ok status, not an error.
    ASSERT_TRUE(result.ok()) << result.error();
    // After a pause this looks a second time, to show that the stop let nothing more through.
    EXPECT_EQ(reported.load(), 450u);
    EXPECT_EQ(read_folder(users[1], "Copy").size(), 450u);
  }
}

}  // namespace
}  // namespace corvane::migration
