// The APPEND window of a migration: the loop keeps at most the target's
// count of messages and bytes unanswered (a message larger than the bytes
// alone), a pause or a stop finishes all of it first, and over IMAP the
// messages go in groups up to the group's count or bytes, with a large
// message on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "answering_imap_server.h"
#include "imap_service/migration/imap_target_store.h"
#include "imap_service/migration/migration_loop.h"
#include "memory_store.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"

namespace corvane::migration {
namespace {

using testing::MemoryMailbox;
using testing::memory_source;
using testing::memory_target;
using testing::StoredMessage;

// A message of about `size` bytes with its own Message-ID.
std::string sized_message(std::size_t i, std::size_t size) {
  std::string head = "Message-ID: <w" + std::to_string(i) + "@x>\r\nSubject: " + std::to_string(i) + "\r\n\r\n";
  return head + std::string(size > head.size() ? size - head.size() : 1, static_cast<char>('a' + i % 26));
}

// What was in flight when each APPEND started, counting it.
struct Watch {
  struct Start {
    std::size_t messages;
    std::uint64_t bytes;
  };
  std::vector<Start> starts;
  std::atomic<std::size_t> started{0};
  std::atomic<std::size_t> in_flight{0};
  std::function<void(std::size_t started)> on_start = [](std::size_t) {};
};

// The memory target with a chosen window, watching what the loop keeps in
// flight.
class WatchedTarget : public TargetStore {
 public:
  WatchedTarget(std::unique_ptr<TargetStore> inner, AppendWindow window, Watch& watch)
      : inner_(std::move(inner)), window_(window), watch_(watch) {}

  Status create_folder(const std::string& name) override { return inner_->create_folder(name); }
  Status append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                const std::string& internal_date) override {
    return inner_->append(folder, bytes, flags, internal_date);
  }
  Status logout() override { return inner_->logout(); }
  AppendWindow append_window() const override { return window_; }

  Status start_append(const std::string& folder, HeldMessage message) override {
    sizes_.push_back(message->bytes.size());
    bytes_ += message->bytes.size();
    watch_.starts.push_back({sizes_.size(), bytes_});
    ++watch_.started;
    watch_.in_flight = sizes_.size();
    Status started = inner_->start_append(folder, std::move(message));
    watch_.on_start(watch_.started);
    return started;
  }
  Status finish_append() override {
    bytes_ -= sizes_.front();
    sizes_.pop_front();
    watch_.in_flight = sizes_.size();
    return inner_->finish_append();
  }

