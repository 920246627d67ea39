// run_export through corvane-cli with the built converter, its source a real
// Dovecot reached through a link that is cut every so many bytes: the source
// is signed in to again each time, the converter's open file goes on, and
// every folder is written whole under its final name (none "(incomplete)"),
// each message once, in order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "cli_install.h"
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

TEST(CutSourceExportCli, AnMboxExportThroughACutLinkWritesEveryFolderWhole) {
  DovecotServer& dovecot = DovecotServer::instance();
  auto user = dovecot.add_user("cutexport");
  const std::map<std::string, std::size_t> sizes = {{"INBOX", 500}, {"Sent", 250}};
  for (const auto& [folder, count] : sizes) {
    std::vector<SeedMessage> seeded;
    for (std::size_t i = 0; i < count; ++i) {
      seeded.push_back({make_test_message("Cut " + folder + " " + std::to_string(i), "Tester <tester@example.com>",
                                          std::string(300, static_cast<char>('a' + i % 26)) + "\r\nFrom here on\r\n"),
                        i % 2 ? "\\Seen" : "", "05-Mar-2024 09:00:00 +0000"});
    }
    dovecot.seed(user, folder, seeded);
  }
  LinkOptions cut;
  cut.upstream_port = dovecot.plain_port();
  cut.cut_every = 120000;
  cut.cut = LinkCut::Reset;
  LinkRelay link(cut);

  TempFolder data, output;
  CliInstall install;
  install.use_built_converter();
  const fs::path settings = data.path() / "settings.json";
  std::ofstream(settings) << R"({"reconnect_first_pause_ms": 50})";
  const json args = {{"sourceServer", "127.0.0.1"}, {"sourcePort", link.port()},
                     {"sourceUser", user.name},      {"sourcePass", user.password},
                     {"sourceSsl", false},           {"folders", {"INBOX", "Sent"}},
                     {"format", "mbox"},             {"outputPath", output.path().string()},
                     {"filters", filters_with(json{{"namingConvention", "Original"}})}};
  std::vector<std::string> argv = install.command_line(data.path(), "run_export", args.dump());
  argv.insert(argv.begin() + 3, {"--settings", settings.string()});
  ChildResult r = run_child(argv, std::chrono::seconds(120));
  EXPECT_EQ(r.out, "null\n") << r.err;
  EXPECT_GE(link.cuts(), 2u);
  EXPECT_EQ(files_below(output.path()),
            (std::vector<std::string>{"Migration_Export/INBOX.mbox", "Migration_Export/Sent.mbox"}));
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

}  // namespace
}  // namespace corvane::testing
