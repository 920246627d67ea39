// Virtual folders in a migration: the mail of a Google source comes from the
// private Dovecot, its calendar and contacts from the REST stand-in; each
// item lands in the target as a message carrying it as an attachment.
#include <gtest/gtest.h>

#include <regex>

#include "dovecot_mailbox.h"
#include "https/https_stand_in.h"
#include "imap_service/migration/migrate_account.h"
#include "item_parser.h"
#include "platform/base64/base64.h"

namespace corvane::migration {
namespace {

using testing::DovecotServer;
using testing::DovecotUser;
using testing::HttpsStandIn;
using testing::ScriptedAnswer;

// Uses the plain port, so TLS is off. A test that needs a provider copies this account and changes
// the copy's server; the IMAP openers get the unchanged account, so the mail still comes from
// Dovecot.
session::AccountConfig dovecot_account(const DovecotUser& user) {
  session::AccountConfig a;
  a.server = "127.0.0.1";
  a.port = DovecotServer::instance().plain_port();
  a.user = user.name;
  a.pass = user.password;
  a.use_ssl = false;
  return a;
}

Settings settings_for(const HttpsStandIn& server) {
  Settings s;
  s.extra_ca_file = HttpsStandIn::ca_file();
  s.google_calendar_root = server.root() + "/gcal";
  s.google_people_root = server.root() + "/people";
  s.google_tasks_root = server.root() + "/gtasks";
  s.graph_root = server.root() + "/v1.0";
  return s;
}

// Scripts three listed events and one contact. The event "gone" is listed but answers 404 when
// fetched, so it counts towards the total yet cannot land; e1 has clock times and e3 is an all-day
// event.
void script_google(HttpsStandIn& server) {
  server.on("GET", "/gcal/calendar/v3/calendars/primary/events",
            ScriptedAnswer{200, R"({"items":[{"id":"e1"},{"id":"gone"},{"id":"e3"}]})"});
  server.on("GET", "/gcal/calendar/v3/calendars/primary/events/e1",
            ScriptedAnswer{200, R"({"summary":"Kick-off","start":{"dateTime":"2024-03-05T10:00:00Z"},"end":{"dateTime":"2024-03-05T11:00:00Z"}})"});
  server.on("GET", "/gcal/calendar/v3/calendars/primary/events/gone",
            ScriptedAnswer{404, R"({"error":{"code":404,"message":"Not Found"}})"});
  server.on("GET", "/gcal/calendar/v3/calendars/primary/events/e3",
            ScriptedAnswer{200, R"({"summary":"Review","start":{"date":"2024-03-07"},"end":{"date":"2024-03-08"}})"});
  server.on("GET", "/people/v1/people/me/connections",
            ScriptedAnswer{200, R"({"connections":[{"resourceName":"people/c1"}]})"});
  server.on("GET", "/people/v1/people/c1",
            ScriptedAnswer{200, R"({"names":[{"displayName":"Ana Ruiz","givenName":"Ana","familyName":"Ruiz"}]})"});
  // Listing the tasks is refused: the folder is left out, silently.
  server.on("GET", "/gtasks/tasks/v1/lists/@default/tasks", ScriptedAnswer{403, R"({"error":{"message":"denied"}})"});
}

// The attachment of a wrapped item, decoded.
std::string attachment_of(const std::string& message) {
  // Searching from Content-Disposition skips the blank lines that end the message's own header and
  // any earlier part; the 4 steps over the CRLFCRLF itself. The message must therefore hold an
  // attachment part.
  std::size_t start = message.find("\r\n\r\n", message.find("Content-Disposition")) + 4;
  std::size_t end = message.find("\r\n--boundary_v1--", start);
  // The base64 text is wrapped into lines, and the line ends have to go before it is decoded.
  std::string encoded = std::regex_replace(message.substr(start, end - start), std::regex("\r\n"), "");
  return base64::decode(encoded).value_or("");
}

// One call of the progress callback. The defaulted comparison lets a test compare the whole
// sequence of calls at once.
struct Progress {
  std::uint32_t current, total;
  std::string folder;
  bool operator==(const Progress&) const = default;
};

TEST(VirtualMigration, GoogleItemsLandWrappedUnderTheLabel) {
  auto& dovecot = DovecotServer::instance();
  auto users = dovecot.add_users({"vsrc", "vdst"});
  // These two mails are the first two of the six items the run announces.
  dovecot.seed(users[0], "INBOX", {testing::make_test_message("one"), testing::make_test_message("two")});
  HttpsStandIn rest;
  script_google(rest);
  const Settings settings = settings_for(rest);

  // This copy goes to the virtual side alone; its password stands as the access token, which the
  // last check of the test looks for in the requests.
  session::AccountConfig gmail = dovecot_account(users[0]);
  gmail.server = "imap.gmail.com";  // the REST side is chosen by the server text
  gmail.pass = "google-token";
  const session::AccountConfig source = dovecot_account(users[0]), target = dovecot_account(users[1]);
  MigrationStores stores{imap_source_opener(settings, source), imap_target_opener(settings, target),
                         virtual_item_source(settings, gmail)};
  records::FilterSettings filters;
  // Gives each source folder its own folder below the label, such as Backup/INBOX. Without it the
  // items land in the label folder itself, as the later tests show.
  filters.maintain_folder_tree = true;
  // The selection is out of order and names the calendar twice. The total stays at 2 mails + 3
  // events + 1 contact = 6; counting the calendar again would make it 9.
  MigrationRequest request{{"virtual_contacts", "INBOX", "virtual_tasks", "virtual_journals", "virtual_calendar",
                            "virtual_calendar"},
                           filters, "Backup", std::nullopt};
  MigrationManager control;
  // Five calls are expected for a total of six: the event that answers 404 reports no step, so the
  // contact comes as 5 of 6 and the count does not reach the total.
  std::vector<Progress> progress;
  Status run = run_migration_loop(stores, request, control, [&](std::uint32_t c, std::uint32_t t, const std::string& f) {
    progress.push_back({c, t, f});
  });
  ASSERT_TRUE(run.ok()) << run.error();

  // Mail first, then calendar before contacts, whatever the selection's order.
  EXPECT_EQ(progress, (std::vector<Progress>{{1, 6, "INBOX"},
                                             {2, 6, "INBOX"},
                                             {3, 6, "virtual_calendar"},
                                             {4, 6, "virtual_calendar"},
                                             {5, 6, "virtual_contacts"}}));
  auto names = testing::folder_names(users[1]);
  for (const char* folder : {"Backup", "Backup/INBOX", "Backup/virtual_calendar", "Backup/virtual_contacts"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), folder), names.end()) << folder;
  }
  // Neither the refused task list nor the journals yield an item, and a folder without items is
  // not created in the target.
  EXPECT_EQ(std::find(names.begin(), names.end(), "Backup/virtual_tasks"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Backup/virtual_journals"), names.end());

  auto events = testing::read_folder(users[1], "Backup/virtual_calendar");
  // Ends the test on a wrong count, because the loop below indexes summaries with the position of
  // the event.
  ASSERT_EQ(events.size(), 2u);
  const char* summaries[] = {"Kick-off", "Review"};
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::string& m = events[i].bytes;
    // Compared from the first byte, so these three headers must open the message in exactly this
    // order.
    const std::string head =
        "Subject: Calendar Appointment\r\nX-Zentaro-Virtual-Type: virtual_calendar\r\nMIME-Version: 1.0\r\n";
    EXPECT_EQ(m.substr(0, head.size()), head);
    EXPECT_NE(m.find("name=\"event.ics\""), std::string::npos);
    // Parsing the decoded attachment back shows that the event survived both the conversion to
    // iCalendar text and the wrapping.
    auto parsed = virtual_folders::parse_item_text(attachment_of(m), ".ics");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.props["SUMMARY"], summaries[i]);
  }
  auto contacts = testing::read_folder(users[1], "Backup/virtual_contacts");
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_NE(contacts[0].bytes.find("This is an exported Contact Info item."), std::string::npos);
  auto card = virtual_folders::parse_item_text(attachment_of(contacts[0].bytes), ".vcf");
  ASSERT_TRUE(card.ok) << card.error;
  EXPECT_EQ(card.props["FN"], "Ana Ruiz");
  // The token must reach calendar, contacts and tasks alike, the refused and missing ones
  // included.
  for (const auto& r : rest.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer google-token");
}

// Covers failures at three levels in one run: one task list of three, a whole folder, and a single
// item. The run must still succeed and name each of them.
TEST(VirtualMigration, ARefusedTaskListLeavesTheOtherListsMigrated) {
  auto& dovecot = DovecotServer::instance();
  auto users = dovecot.add_users({"vtodosrc", "vtododst"});
  HttpsStandIn rest;
  // The list "gone" has no displayName, and the expected text below calls it by the folder's name,
  // Tasks.
  rest.on("GET", "/v1.0/me/todo/lists",
          ScriptedAnswer{200, R"({"value":[{"id":"L1","displayName":"Work"},{"id":"gone"},{"id":"L3"}]})"});
  rest.on("GET", "/v1.0/me/todo/lists/L1/tasks", ScriptedAnswer{200, R"({"value":[{"id":"t1"}]})"});
  rest.on("GET", "/v1.0/me/todo/lists/gone/tasks", ScriptedAnswer{404, R"({"error":{"message":"Not found"}})"});
  rest.on("GET", "/v1.0/me/todo/lists/L3/tasks", ScriptedAnswer{200, R"({"value":[{"id":"t3"},{"id":"t4"}]})"});
  rest.on("GET", "/v1.0/me/todo/lists/L1/tasks/t1", ScriptedAnswer{200, R"({"title":"Report"})"});
  rest.on("GET", "/v1.0/me/todo/lists/L3/tasks/t3", ScriptedAnswer{200, R"({"title":"Call"})"});
  // This task is listed but cannot be fetched, so of t1, t3 and t4 two land in the target.
  rest.on("GET", "/v1.0/me/todo/lists/L3/tasks/t4", ScriptedAnswer{503, R"({"error":{"message":"Busy"}})"});
  const Settings settings = settings_for(rest);
  session::AccountConfig microsoft = dovecot_account(users[0]);
  microsoft.server = "outlook.office365.com";
  const session::AccountConfig source = dovecot_account(users[0]), target = dovecot_account(users[1]);
  // Handed over by pointer and filled during the run, so it has to outlive the stores that use it.
  virtual_folders::PassedOver passed_over;
  MigrationStores stores{imap_source_opener(settings, source), imap_target_opener(settings, target),
                         virtual_item_source(settings, microsoft, &passed_over)};
  MigrationRequest request{{"virtual_tasks", "virtual_calendar"}, {}, "Backup", std::nullopt};
  MigrationManager control;
  Status run = run_migration_loop(stores, request, control, [](std::uint32_t, std::uint32_t, const std::string&) {});
  // The status stays a success although items were left out; what is missing shows up when
  // passed_over turns the status into an outcome.
  ASSERT_TRUE(run.ok()) << run.error();
  // The run copied what it could, and its end says what it left out, in
  // the order the first pass met it (the folders as they were chosen).
  EXPECT_EQ(passed_over.outcome(run, "Migration").error(),
            "Migration finished, but some virtual items were left out: Tasks: task list Tasks was refused "
            "(Microsoft Graph error (Status 404 Not Found): Not found); the folder Calendar could not be listed "
            "(Microsoft Graph error (Status 404 Not Found): no scripted answer); item L3/t4 of Tasks could not be "
            "fetched (Microsoft Graph error (Status 503 Service Unavailable): Busy)");
  auto tasks = testing::read_folder(users[1], "Backup");
  // Guards the indexing of titles below. The tasks arrive in the order of their lists, L1 before
  // L3.
  ASSERT_EQ(tasks.size(), 2u);
  const char* titles[] = {"Report", "Call"};
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    auto parsed = virtual_folders::parse_item_text(attachment_of(tasks[i].bytes), ".ics");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.props["SUMMARY"], titles[i]);
  }
}

