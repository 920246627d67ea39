// run_export through corvane-cli with the built converter, its source a real
// Dovecot reached through a link that is cut every so many bytes, or through
// a proxy that throttles one kind of command now and then: the source is
// signed in to again each time, the converter's open file goes on, and every
// folder is written whole under its final name (none "(incomplete)"), each
// message once, in order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli_install.h"
#include "hosted_server_proxy.h"
#include "integration/migration/dovecot_mailbox.h"
#include "link_relay.h"
#include "support/child_process.h"
#include "support/filters_json.h"
#include "support/mail_files.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string unix_lines(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

using FolderSizes = std::map<std::string, std::size_t>;

DovecotUser seeded_user(const std::string& name, const FolderSizes& sizes) {
  DovecotServer& dovecot = DovecotServer::instance();
  auto user = dovecot.add_user(name);
  for (const auto& [folder, count] : sizes) {
    std::vector<SeedMessage> seeded;
    for (std::size_t i = 0; i < count; ++i) {
      seeded.push_back({make_test_message("Cut " + folder + " " + std::to_string(i), "Tester <tester@example.com>",
                                          std::string(300, static_cast<char>('a' + i % 26)) + "\r\nFrom here on\r\n"),
                        i % 2 ? "\\Seen" : "", "05-Mar-2024 09:00:00 +0000"});
    }
    dovecot.seed(user, folder, seeded);
  }
  return user;
}

// An mbox export of the user's folders from the server at port.
ChildResult export_mbox(const DovecotUser& user, std::uint16_t port, const FolderSizes& sizes, const TempFolder& data,
                        const TempFolder& output) {
  CliInstall install;
  install.use_built_converter();
  const fs::path settings = data.path() / "settings.json";
  std::ofstream(settings) << R"({"reconnect_first_pause_ms": 50})";
  json folders = json::array();
  for (const auto& [folder, count] : sizes) folders.push_back(folder);
  const json args = {{"sourceServer", "127.0.0.1"}, {"sourcePort", port},
                     {"sourceUser", user.name},      {"sourcePass", user.password},
                     {"sourceSsl", false},           {"folders", folders},
                     {"format", "mbox"},             {"outputPath", output.path().string()},
                     {"filters", filters_with(json{{"namingConvention", "Original"}})}};
  std::vector<std::string> argv = install.command_line(data.path(), "run_export", args.dump());
  argv.insert(argv.begin() + 3, {"--settings", settings.string()});
  return run_child(argv, std::chrono::seconds(120));
}

// Every folder in its file, whole and in order.
void expect_every_folder_whole(const DovecotUser& user, const FolderSizes& sizes, const TempFolder& output) {
  std::vector<std::string> files;
  for (const auto& [folder, count] : sizes) files.push_back("Migration_Export/" + folder + ".mbox");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files_below(output.path()), files);
  for (const auto& [folder, count] : sizes) {
    SCOPED_TRACE(folder);
    std::ifstream in(output.path() / "Migration_Export" / (folder + ".mbox"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto messages = read_mboxrd(text);
    ASSERT_TRUE(messages);
    const auto sent = read_folder(user, folder);
    ASSERT_EQ(messages->size(), count);
    ASSERT_EQ(sent.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_NE(unix_lines((*messages)[i]).find(unix_lines(sent[i].bytes.substr(sent[i].bytes.find("Subject:")))),
                std::string::npos)
          << i;
    }
  }
}

TEST(CutSourceExportCli, AnMboxExportThroughACutLinkWritesEveryFolderWhole) {
  const FolderSizes sizes = {{"INBOX", 500}, {"Sent", 250}};
  const DovecotUser user = seeded_user("cutexport", sizes);
  LinkOptions cut;
  cut.upstream_port = DovecotServer::instance().plain_port();
  cut.cut_every = 120000;
  cut.cut = LinkCut::Reset;
  LinkRelay link(cut);
  TempFolder data, output;
  ChildResult r = export_mbox(user, link.port(), sizes, data, output);
  EXPECT_EQ(r.out, "null\n") << r.err;
  EXPECT_GE(link.cuts(), 2u);
  expect_every_folder_whole(user, sizes, output);
}

// One command of a kind refused for now, at its first or a later place
// (among them those sent ahead: the next folder's EXAMINE and sizes, the
// fetches in flight), or every few of them.
TEST(CutSourceExportCli, AnMboxExportThroughAThrottledSourceWritesEveryFolderWhole) {
  struct Case {
    std::string command;
    std::size_t nth;    // the first refused
    std::size_t times;  // refusals in all, each nth command
  };
  const std::vector<Case> cases = {{"EXAMINE", 1, 1},    {"EXAMINE", 2, 1},    {"EXAMINE", 4, 1},
                                   {"UID FETCH", 1, 1},  {"UID FETCH", 2, 1},  {"UID FETCH", 4, 1},
                                   {"UID FETCH", 7, SIZE_MAX}, {"UID SEARCH", 1, 1}, {"UID SEARCH", 3, 1},
                                   {"LIST", 1, 1},       {"NAMESPACE", 1, 1}};
  const FolderSizes sizes = {{"Archive", 120}, {"INBOX", 300}, {"Sent", 150}};
  const DovecotUser user = seeded_user("threxport", sizes);
  for (const auto& [command, nth, times] : cases) {
    SCOPED_TRACE(command + " " + std::to_string(nth) + (times == 1 ? " once" : " again and again"));
    HostedServerOptions o;
    o.upstream_port = DovecotServer::instance().plain_port();
    o.refuse_every = nth;
    o.refuse_only = command;
    o.most_refusals = times;
    HostedServerProxy proxy(o);
    TempFolder data, output;
    ChildResult r = export_mbox(user, proxy.port(), sizes, data, output);
    EXPECT_EQ(r.out, "null\n") << r.err;
    EXPECT_GE(proxy.throttled(), 1u);
    expect_every_folder_whole(user, sizes, output);
  }
}

}  // namespace
}  // namespace corvane::testing