 private:
  std::unique_ptr<TargetStore> inner_;
  AppendWindow window_;
  Watch& watch_;
  std::deque<std::uint64_t> sizes_;
  std::uint64_t bytes_ = 0;
};

TargetOpener watched(MemoryMailbox& box, AppendWindow window, Watch& watch) {
  return [&box, window, &watch]() -> Result<std::unique_ptr<TargetStore>> {
    auto inner = memory_target(box)();
    if (!inner) return inner.failure();
    return std::unique_ptr<TargetStore>(std::make_unique<WatchedTarget>(std::move(inner.value()), window, watch));
  };
}

MigrationRequest inbox_to_backup() {
  MigrationRequest request;
  request.folders = {"INBOX"};
  request.target_label = "Backup";
  return request;
}

TEST(AppendWindow, TheLoopKeepsWithinTheCountAndTheBytesAndALargeMessageGoesAlone) {
  struct Case {
    const char* name;
    AppendWindow window;
    std::vector<std::size_t> sizes;
    std::size_t most_in_flight;  // what the window lets the loop reach
  };
  std::vector<std::size_t> small(60, 200), medium(30, 3000), mixed(17, 1000);
  mixed.insert(mixed.begin() + 12, 50000);  // larger than the window's bytes
  mixed.push_back(50000);
  const Case cases[] = {
      {"small ones up to the count", {10, 1 << 20}, small, 10},
      {"medium ones up to the bytes", {100, 10000}, medium, 3},
      {"a large one alone among small ones", {100, 10000}, mixed, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryMailbox source, target;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      source.add("INBOX", StoredMessage{0, sized_message(i, c.sizes[i]), {}, ""});
    Watch watch;
    const MigrationManager run_control;
    std::vector<std::uint32_t> currents;
    ASSERT_TRUE(run_migration_loop(MigrationStores{memory_source(source), watched(target, c.window, watch), {}},
                                   inbox_to_backup(), run_control,
                                   [&](std::uint32_t current, std::uint32_t, const std::string&) {
                                     currents.push_back(current);
                                   })
                    .ok());
    ASSERT_EQ(watch.starts.size(), c.sizes.size());
    std::size_t most = 0;
    for (std::size_t i = 0; i < watch.starts.size(); ++i) {
      const Watch::Start& s = watch.starts[i];
      EXPECT_LE(s.messages, c.window.messages) << i;
      // Beyond the bytes only with the one message in flight.
      if (s.bytes > c.window.bytes) {
        EXPECT_EQ(s.messages, 1u) << i;
      }
      if (c.sizes[i] > c.window.bytes) {
        EXPECT_EQ(s.messages, 1u) << i;
      }
      most = std::max(most, s.messages);
    }
    EXPECT_EQ(most, c.most_in_flight);
    EXPECT_EQ(watch.in_flight.load(), 0u);
    ASSERT_EQ(target.folders["Backup"].size(), c.sizes.size());
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      EXPECT_EQ(target.folders["Backup"][i].bytes, source.folders["INBOX"][i].bytes) << i;
    ASSERT_EQ(currents.size(), c.sizes.size());
    for (std::size_t i = 0; i < currents.size(); ++i) EXPECT_EQ(currents[i], i + 1);
  }
}

// With a window far larger than what was taken, a pause and a stop, given
// while the 40th and the 60th message go out, still finish everything in
// flight first: each is reported, nothing stays unanswered, and nothing is
// sent while paused or after the stop.
TEST(AppendWindow, PauseAndStopFinishTheWholeWindowFirst) {
  MemoryMailbox source, target;
  for (std::size_t i = 0; i < 300; ++i) source.add("INBOX", StoredMessage{0, sized_message(i, 500), {}, ""});
  Watch watch;
  MigrationManager run_control{RunControl::Running, std::chrono::milliseconds(10)};
  watch.on_start = [&](std::size_t started) {
    if (started == 40) run_control.pause();
    if (started == 60) run_control.stop();
  };
  std::atomic<std::size_t> reported{0};
  const auto progress = [&](std::uint32_t current, std::uint32_t, const std::string&) { reported = current; };
  Status result;
  std::thread runner([&] {
    result = run_migration_loop(MigrationStores{memory_source(source), watched(target, {1000, 1 << 20}, watch), {}},
                                inbox_to_backup(), run_control, progress);
  });
  // Paused: what was in flight was finished and reported, and stays so.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reported < 40 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(reported.load(), 40u);
  EXPECT_EQ(watch.in_flight.load(), 0u);
  EXPECT_EQ(target.append_count(), 40u);
  EXPECT_EQ(watch.started.load(), 40u);

  run_control.resume();
  runner.join();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(reported.load(), 60u);
  EXPECT_EQ(watch.in_flight.load(), 0u);
  EXPECT_EQ(target.append_count(), 60u);
  EXPECT_EQ(watch.started.load(), 60u);
}

// Over IMAP, where the target offers MULTIAPPEND: small messages go in
// groups of the group's count, medium ones in groups of its bytes, and a
// message above the group's bytes on its own.
TEST(AppendWindow, GroupsGrowToTheirCountOrBytesAndALargeMessageGoesAlone) {
  MemoryMailbox source;
  std::vector<std::size_t> sizes(450, 300);
  sizes.push_back(3u << 20);
  sizes.insert(sizes.end(), 30, 100000);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    source.add("INBOX", StoredMessage{0, sized_message(i, sizes[i]), {"\\Seen"}, "01-Feb-2024 10:00:00 +0000"});
  corvane::testing::AnsweringImapServer target;
  const TargetOpener open_target = [&target]() -> Result<std::unique_ptr<TargetStore>> {
    auto addr = net::resolve_first("127.0.0.1", target.port());
    if (!addr.ok()) return make_error(addr.error());
    net::ConnectOptions options;
    options.io_timeout = std::chrono::seconds(20);
    auto fd = net::connect_tcp(*addr, "127.0.0.1", target.port(), options);
    if (!fd.ok()) return make_error(fd.error());
    auto client = std::make_unique<imap::ImapClient>(
        std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd))));
    if (auto s = client->login("me", "secret"); !s) return s.failure();
    return make_imap_target_store(std::move(client));
  };
  const MigrationManager run_control;
  std::uint32_t reported = 0;
  ASSERT_TRUE(run_migration_loop(MigrationStores{memory_source(source), open_target, {}}, inbox_to_backup(),
                                 run_control,
                                 [&](std::uint32_t current, std::uint32_t, const std::string&) { reported = current; })
                  .ok());
  EXPECT_EQ(reported, sizes.size());
  // The messages of each APPEND command, in the order sent.
  std::vector<std::size_t> groups;
  bool in_append = false;
  for (const std::string& line : target.commands()) {
    if (line.find(" APPEND ") != std::string::npos) {
      groups.push_back(1);
      in_append = true;
    } else if (in_append && line.empty()) {
      in_append = false;
    } else if (in_append) {
      ++groups.back();
    }
  }
  EXPECT_EQ(groups, (std::vector<std::size_t>{200, 200, 50, 1, 20, 10}));
  const auto stored = target.folder("Backup");
  ASSERT_EQ(stored.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(stored[i].bytes, source.folders["INBOX"][i].bytes) << i;
}

}  // namespace
}  // namespace corvane::migration
