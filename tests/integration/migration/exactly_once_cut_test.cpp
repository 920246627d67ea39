// run_migration through corvane-cli against the private Dovecot, the
// target reached through the command cut proxy and its connection cut at a
// chosen IMAP command: before an APPEND group reached the target, after it
// reached it whole with its answer lost, on the write after its answer
// arrived, or held and carried out by the target 1.5 s after the drop; after
// the n-th SELECT or CREATE of a run over several folders, later folders'
// openings unanswered. Whatever the cut, the run ends as a run ends, each
// message of the source is in the target exactly once (bytes, flags,
// internal date), also where two messages share a Message-ID, are byte for
// byte the same, or have none, and the progress counts each message once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "command_cut_proxy.h"
#include "dovecot_mailbox.h"
#include "migration_cli.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using std::chrono::milliseconds;

const char* kFlags[] = {"", "\\Seen", "\\Flagged \\Seen", "\\Answered"};

std::string date_of(std::size_t i) {
  return (i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28) + "-Mar-2024 1" + std::to_string(i % 10) +
         ":00:00 +0000";
}

// A message; its Message-ID header only when `id` is given.
std::string message(const std::string& subject, const std::optional<std::string>& id, std::size_t body_bytes,
                    char fill) {
  return "From: Tester <tester@example.com>\r\nTo: someone@example.com\r\nSubject: " + subject + "\r\n" +
         (id ? "Message-ID: <" + *id + "@test>\r\n" : std::string()) + "\r\n" + std::string(body_bytes, fill) +
         "\r\n";
}

// How the messages of a folder are made.
enum class Content {
  Unique,          // each its own Message-ID
  SharedIdPairs,   // two different messages share each Message-ID
  IdenticalPairs,  // two messages byte for byte the same, flags and date too
  SomeWithoutId,   // every third message, and a run of eight, without a Message-ID
};

std::vector<SeedMessage> folder_of(Content content, std::size_t count, const std::string& tag,
                                   std::size_t body_bytes = 2000) {
  std::vector<SeedMessage> out;
  for (std::size_t i = 0; i < count; ++i) {
    const char fill = static_cast<char>('a' + i % 26);
    const std::string n = std::to_string(i);
    switch (content) {
      case Content::Unique:
        out.push_back({message(tag + " " + n, tag + n, body_bytes, fill), kFlags[i % 4], date_of(i)});
        break;
      case Content::SharedIdPairs:
        out.push_back({message(tag + " pair " + std::to_string(i / 2) + " copy " + std::to_string(i % 2),
                               tag + "pair" + std::to_string(i / 2), body_bytes, fill),
                       kFlags[i % 4], date_of(i)});
        break;
      case Content::IdenticalPairs:
        if (i % 2 == 1) {
          out.push_back(out.back());
        } else {
          out.push_back({message(tag + " twin " + n, tag + "twin" + n, body_bytes, fill), kFlags[(i / 2) % 4],
                         date_of(i)});
        }
        break;
      case Content::SomeWithoutId: {
        const bool without = i % 3 == 1 || (i >= count / 2 - 4 && i < count / 2 + 4);
        out.push_back({message(tag + " " + n, without ? std::nullopt : std::optional<std::string>(tag + n), body_bytes,
                               fill),
                       kFlags[i % 4], date_of(i)});
        break;
      }
    }
  }
  return out;
}

struct ExpectedFolder {
  std::string target;  // its name on the target
  std::vector<StoredCopy> copies;  // the source's messages
};

struct ExactlyOnceCut : ::testing::Test {
  DovecotServer& dovecot = DovecotServer::instance();
  TempFolder data;

  ChildResult migrate(const DovecotUser& source, const DovecotUser& target, std::uint16_t target_port,
                      const std::vector<std::string>& folders, const json& filters = json::object()) {
    const fs::path settings = data.path() / "settings.json";
    // Pauses between tries short enough for a test.
    std::ofstream(settings) << json{{"reconnect_first_pause_ms", 50}}.dump();
    const LoopbackAccount from{source.name, source.password, dovecot.plain_port()};
    const LoopbackAccount to{target.name, target.password, target_port};
    return run_child({std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir",
                      data.path().string(), "--settings", settings.string(), "call", "run_migration",
                      migration_args(from, to, folders, "Backup", filters).dump()},
                     std::chrono::seconds(120));
  }

