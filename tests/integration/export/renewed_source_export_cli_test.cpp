// run_export through corvane-cli with the built converter, its source a
// scripted server that renews its folders at every read-only EXAMINE (a new
// UIDVALIDITY, every UID another), as Courier and GNU Mailutils treat a
// folder never opened read-write: nothing was taken from a folder when it
// is renewed, so the export goes on, and every folder is written whole
// under its final name (none "(incomplete)"), each message once, in order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "answering_imap_server.h"
#include "cli_install.h"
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

TEST(RenewedSourceExportCli, AnMboxExportOfFoldersRenewedAtEveryExamineNamesEveryFileFinally) {
  AnsweringOptions options;
  options.capabilities = "IMAP4rev1 LITERAL+";
  options.renews_at_examine = true;
  const std::map<std::string, std::size_t> sizes = {{"INBOX", 30}, {"Sent", 12}};
  for (const auto& [folder, count] : sizes) {
    for (std::size_t i = 0; i < count; ++i) {
      options.folders[folder].push_back(
          {"From: Tester <tester@example.com>\r\nSubject: Renewed " + folder + " " + std::to_string(i) +
               "\r\nMessage-ID: <renewed-" + folder + std::to_string(i) + "@test>\r\n\r\n" +
               std::string(400, static_cast<char>('a' + i % 26)) + "\r\n",
           {"\\Seen"}});
    }
  }
  AnsweringImapServer source(options);

  TempFolder data, output;
  CliInstall install;
  install.use_built_converter();
  const json args = {{"sourceServer", "127.0.0.1"}, {"sourcePort", source.port()},
                     {"sourceUser", "me"},          {"sourcePass", "secret"},
                     {"sourceSsl", false},          {"folders", {"INBOX", "Sent"}},
                     {"format", "mbox"},            {"outputPath", output.path().string()},
                     {"filters", filters_with(json{{"namingConvention", "Original"}})}};
  ChildResult r = run_child(install.command_line(data.path(), "run_export", args.dump()), std::chrono::seconds(60));
  EXPECT_EQ(r.out, "null\n") << r.err;
  EXPECT_EQ(source.connections(), 1u);
  EXPECT_EQ(files_below(output.path()),
            (std::vector<std::string>{"Migration_Export/INBOX.mbox", "Migration_Export/Sent.mbox"}));
  for (const auto& [folder, count] : sizes) {
    SCOPED_TRACE(folder);
    std::ifstream in(output.path() / "Migration_Export" / (folder + ".mbox"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto messages = read_mboxrd(text);
    ASSERT_TRUE(messages);
    const auto sent = source.folder(folder);
    ASSERT_EQ(messages->size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& bytes = sent[i].bytes;
      EXPECT_NE(unix_lines((*messages)[i]).find(unix_lines(bytes.substr(bytes.find("Subject:")))), std::string::npos)
          << i;
    }
  }
}

}  // namespace
}  // namespace corvane::testing
