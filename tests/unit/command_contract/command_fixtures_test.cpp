// The fixtures of tests/fixtures/commands hold, for every command of the
// table, an argument object and a reply; the pages' typed command map is
// checked against the same files. Here the back end's side: the dispatcher
// reads every fixture's arguments, and the records write every fixture's
// reply key for key, so a key renamed on this side fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include <nlohmann/json.hpp>

#include "imap_service/runs/progress.h"
#include "imap_service/runs/run_control.h"
#include "lib/application_commands.h"
#include "lib/dispatcher.h"
#include "records/result_records.h"
#include "records/scheduled_job.h"
#include "support/recording_shell.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::ordered_json;

std::map<std::string, ordered_json> read_fixtures() {
  std::map<std::string, ordered_json> out;
  for (const auto& entry : fs::directory_iterator(fs::path(CORVANE_SOURCE_DIR) / "tests/fixtures/commands")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().stem().string()] = ordered_json::parse(in);
  }
  return out;
}

const std::map<std::string, ordered_json>& fixtures() {
  static const auto all = read_fixtures();
  return all;
}

class CommandFixtures : public ::testing::Test {
 protected:
  CommandFixtures() {
    app.state().manage(std::make_shared<MigrationManager>());
    app.state().manage(std::make_shared<ProgressManager>());
  }

  CommandReply call(const std::string& name, const ordered_json& args) {
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    dispatcher.handle_call({name, nlohmann::json::parse(args.dump()), "main",
                            [&](CommandReply r) { answered.set_value(std::move(r)); }});
    if (reply.wait_for(5s) != std::future_status::ready) return CommandReply::rejection("no answer");
    return reply.get();
  }

  // True when the call got past its argument reading: it ran, or reached a
  // body this build leaves empty, or the shared record it reads last.
  static bool arguments_read(const std::string& name, const CommandReply& r) {
    return r.ok || r.text == name + " is not available in this build" ||
           r.text.rfind("state not managed for field `state`", 0) == 0;
  }

  testing::RecordingShell shell;
  App app{shell, Settings{}, fs::path("/nonexistent/corvane-test")};
  Dispatcher dispatcher{app, reading_table()};

  // The application's table with the bodies that reach a server, a
  // provider, the converter or the user's Thunderbird left out: their calls
  // end after reading the arguments.
  static CommandTable reading_table() {
    CommandTable t = application_command_table();
    for (const char* name : {"login_imap", "fetch_emails", "fetch_email_details", "get_attachment_preview",
                             "download_attachment", "exchange_oauth_token", "run_migration", "seal_text",
                             "unseal_text", "run_export", "detect_thunderbird_path"})
      t.clear_body(name);
    return t;
  }
};

TEST_F(CommandFixtures, EveryCommandOfTheTableHasAFixtureAndEveryFixtureACommand) {
  // Both ways: a command added without a fixture fails here, and so does a
  // fixture left behind by a renamed or removed command.
  const std::vector<std::string> names = application_command_table().names();
  for (const auto& name : names) EXPECT_EQ(fixtures().count(name), 1u) << name << " has no fixture";
  for (const auto& [name, fixture] : fixtures())
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is not a command";
}

TEST_F(CommandFixtures, EveryFixturesArgumentsAreRead) {
  for (const auto& [name, fixture] : fixtures()) {
    ASSERT_TRUE(dispatcher.run_mode(name).has_value()) << name << " is not a command";
    CommandReply r = call(name, fixture.at("args"));
    EXPECT_TRUE(arguments_read(name, r)) << name << ": " << r.text;
  }
}

TEST_F(CommandFixtures, ARenamedArgumentKeyIsRefused) {
  for (const auto& [name, fixture] : fixtures()) {
    const ordered_json& args = fixture.at("args");
    if (args.empty()) continue;
    ordered_json renamed;
    for (const auto& [key, value] : args.items()) renamed[renamed.empty() ? key + "_renamed" : key] = value;
    CommandReply r = call(name, renamed);
    EXPECT_FALSE(arguments_read(name, r)) << name;
    EXPECT_NE(r.text.find(args.begin().key()), std::string::npos) << name << ": " << r.text;
  }
}

TEST_F(CommandFixtures, ProgressReplyIsTheFixture) {
  CommandReply r = call("get_current_progress", ordered_json::object());
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, fixtures().at("get_current_progress").at("reply").dump());
}

// Builds each record from a fixture reply by its key names and writes it
// back: the text must be the fixture's, key for key and in order.
template <typename T>
std::vector<T> each(const ordered_json& list, T (*from)(const ordered_json&)) {
  std::vector<T> out;
  for (const auto& item : list) out.push_back(from(item));
  return out;
}

records::FolderInfo folder_from(const ordered_json& j) {
  return {j.at("id"), j.at("name"), j.at("count"),
          j.at("delimiter").is_null() ? std::nullopt : std::optional<std::string>(j.at("delimiter")),
          j.at("attributes")};
}

records::EmailSummary summary_from(const ordered_json& j) {
  return {j.at("id"), j.at("from"), j.at("subject"), j.at("date"), j.at("size")};
}

records::AttachmentInfo attachment_from(const ordered_json& j) {
  return {j.at("filename"), j.at("mime_type"), j.at("size")};
}

std::optional<std::string> text_or_null(const ordered_json& j) {
  return j.is_null() ? std::nullopt : std::optional<std::string>(j.get<std::string>());
}

TEST(CommandFixtureReplies, RecordsWriteTheFixturesKeyForKey) {
  const auto& f = fixtures();
  const ordered_json& folders = f.at("login_imap").at("reply");
  EXPECT_EQ(records::to_compact_json(each(folders, folder_from)), folders.dump());

  const ordered_json& page = f.at("fetch_emails").at("reply");
  EXPECT_EQ(records::to_compact_json(each(page, summary_from)), page.dump());

  const ordered_json& details = f.at("fetch_email_details").at("reply");
  records::EmailDetails d{text_or_null(details.at("body_html")), text_or_null(details.at("body_text")),
                          each(details.at("attachments"), attachment_from)};
  EXPECT_EQ(records::to_compact_json(d), details.dump());

  const ordered_json& progress = f.at("get_current_progress").at("reply");
  records::MigrationProgress p{progress.at("current"), progress.at("total"), progress.at("folder"),
                               progress.at("is_running")};
  EXPECT_EQ(records::to_compact_json(p), progress.dump());

  const ordered_json& jobs = f.at("get_scheduled_jobs").at("reply");
  std::vector<records::ScheduledJob> read;
  for (const auto& job : jobs) {
    auto one = records::scheduled_job_from_value(nlohmann::json::parse(job.dump()));
    ASSERT_TRUE(one) << one.error();
    read.push_back(*one);
  }
  EXPECT_EQ(records::scheduled_jobs_to_compact(read), jobs.dump());
}

}  // namespace
}  // namespace corvane