  // The run finished as a run finishes and was cut once; its progress
  // counts each message once, in order, up to the total; the target holds
  // each message of each folder exactly once.
  void expect_exactly_once(const ChildResult& r, const CommandCutProxy& proxy, const DovecotUser& target,
                           const std::vector<ExpectedFolder>& expected) {
    const std::string context = "\nproxy:\n" + proxy.summary() + "run's log:\n" + log_of(r);
    std::size_t total = 0;
    for (const auto& f : expected) total += f.copies.size();
    EXPECT_EQ(r.exit_code, 0) << "out: " << r.out << context;
    EXPECT_EQ(r.out, "null\n") << context;
    EXPECT_EQ(r.err.find("Failed"), std::string::npos) << context;
    EXPECT_EQ(proxy.cuts(), 1u) << context;
    const auto events = progress_events(r.err_lines());
    EXPECT_EQ(events.size(), total) << context;
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].current, i + 1) << i;
      EXPECT_EQ(events[i].total, total) << i;
    }
    for (const auto& f : expected) {
      const auto stored = read_folder(target, f.target);
      EXPECT_EQ(stored.size(), f.copies.size()) << f.target << ": " << difference(f.copies, stored) << context;
      EXPECT_TRUE(sorted(stored) == sorted(f.copies)) << f.target << ": " << difference(f.copies, stored);
    }
  }
};

CommandCutOptions cut_at(const std::string& command, std::size_t occurrence, CutPoint point, CutBy by) {
  CommandCutOptions o;
  o.upstream_port = DovecotServer::instance().plain_port();
  o.command = command;
  o.occurrence = occurrence;
  o.point = point;
  o.by = by;
  return o;
}

// One folder; the target's connection is cut at the first APPEND (a single
// one or a group) that starts once the given number of messages went.
TEST_F(ExactlyOnceCut, OneFolderCutAtAnAppendHoldsEachMessageOnce) {
  struct Case {
    std::string name;
    Content content;
    std::size_t messages, after;
    CutPoint point;
    CutBy by;
    milliseconds hold_for{0};
    std::size_t body_bytes = 2000;
  };
  const std::vector<Case> cases = {
      {"pairs sharing a Message-ID, before an APPEND in the second half", Content::SharedIdPairs, 400, 200,
       CutPoint::BeforeCommand, CutBy::Reset},
      {"pairs sharing a Message-ID, an APPEND of the second half stored, its answer lost", Content::SharedIdPairs, 400,
       200, CutPoint::AfterCommand, CutBy::Close},
      {"byte-identical pairs, before an APPEND in the second half", Content::IdenticalPairs, 400, 200,
       CutPoint::BeforeCommand, CutBy::Close},
      {"byte-identical pairs, an APPEND of the second half stored, its answer lost", Content::IdenticalPairs, 400, 200,
       CutPoint::AfterCommand, CutBy::Reset},
      // Messages of 60 KB: groups of about 34, and about three groups in the
      // window, so once the answer to the fifth group came the client still
      // has groups unanswered and goes on with the eighth.
      {"the drop seen on a write after the answer to an APPEND in the middle arrived", Content::Unique, 300, 120,
       CutPoint::OnWriteAfterAnswer, CutBy::Reset, milliseconds(0), 60000},
      {"messages without a Message-ID among them, before an APPEND in the middle", Content::SomeWithoutId, 240, 120,
       CutPoint::BeforeCommand, CutBy::Close},
      {"messages without a Message-ID among them, an APPEND in the middle stored, its answer lost",
       Content::SomeWithoutId, 240, 120, CutPoint::AfterCommand, CutBy::Reset},
      // Within the time the run gives a target to carry out what it had read
      // (at least two seconds from the drop; one that takes longer than its
      // pace says may get a group twice).
      {"a group the target carries out 1.5 s after the drop", Content::Unique, 400, 200, CutPoint::Held, CutBy::Close,
       milliseconds(1500)},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    auto users = dovecot.add_users({"oncesrc", "oncetgt"});
    const std::string tag = "m" + std::to_string(k);
    dovecot.seed(users[0], "INBOX", folder_of(c.content, c.messages, tag, c.body_bytes));
    const auto copies = read_folder(users[0], "INBOX");
    ASSERT_EQ(copies.size(), c.messages);
    CommandCutOptions o = cut_at("APPEND", 1, c.point, c.by);
    o.after_literals = c.after;
    o.hold_for = c.hold_for;
    CommandCutProxy proxy(o);
    ChildResult r = migrate(users[0], users[1], proxy.port(), {"INBOX"});
    if (c.point == CutPoint::Held) {
      // What the target carries out late counts too.
      EXPECT_TRUE(proxy.wait_for_held_delivered(1, milliseconds(60000))) << proxy.summary();
    }
    expect_exactly_once(r, proxy, users[1], {{"Backup", copies}});
  }
}

