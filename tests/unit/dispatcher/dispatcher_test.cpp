/*
 * Checks how a dispatcher turns a named call with JSON arguments into one reply, from the lookup
 * of the name, through the depth check and the reading of arguments and shared records, to the
 * command's body. Most fixtures swap some bodies for ones that echo their arguments as JSON, so a
 * test sees what the reader produced without any network traffic. Replies come back through a
 * callback that fills a promise, because task commands answer from another thread while inline
 * ones answer before the dispatch returns. The shared records live in the application's state and
 * are looked up at call time, so they may be registered after the dispatcher is built.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <future>

#include "imap_service/runs/progress.h"
#include "imap_service/runs/run_control.h"
#include "imap_service/migration/run_migration_command.h"
#include "imap_service/session/browse_commands.h"
#include "lib/application_commands.h"
#include "support/deep_json.h"
#include "support/recording_shell.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Uses the ordered JSON type so that keys come out in the order written here; the tests compare
// the dumped text itself, and sorted keys would break those comparisons.
nlohmann::ordered_json connection_json(const ConnectionBlock& c) {
  // An absent optional becomes JSON null while an empty string stays "", which keeps the two apart
  // in the echoed reply.
  auto opt = [](const std::optional<std::string>& s) { return s ? nlohmann::ordered_json(*s) : nullptr; };
  return {{"server", c.server}, {"port", c.port},           {"user", c.user},
          {"pass", c.pass},     {"useSsl", c.use_ssl},      {"tenantId", opt(c.tenant_id)},
          {"clientId", opt(c.client_id)}, {"clientSecret", opt(c.client_secret)}};
}

using migration::RunMigrationArgs;
using session::FetchEmailsArgs;
using session::LoginImapArgs;

// The application's table with bodies that answer what they were given, so
// the tests see how each argument was read.
CommandTable echoing_table() {
  // Starting from the real table keeps each row's argument reader and run mode; only the bodies
  // change. The rejection and run mode tests depend on that.
  CommandTable t = application_command_table();
  t.replace_body<LoginImapArgs>("login_imap", [](App&, const LoginImapArgs& a) -> Result<std::string> {
    return connection_json(a.connection).dump();
  });
  t.replace_body<FetchEmailsArgs>("fetch_emails", [](App&, const FetchEmailsArgs& a) -> Result<std::string> {
    nlohmann::ordered_json j = connection_json(a.connection);
    j["folder"] = a.folder;
    j["offset"] = a.offset;
    j["limit"] = a.limit;
    return j.dump();
  });
  t.replace_body<RunMigrationArgs>("run_migration", [](App&, const RunMigrationArgs& a) -> Result<std::string> {
    nlohmann::ordered_json j;
    j["source"] = connection_json(a.source.connection);
    // The token is echoed as null when it was not given, so a missing key stays visible in the
    // reply instead of vanishing from it.
    j["sourceRefreshToken"] = a.source.refresh_token ? json(*a.source.refresh_token) : json();
    j["target"] = connection_json(a.target.connection);
    j["folders"] = a.folders;
    j["targetLabel"] = a.target_label;
    j["filters.targetPath"] = a.filters.target_path ? json(*a.filters.target_path) : json();
    // True only when both shared records reached the arguments, so a single flag in the reply
    // covers the two pointers without printing anything about them.
    j["shared"] = a.state != nullptr && a.progress_manager != nullptr;
    return j.dump();
  });
  // Commands left without a body (the export ones would start a converter).
  t.clear_body("fetch_email_details");
  // A cleared row stays in the table: its name is still known and its arguments are still read,
  // and only then does the call answer that the command is not available in this build.
  t.clear_body("run_export");
  t.clear_body("detect_thunderbird_path");
  return t;
}

// A complete set of filter settings. Tests that need a faulty one take a field away from it, so a
// rejection can be traced to that one change.
const json kFilters = json::parse(R"({"removeDuplicates":false,"excludeAttachments":false,
  "excludeEmptyFolders":false,"namingConvention":"Original","isDateFilterEnabled":false,"searchFrom":"",
  "searchTo":"","searchSubject":"","combineIntoSingleFile":false,"splitPstMbox":false,
  "splitSizeBytes":524288000,"maintainFolderTree":true,"deltaMigration":false,"targetPath":"Backup"})");

// A complete argument object for a run, with different values on the source and target side so
// that a mix-up of the two blocks shows. It leaves out the tenant and client keys and the target's
// refresh token, which are optional.
const json kRun = {{"sourceServer", "imap.source.org"}, {"sourcePort", 993},        {"sourceUser", "ann"},
                   {"sourcePass", "pw"},                {"sourceSsl", true},        {"sourceRefreshToken", "rt"},
                   {"targetServer", "imap.target.org"}, {"targetPort", 143},        {"targetUser", "bob"},
                   {"targetPass", "pw2"},               {"targetSsl", false},       {"folders", {"INBOX", "Sent"}},
                   {"targetLabel", "Imported"},         {"filters", kFilters}};

const json kLogin = {{"server", "imap.example.org"}, {"port", 993}, {"user", "ann"}, {"pass", "pw"}, {"useSsl", true}};

// Takes the base by value, so the shared constants stay as they are. A key in the changes replaces
// the one in the base or is added, and a null value is stored as null; it does not remove the key.
json with(json base, const json& changes) {
  for (auto& [k, v] : changes.items()) base[k] = v;
  return base;
}

// Also works on a copy. Erasing a key that the object does not have does nothing, so a misspelt
// name here would leave the arguments complete.
json without(json base, std::initializer_list<const char*> keys) {
  for (const char* k : keys) base.erase(k);
  return base;
}

// Fixture with both run records registered and a dispatcher over the echoing table. The scheduled
// jobs' record is left out on purpose of the cases that expect its commands to be rejected.
class DispatcherTest : public ::testing::Test {
 protected:
  // Runs after every member is built, so the dispatcher already exists when the records are
  // registered. The tests that reach these records show that it looks them up per call.
  DispatcherTest() {
    app.state().manage(manager);
    app.state().manage(progress);
  }

  // Sends one call and waits for its answer.
  CommandReply call(const std::string& name, json args = json::object(), const std::string& window = "main") {
    // Blocks the test thread on a promise, which suits both run modes: an inline command has
    // filled it before the wait starts, and a task fills it later from its worker.
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    dispatcher.handle_call({name, std::move(args), window, [&](CommandReply r) { answered.set_value(std::move(r)); }});
    // The wait is bounded so that a command that never answers fails its test with a readable text
    // instead of hanging the whole run.
    if (reply.wait_for(5s) != std::future_status::ready) return CommandReply::rejection("no answer");
    return reply.get();
  }

  // Declaration order matters from here on: the application holds the shell and the dispatcher
  // uses the application, so each is built after what it needs and destroyed before it.
  testing::RecordingShell shell;
  // The directory is not meant to exist. The log folder test expects its path to be built from
  // this one, and the recording shell only notes the request.
  App app{shell, Settings{}, std::filesystem::path("/nonexistent/corvane-test")};
  // The fixture keeps its own pointer to the record it registers, so a test can read the run state
  // directly after a command has changed it.
  std::shared_ptr<MigrationManager> manager = std::make_shared<MigrationManager>();
  std::shared_ptr<ProgressManager> progress = std::make_shared<ProgressManager>();
  Dispatcher dispatcher{app, echoing_table()};
};

// Without the shared records: the rejections of unmanaged state.
class UnmanagedStateTest : public ::testing::Test {
 protected:
  testing::RecordingShell shell;
  App app{shell, Settings{}};
  Dispatcher dispatcher{app, echoing_table()};
};

// Every command here gets valid arguments, so the only thing left to fail is the missing record.
// The text has to name the field and the command, both of which differ from what the page sent.
TEST_F(UnmanagedStateTest, EveryKindOfSharedRecord) {
  const std::pair<std::string, json> cases[] = {
      {"pause_migration", json::object()},      {"resume_migration", json::object()},
      {"stop_migration", json::object()},       {"get_current_progress", json::object()},
      {"get_scheduled_jobs", json::object()},   {"remove_scheduled_job", {{"id", "x"}}},
      {"run_migration", kRun},
  };
  // Written out with a promise per call because the waiting helper belongs to the other fixture.
  for (const auto& [command, args] : cases) {
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    dispatcher.handle_call({command, args, "main", [&](CommandReply r) { answered.set_value(r); }});
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().text, "state not managed for field `state` on command `" + command +
                                    "`. You must call `.manage()` before using this command");
  }
  // With the first record registered, the same run call now fails on the second one. This shows
  // that `state` is looked up before `progressManager` and that the rejection names the first
  // record that is missing.
  app.state().manage(std::make_shared<MigrationManager>());
  std::promise<CommandReply> answered;
  auto reply = answered.get_future();
  dispatcher.handle_call({"run_migration", kRun, "main", [&](CommandReply r) { answered.set_value(r); }});
  ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reply.get().text,
            "state not managed for field `progressManager` on command `run_migration`. You must call `.manage()` "
            "before using this command");
}

// Pins the full rejection texts, since the page receives them as they are. Each row changes one
// thing in otherwise valid arguments, except where two faults are combined to show which is
// reported first.
TEST_F(DispatcherTest, RejectionTexts) {
  struct Case {
    const char* command;
    json args;
    std::string rejection;
  };
  // Arguments are read in a fixed order and the first failure wins: with `pass` set to 1 and
  // `port` to "x", the port is reported because it is read earlier. Null arguments count as an
  // empty object. Integers must fit their type, so 70000 fails as u16 and 4294967296, one past the
  // largest u32, fails as an offset, while 993.0 is refused for being a floating point number. The
  // scheduled job rows show that `id` is read before the record is looked up.
  const Case cases[] = {
      {"nope", json::object(), "Command nope not found"},
      {"EXIT_APP", json::object(), "Command EXIT_APP not found"},
      {"exit_ap", json::object(), "Command exit_ap not found"},
      {"login_imap", json::object(),
       "invalid args `server` for command `login_imap`: command login_imap missing required key server"},
      {"login_imap", without(kLogin, {"server", "port"}),
       "invalid args `server` for command `login_imap`: command login_imap missing required key server"},
      {"login_imap", nullptr,
       "invalid args `server` for command `login_imap`: command login_imap missing required key server"},
      {"login_imap", with(kLogin, {{"port", "993"}}),
       "invalid args `port` for command `login_imap`: invalid type: string \"993\", expected u16"},
      {"login_imap", with(kLogin, {{"port", 70000}}),
       "invalid args `port` for command `login_imap`: invalid value: integer `70000`, expected u16"},
      {"login_imap", with(kLogin, {{"port", 993.0}}),
       "invalid args `port` for command `login_imap`: invalid type: floating point `993.0`, expected u16"},
      {"login_imap", with(kLogin, {{"server", 42}}),
       "invalid args `server` for command `login_imap`: invalid type: integer `42`, expected a string"},
      {"login_imap", with(kLogin, {{"server", nullptr}}),
       "invalid args `server` for command `login_imap`: invalid type: null, expected a string"},
      {"login_imap", with(kLogin, {{"useSsl", "true"}}),
       "invalid args `useSsl` for command `login_imap`: invalid type: string \"true\", expected a boolean"},
      {"login_imap", with(kLogin, {{"tenantId", 7}}),
       "invalid args `tenantId` for command `login_imap`: invalid type: integer `7`, expected a string"},
      {"login_imap", with(kLogin, {{"pass", 1}, {"port", "x"}}),
       "invalid args `port` for command `login_imap`: invalid type: string \"x\", expected u16"},
      {"fetch_emails", with(kLogin, {{"folder", "INBOX"}, {"offset", 0}, {"limit", -1}}),
       "invalid args `limit` for command `fetch_emails`: invalid value: integer `-1`, expected u32"},
      {"fetch_emails", with(kLogin, {{"folder", "INBOX"}, {"offset", 4294967296}, {"limit", 5}}),
       "invalid args `offset` for command `fetch_emails`: invalid value: integer `4294967296`, expected u32"},
      {"fetch_emails", with(kLogin, {{"folder", 5}, {"offset", 0}, {"limit", 5}}),
       "invalid args `folder` for command `fetch_emails`: invalid type: integer `5`, expected a string"},
      {"get_scheduled_jobs", json::object(),
       "state not managed for field `state` on command `get_scheduled_jobs`. You must call `.manage()` before "
       "using this command"},
      {"remove_scheduled_job", json::object(),
       "invalid args `id` for command `remove_scheduled_job`: command remove_scheduled_job missing required key id"},
      {"remove_scheduled_job", {{"id", "job-1"}},
       "state not managed for field `state` on command `remove_scheduled_job`. You must call `.manage()` before "
       "using this command"},
      {"run_migration", without(kRun, {"sourceServer"}),
       "invalid args `sourceServer` for command `run_migration`: command run_migration missing required key "
       "sourceServer"},
      {"run_migration", with(kRun, {{"targetPort", "143"}}),
       "invalid args `targetPort` for command `run_migration`: invalid type: string \"143\", expected u16"},
      {"run_migration", with(kRun, {{"useSsl", true}, {"sourceSsl", nullptr}}),
       "invalid args `sourceSsl` for command `run_migration`: invalid type: null, expected a boolean"},
      {"run_migration", with(kRun, {{"targetRefreshToken", 1}}),
       "invalid args `targetRefreshToken` for command `run_migration`: invalid type: integer `1`, expected a "
       "string"},
      {"run_migration", with(kRun, {{"folders", "INBOX"}}),
       "invalid args `folders` for command `run_migration`: invalid type: string \"INBOX\", expected a sequence"},
      {"run_migration", with(kRun, {{"folders", {"INBOX", 3}}}),
       "invalid args `folders` for command `run_migration`: invalid type: integer `3`, expected a string"},
      {"run_migration", with(kRun, {{"filters", without(kFilters, {"namingConvention"})}}),
       "invalid args `filters` for command `run_migration`: missing field `namingConvention`"},
      {"run_migration", with(kRun, {{"filters", "none"}}),
       "invalid args `filters` for command `run_migration`: invalid type: string \"none\", expected struct "
       "FilterSettings"},
      {"run_export", {{"sourceServer", "s"}, {"sourcePort", 993}, {"sourceUser", "u"}, {"sourcePass", "p"},
                      {"sourceSsl", true}, {"folders", json::array()}, {"format", "eml"}, {"filters", kFilters}},
       "invalid args `outputPath` for command `run_export`: command run_export missing required key outputPath"},
      {"add_scheduled_job", json::object(),
       "invalid args `job` for command `add_scheduled_job`: command add_scheduled_job missing required key job"},
      {"add_scheduled_job", {{"job", {{"id", "j"}}}},
       "invalid args `job` for command `add_scheduled_job`: missing field `cron_expression`"},
      {"exchange_oauth_token", {{"provider", "google"}, {"code", "c"}, {"clientId", "id"}, {"redirectUri", 3}},
       "invalid args `redirectUri` for command `exchange_oauth_token`: invalid type: integer `3`, expected a "
       "string"},
      {"download_attachment", with(kLogin, {{"folder", "INBOX"}, {"uid", "7"}}),
       "invalid args `filename` for command `download_attachment`: command download_attachment missing required "
       "key filename"},
  };
  // Both the command and its arguments go into the failure message, because several rows share a
  // command name and would otherwise look alike.
  for (const auto& c : cases) {
    CommandReply r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(r.text, c.rejection) << c.command << " " << c.args.dump();
  }
}

// Arguments may nest as deep as the bound of every JSON text read, the
// argument object counting as the first level; one level more is refused
// with the key named, before the command's body or a task sees it.
TEST_F(DispatcherTest, ArgumentsNestedPastTheBoundAreRefusedByKey) {
  using corvane::testing::nested_arrays;
  struct Case {
    const char* command;
    std::string key;
    std::size_t levels;  // of the argument's own value
  };
  // The argument object is itself one level, so a value of 512 levels makes 513 and is the
  // smallest one refused. The larger counts check that the refusal holds far past the bound as
  // well.
  const Case cases[] = {
      {"login_imap", "server", 512},               // an inline command
      {"fetch_emails", "folder", 600},             // a task
      {"run_migration", "filters", 100000},        // a record's argument
      {"login_imap", "notAnArgument", 25000},      // a key the command does not read
  };
  for (const auto& c : cases) {
    // These are login arguments even for the run command, which lacks `sourceServer` here. The
    // expected text still names the nested key, so the depth check has to come before any argument
    // is read.
    json args = with(kLogin, {{"folder", "INBOX"}, {"offset", 0}, {"limit", 10}});
    args[c.key] = nested_arrays(c.levels);
    CommandReply r = call(c.command, std::move(args));
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.text, "invalid args `" + c.key + "` for command `" + c.command +
                          "`: JSON nesting deeper than 512 levels")
        << c.command;
  }
  // At the bound the value is read as the command reads it: here a text
  // that is no text.
  json args = kLogin;
  // 511 levels plus the argument object make exactly 512, which is allowed. The call then fails
  // for the ordinary reason that a sequence is not a string, which proves that the value got past
  // the depth check.
  args["server"] = nested_arrays(511);
  CommandReply r = call("login_imap", std::move(args));
  EXPECT_EQ(r.text, "invalid args `server` for command `login_imap`: invalid type: sequence, expected a string");
}

// Covers the optional texts when absent, null, empty and filled. Absent and null both end up as no
// value, while an empty string is kept as one, so code that asks whether a client id was given
// must expect "".
TEST_F(DispatcherTest, ConnectionBlockReadsEveryKindOfOptionalText) {
  CommandReply absent = call("login_imap", kLogin);
  ASSERT_TRUE(absent.ok) << absent.text;
  EXPECT_EQ(absent.text,
            R"({"server":"imap.example.org","port":993,"user":"ann","pass":"pw","useSsl":true,)"
            R"("tenantId":null,"clientId":null,"clientSecret":null})");

  CommandReply given = call("login_imap", with(kLogin, {{"tenantId", nullptr}, {"clientId", ""}, {"clientSecret", "s"}}));
  ASSERT_TRUE(given.ok) << given.text;
  auto j = json::parse(given.text);
  EXPECT_TRUE(j["tenantId"].is_null());
  EXPECT_EQ(j["clientId"], "") << "an empty text counts as given";
  EXPECT_EQ(j["clientSecret"], "s");

  // 65535 is the largest u16 and must be accepted; the rejection cases cover the other side of
  // that limit.
  CommandReply bounds = call("login_imap", with(kLogin, {{"port", 65535}}));
  ASSERT_TRUE(bounds.ok) << bounds.text;
  EXPECT_EQ(json::parse(bounds.text)["port"], 65535);
}

TEST_F(DispatcherTest, RunMigrationReadsBothBlocksAndItsRecords) {
  // The page sends junk under the names of the two shared records. The call still succeeds and
  // `shared` is true, so those fields are filled from the registered records and the page's values
  // are never parsed for them.
  CommandReply r = call("run_migration", with(kRun, {{"progressManager", "page"}, {"state", 0}}));
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text,
            R"({"source":{"server":"imap.source.org","port":993,"user":"ann","pass":"pw","useSsl":true,)"
            R"("tenantId":null,"clientId":null,"clientSecret":null},"sourceRefreshToken":"rt",)"
            R"("target":{"server":"imap.target.org","port":143,"user":"bob","pass":"pw2","useSsl":false,)"
            R"("tenantId":null,"clientId":null,"clientSecret":null},"folders":["INBOX","Sent"],)"
            R"("targetLabel":"Imported","filters.targetPath":"Backup","shared":true})");
}

TEST_F(DispatcherTest, GetCurrentProgressAnswersTheRecord) {
  // Before any progress is sent, the record answers with zeros, an empty folder and not running,
  // so the page can ask at any time without a special case.
  EXPECT_EQ(call("get_current_progress").text, R"({"current":0,"total":0,"folder":"","is_running":false})");
  // Sending progress updates the record that the command later reads: 3 of 10 comes back with
  // `is_running` true. The quotes in the folder name check that the reply is escaped as JSON.
  emit_migration_progress(shell, *progress, 3, 10, "Sent \"old\"");
  EXPECT_EQ(call("get_current_progress", {{"state", nullptr}}).text,
            R"({"current":3,"total":10,"folder":"Sent \"old\"","is_running":true})");
}

TEST_F(DispatcherTest, FetchEmailsReadsItsCounts) {
  CommandReply r = call("fetch_emails", with(kLogin, {{"folder", "INBOX"}, {"offset", 0}, {"limit", 50}}));
  ASSERT_TRUE(r.ok) << r.text;
  auto j = json::parse(r.text);
  EXPECT_EQ(j["folder"], "INBOX");
  EXPECT_EQ(j["offset"], 0);
  EXPECT_EQ(j["limit"], 50);
}

TEST_F(DispatcherTest, SuppliedArgumentsSentByThePageAreIgnored) {
  // A page key `state` does not replace the registered record.
  CommandReply paused = call("pause_migration", {{"state", 2}, {"app", "x"}, {"window", "welcome"}});
  // The pause works although the page sent 2 as `state`, and the fixture's own record is the one
  // that changes.
  ASSERT_TRUE(paused.ok) << paused.text;
  EXPECT_EQ(paused.text, "null");
  EXPECT_EQ(manager->get(), RunControl::Paused);

  // A page key `window` does not change the calling window.
  CommandReply started = call("start_app", {{"window", "welcome"}, {"app", nullptr}, {"extra", 1}}, "main");
  ASSERT_TRUE(started.ok) << started.text;
  // The window operations name main, the window the call came from, not the welcome window that
  // the page put into its arguments.
  EXPECT_EQ(shell.window_ops(), (std::vector<std::string>{"show main", "focus main"}));

  // Extra keys next to the real arguments are passed over.
  CommandReply login = call("login_imap", with(kLogin, {{"state", "x"}, {"unknownKey", {1, 2}}}));
  EXPECT_TRUE(login.ok) << login.text;
}

// Separates a command that is known but has no body from an unknown name: the text differs, and
// faulty arguments are still reported ahead of the missing body.
TEST_F(DispatcherTest, CommandsWithoutABodyInThisBuildSaySo) {
  CommandReply r = call("detect_thunderbird_path");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "detect_thunderbird_path is not available in this build");

  // Their arguments are still read first.
  EXPECT_EQ(call("fetch_email_details", with(kLogin, {{"folder", "INBOX"}})).text,
            "invalid args `uid` for command `fetch_email_details`: command fetch_email_details missing required "
            "key uid");
  // With `uid` supplied nothing is left to reject in the arguments, so the same command now
  // reaches the check for a body.
  EXPECT_EQ(call("fetch_email_details", with(kLogin, {{"folder", "INBOX"}, {"uid", "12"}})).text,
            "fetch_email_details is not available in this build");
  EXPECT_EQ(call("run_export", {{"sourceServer", "s"}, {"sourcePort", 993}, {"sourceUser", "u"}, {"sourcePass", "p"},
                                {"sourceSsl", true}, {"folders", json::array()}, {"format", "eml"},
                                {"outputPath", "/tmp/out"}, {"filters", kFilters}})
                .text,
            "run_export is not available in this build");
}

TEST_F(DispatcherTest, RunControlCommandsThroughTheTable) {
  EXPECT_EQ(call("pause_migration").text, "null");
  EXPECT_EQ(manager->get(), RunControl::Paused);
  EXPECT_EQ(call("resume_migration").text, "null");
  EXPECT_EQ(manager->get(), RunControl::Running);
  EXPECT_EQ(call("stop_migration").text, "null");
  EXPECT_EQ(manager->get(), RunControl::Stopped);
  // Stopped is final for these commands. Resume and pause still answer null as if they had worked,
  // but the record stays at Stopped, so a caller cannot learn from the reply whether the state
  // changed.
  EXPECT_EQ(call("resume_migration").text, "null");
  EXPECT_EQ(call("pause_migration").text, "null");
  EXPECT_EQ(manager->get(), RunControl::Stopped);
}

TEST_F(DispatcherTest, WindowAndApplicationCommandsThroughTheTable) {
  // The call comes from the splash window, and afterwards main is the only visible one.
  EXPECT_EQ(call("close_splashscreen", json::object(), "splash").text, "null");
  EXPECT_EQ(shell.visible_windows(), (std::set<std::string>{"main"}));
  app.set_tray_shown(true);
  EXPECT_EQ(call("minimize_to_tray").text, "null");
  EXPECT_TRUE(shell.visible_windows().empty());

  // An error from the shell becomes the rejection text unchanged, with no command name put in
  // front of it, unlike the text for a body that throws.
  shell.set_open_folder_error("No such file or directory (os error 2)");
  CommandReply opened = call("open_log_folder");
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.text, "No such file or directory (os error 2)");
  // The shell notes the folder even though it was told to fail, so the path can be checked on the
  // failing call.
  EXPECT_EQ(shell.opened_folders().back(), std::filesystem::path("/nonexistent/corvane-test/logs"));

  EXPECT_EQ(call("exit_app").text, "null");
  // The recording shell stores the exit code instead of ending the process, which is why the test
  // can go on after the call.
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(DispatcherTest, EveryCommandOfTheTableRunsAsItsRowSays) {
  // An inline command holds up the calling thread until it has answered, while a task leaves it
  // free. Moving a name from one list to the other therefore changes what the caller may wait on,
  // not just the table.
  const std::vector<std::string> inline_commands = {
      "exit_app", "start_app", "close_splashscreen", "minimize_to_tray", "minimize_window",
      "close_window", "open_log_folder", "pause_migration", "resume_migration", "get_current_progress"};
  const std::vector<std::string> task_commands = {
      "stop_migration", "login_imap", "fetch_emails", "fetch_email_details", "get_attachment_preview",
      "download_attachment", "exchange_oauth_token", "run_migration", "run_export", "detect_thunderbird_path",
      "add_scheduled_job", "remove_scheduled_job", "get_scheduled_jobs"};
  for (const auto& name : inline_commands) EXPECT_EQ(dispatcher.run_mode(name), RunMode::Inline) << name;
  for (const auto& name : task_commands) EXPECT_EQ(dispatcher.run_mode(name), RunMode::Task) << name;
  // Names are matched by case, and an unknown one gives no mode rather than a default.
  EXPECT_EQ(dispatcher.run_mode("Exit_app"), std::nullopt);
}

TEST(CommandTableTest, TheApplicationTableKeepsTheOrderOfItsRows) {
  // Compared as a list, not a set, so a row that is added, dropped or moved fails here and must be
  // changed in both places.
  EXPECT_EQ(application_command_table().names(),
            (std::vector<std::string>{
                "exit_app", "start_app", "close_splashscreen", "minimize_to_tray", "minimize_window", "close_window",
                "open_log_folder", "pause_migration", "resume_migration", "get_current_progress", "stop_migration",
                "login_imap", "fetch_emails", "fetch_email_details", "get_attachment_preview", "download_attachment",
                "exchange_oauth_token", "run_migration", "run_export", "detect_thunderbird_path", "add_scheduled_job",
                "remove_scheduled_job", "get_scheduled_jobs", "seal_text", "unseal_text"}));
}

TEST(CommandTableTest, RefusesASecondRowForANameAndABodyOfAnotherType) {
  CommandTable t = application_command_table();
  // Two subsystems claiming one name fail when the table is assembled.
  EXPECT_THROW(t.add<NoArgs>("run_export", RunMode::Task, read_no_arguments, nullptr), std::logic_error);
  // Replacing or clearing needs an existing row, so a misspelt name in a test's table fails at
  // once instead of leaving the real body in place.
  EXPECT_THROW(t.replace_body<NoArgs>("no_such_command", nullptr), std::logic_error);
  EXPECT_THROW(t.clear_body("no_such_command"), std::logic_error);
  // The row remembers its argument type. A replacement for another type is refused when the table
  // is built, not when the command is first called.
  EXPECT_THROW(t.replace_body<NoArgs>("login_imap", nullptr), std::bad_any_cast);
  // Still the 25 names of the application's table, so the refused second row left nothing behind.
  EXPECT_EQ(t.names().size(), 25u);
}

TEST_F(DispatcherTest, ABodyThatThrowsIsStillAnsweredOnce) {
  CommandTable t = application_command_table();
  t.replace_body<LoginImapArgs>(
      "login_imap", [](App&, const LoginImapArgs&) -> Result<std::string> { throw std::runtime_error("socket gone"); });
  // One task command and one inline command, because the exception leaves the body on a worker in
  // the first case and on the calling thread in the second. Both have to end in a reply.
  t.replace_body<WindowArgs>(
      "close_window", [](App&, const WindowArgs&) -> Result<std::string> { throw std::runtime_error("no window"); });
  Dispatcher throwing(app, std::move(t));
  for (const auto& [name, args] : {std::pair<std::string, json>{"login_imap", kLogin}, {"close_window", json::object()}}) {
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    // A promise accepts a single value, so a second reply for the same call would make `set_value`
    // throw.
    throwing.handle_call({name, args, "main", [&](CommandReply r) { answered.set_value(r); }});
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready) << name;
    CommandReply r = reply.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "command " + name + " failed: " + (name == "login_imap" ? "socket gone" : "no window"));
  }
}

TEST_F(DispatcherTest, UnknownNameIsNotHandledAndNotAnswered) {
  bool answered = false;
  // The lower-level entry returns false for an unknown name and leaves the callback alone, so its
  // caller must produce an answer. `handle_call` does so with the "not found" text checked among
  // the rejections.
  EXPECT_FALSE(dispatcher.dispatch_command({"login", json::object(), "main", [&](CommandReply) { answered = true; }}));
  EXPECT_FALSE(answered);
}

// A body that blocks until released, as a long IMAP read would.
class BlockedTaskTest : public DispatcherTest {
 protected:
  // The dispatcher is the last member, so the promises that the blocking body uses exist before
  // its table is built, and the dispatcher is destroyed before them.
  BlockedTaskTest() : blocking{app, blocking_table()} {}

  CommandTable blocking_table() {
    CommandTable t = application_command_table();
    t.replace_body<LoginImapArgs>("login_imap", [this](App&, const LoginImapArgs& a) -> Result<std::string> {
      // Only the server name "slow" blocks; any other login answers at once, which lets one table
      // serve both kinds of call in the same test.
      if (a.connection.server == "slow") {
        // Tells the test that the body is really running. The promise can be filled once, so a
        // test may send only one slow login.
        entered.set_value();
        released.wait();
      }
      return std::string("\"" + a.connection.server + "\"");
    });
    return t;
  }

  std::promise<void> entered;
  std::promise<void> release;
  // Must be declared after `release`, because its initializer takes the future from that promise.
  std::shared_future<void> released = release.get_future().share();
  Dispatcher blocking;
};

// Checks that one blocked task holds up neither inline commands nor other tasks, which is what
// lets a user pause or stop a run during a long read.
TEST_F(BlockedTaskTest, PauseAndStopAnswerWhileATaskIsBlocked) {
  std::promise<CommandReply> slow_answer;
  auto slow = slow_answer.get_future();
  ASSERT_TRUE(blocking.dispatch_command(
      {"login_imap", with(kLogin, {{"server", "slow"}}), "main", [&](CommandReply r) { slow_answer.set_value(r); }}));
  // Without this wait the slow body might not have started yet, and the later answers would prove
  // nothing about a blocked worker.
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);

  // Inline: answered before dispatch_command returns.
  std::optional<CommandReply> paused;
  // A plain optional is enough here because the callback runs on this thread before the call
  // returns; a task would need a promise.
  blocking.dispatch_command({"pause_migration", json::object(), "main", [&](CommandReply r) { paused = r; }});
  ASSERT_TRUE(paused.has_value());
  EXPECT_EQ(paused->text, "null");
  EXPECT_EQ(manager->get(), RunControl::Paused);

  // A task: answered on another worker while the first is still blocked.
  std::promise<CommandReply> stop_answer;
  auto stopped = stop_answer.get_future();
  blocking.dispatch_command({"stop_migration", json::object(), "main", [&](CommandReply r) { stop_answer.set_value(r); }});
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(stopped.get().text, "null");
  EXPECT_EQ(manager->get(), RunControl::Stopped);

  // A second login answers on its own, before the first.
  std::promise<CommandReply> quick_answer;
  auto quick = quick_answer.get_future();
  blocking.dispatch_command({"login_imap", kLogin, "main", [&](CommandReply r) { quick_answer.set_value(r); }});
  ASSERT_EQ(quick.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(quick.get().text, "\"imap.example.org\"");
  // A zero wait only asks for the current status. The timeout shows that the first login is still
  // open although two later tasks have already answered.
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);

  release.set_value();
  ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(slow.get().text, "\"slow\"");
}

TEST_F(BlockedTaskTest, ATaskCommandReturnsBeforeItsBodyEnds) {
  std::promise<CommandReply> answer;
  auto reply = answer.get_future();
  blocking.dispatch_command(
      {"login_imap", with(kLogin, {{"server", "slow"}}), "main", [&](CommandReply r) { answer.set_value(r); }});
  // An EXPECT rather than an ASSERT, so that the test still reaches the release below when this
  // check fails and the body does not stay blocked.
  EXPECT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(reply.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace corvane