// The calendar offers three events, and the callback asks for a stop at the first progress call.
// One message must be stored, no further call may follow, and the run must not report the stop as
// an error.
TEST(VirtualMigration, AStopDuringTheItemsEndsTheRunAsASuccess) {
  auto& dovecot = DovecotServer::instance();
  auto users = dovecot.add_users({"vstopsrc", "vstopdst"});
  HttpsStandIn rest;
  script_google(rest);
  const Settings settings = settings_for(rest);
  session::AccountConfig gmail = dovecot_account(users[0]);
  // Not a real Gmail host, but the text "gmail" in it is enough to select the Google side.
  gmail.server = "gmail.example";
  const session::AccountConfig source = dovecot_account(users[0]), target = dovecot_account(users[1]);
  MigrationStores stores{imap_source_opener(settings, source), imap_target_opener(settings, target),
                         virtual_item_source(settings, gmail)};
  MigrationRequest request{{"virtual_calendar"}, {}, "Only", std::nullopt};
  MigrationManager control;
  int calls = 0;
  Status run = run_migration_loop(stores, request, control, [&](std::uint32_t, std::uint32_t, const std::string&) {
    ++calls;
    // Stopping from inside the callback makes the moment exact, with no second thread or timing
    // involved.
    control.stop();
  });
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(testing::read_folder(users[1], "Only").size(), 1u);
}

// Checks which server texts select a REST side, and that building the item source sends no
// request.
TEST(VirtualMigration, SourcesWithoutVirtualFoldersListNothing) {
  HttpsStandIn rest;
  const Settings settings = settings_for(rest);
  // The upper-case name shows that the match is case-sensitive: it lists nothing although
  // imap.gmail.com would.
  for (const char* server : {"imap.zoho.eu", "imap.example.org", "IMAP.GMAIL.COM"}) {
    session::AccountConfig a;
    a.server = server;
    EXPECT_TRUE(virtual_item_source(settings, a).folders.empty()) << server;
  }
  session::AccountConfig microsoft;
  microsoft.server = "outlook.office365.com";
  // The folders are known from the server text alone, without user or password, and come in this
  // fixed order.
  EXPECT_EQ(virtual_item_source(settings, microsoft).folders,
            (std::vector<std::string>{"virtual_calendar", "virtual_contacts", "virtual_tasks", "virtual_journals"}));
  EXPECT_TRUE(rest.requests().empty());
}

}  // namespace
}  // namespace corvane::migration