// Four folders, one with a name that is not ASCII, copied below the label
// "Backup" of a target laid out as Dovecot's default or as Courier
// ("INBOX." before every folder, "." between levels). The connection is cut
// right after the n-th SELECT or CREATE reached the target, with the
// openings of the folders after it sent and not answered. Last, the same
// with the folders made of pairs that share a Message-ID, messages without
// one and byte-identical pairs: the folders made in the run had no count
// before their APPENDs went out.
TEST_F(ExactlyOnceCut, SeveralFoldersCutAfterAnOpeningHoldEachMessageOnceInItsFolder) {
  struct Source {
    std::string name;  // "&ZeVnLIqe-" is 日本語
    std::size_t messages;
    Content mixed;  // the content of the mixed cases
  };
  const std::vector<Source> sources = {{"INBOX", 20, Content::Unique},
                                       {"Work", 40, Content::SharedIdPairs},
                                       {"&ZeVnLIqe-", 30, Content::SomeWithoutId},
                                       {"Lists", 60, Content::IdenticalPairs}};
  struct Case {
    std::string command;
    std::size_t n;
    bool inbox_prefix;  // Courier's layout
    bool mixed;
  };
  const std::vector<Case> cases = {
      {"SELECT", 2, false, false}, {"SELECT", 3, false, false}, {"CREATE", 2, false, false},
      {"CREATE", 3, false, false}, {"SELECT", 2, true, false},  {"SELECT", 3, true, false},
      {"CREATE", 2, true, false},  {"CREATE", 3, true, false},  {"SELECT", 3, false, true},
      {"CREATE", 3, false, true},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::string(c.inbox_prefix ? "Courier's layout" : "Dovecot's layout") + ", after " + c.command +
                 " " + std::to_string(c.n) + (c.mixed ? ", mixed folders" : ""));
    const DovecotUser source = dovecot.add_user("treesrc");
    const DovecotUser target =
        c.inbox_prefix ? dovecot.add_user_with_inbox_prefix("treetgt") : dovecot.add_user("treetgt");
    // The target's name of a source folder is this before its name.
    const std::string below_label = c.inbox_prefix ? "INBOX.Backup." : "Backup/";
    std::vector<std::string> folders;
    std::vector<ExpectedFolder> expected;
    for (const auto& f : sources) {
      const std::string tag = "r" + std::to_string(k) + f.name.substr(0, 3);
      dovecot.seed(source, f.name, folder_of(c.mixed ? f.mixed : Content::Unique, f.messages, tag));
      folders.push_back(f.name);
      expected.push_back({below_label + f.name, read_folder(source, f.name)});
    }
    CommandCutProxy proxy(cut_at(c.command, c.n, CutPoint::AfterCommand, CutBy::Reset));
    ChildResult r = migrate(source, target, proxy.port(), folders, json{{"maintainFolderTree", true}});
    expect_exactly_once(r, proxy, target, expected);
  }
}

}  // namespace
}  // namespace corvane::testing
