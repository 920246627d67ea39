// Virtual folders in an export over IMAP: the mail of a Google account comes
// from the private Dovecot, its calendar, contacts and tasks from the REST
// stand-in; the items follow all mail, bare, and the built converter writes
// them as .ics and .vcf files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "dovecot_mailbox.h"
#include "https/https_stand_in.h"
#include "imap_service/runs/imap_message_source.h"
#include "imap_service/export/export_roads.h"
#include "imap_service/export/run_export.h"
#include "imap_service/session/imap_connect.h"
#include "item_parser.h"
#include "support/recording_shell.h"
#include "support/temp_folder.h"

namespace corvane::exporting {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DovecotServer;
using testing::DovecotUser;
using testing::HttpsStandIn;
using testing::ScriptedAnswer;
using virtual_folders::parse_item_text;

// Runs the export's fetch against a private mail server and scripted REST answers, and checks what
// comes out, in which order and under which counters. The fixture sets the REST roots before a
// test body starts; seed() then creates a mail user and the account, and roads() ties the
// application's own export steps to that mailbox. Tests that replace the progress call gather what
// it receives as Handed records, while the last one runs the converter and reads its files back.
// An account's server text picks the REST side, yet its mail still comes from Dovecot, so seed()
// has to come before an export starts.
struct Handed {
  std::uint32_t current, total;
  std::string folder, item;
};

// Shared state of the tests. The account given to the export and the one that is really signed in
// to are kept apart, so a test can name a public mail server without a connection to it. The pause
// and stop tests act on the same state object that is passed to the export.
struct VirtualExport : ::testing::Test {
  DovecotServer& dovecot = DovecotServer::instance();
  HttpsStandIn rest;
  Settings settings;
  MigrationManager state{RunControl::Running, 20ms};
  session::AccountConfig mailbox;  // the IMAP side, on Dovecot
  session::AccountConfig gmail;    // the account the export is given
  DovecotUser user;

  // The Google answers are scripted for every test, including those that use another service; such
  // tests add their own roots and answers afterwards.
  void SetUp() override {
    settings.extra_ca_file = HttpsStandIn::ca_file();
    settings.google_calendar_root = rest.root() + "/gcal";
    settings.google_people_root = rest.root() + "/people";
    settings.google_tasks_root = rest.root() + "/gtasks";
    script_google();
  }

  // The Dovecot instance is shared, so each test passes its own user name to keep its folders
  // apart. The three INBOX and two Sent messages are the base of the counts the tests expect.
  void seed(const std::string& name) {
    user = dovecot.add_user(name);
    std::vector<std::string> inbox, sent;
    for (int i = 0; i < 3; ++i) inbox.push_back(testing::make_test_message("In " + std::to_string(i)));
    for (int i = 0; i < 2; ++i) sent.push_back(testing::make_test_message("Out " + std::to_string(i)));
    dovecot.seed(user, "INBOX", inbox);
    dovecot.seed(user, "Sent", sent);
    mailbox.server = "127.0.0.1";
    mailbox.port = dovecot.plain_port();
    mailbox.user = user.name;
    mailbox.pass = user.password;
    mailbox.use_ssl = false;
    // Copied only once the login is filled in; port, user and password stay those of Dovecot, and
    // just the server text differs.
    gmail = mailbox;
    gmail.server = "imap.gmail.com";  // the REST side is chosen by the server text
  }

  void script_google() {
    // The list names three events, but the one called "gone" answers 404 when it is read. It is
    // therefore counted in the total and not handed on, which is why totals and handed items
    // differ by one.
    rest.on("GET", "/gcal/calendar/v3/calendars/primary/events",
            ScriptedAnswer{200, R"({"items":[{"id":"e1"},{"id":"gone"},{"id":"e3"}]})"});
    // The times carry a +01:00 offset, so 10:00 has to come out as 09:00 UTC, 20240305T090000Z in
    // the item.
    rest.on("GET", "/gcal/calendar/v3/calendars/primary/events/e1",
            ScriptedAnswer{200, R"({"summary":"Kick-off","description":"Room 4\nbring slides",)"
                                R"("start":{"dateTime":"2024-03-05T10:00:00+01:00"},"end":{"dateTime":"2024-03-05T11:00:00+01:00"}})"});
    rest.on("GET", "/gcal/calendar/v3/calendars/primary/events/gone",
            ScriptedAnswer{404, R"({"error":{"code":404,"message":"Not Found"}})"});
    rest.on("GET", "/gcal/calendar/v3/calendars/primary/events/e3",
            ScriptedAnswer{200, R"({"summary":"Review","start":{"date":"2024-03-07"},"end":{"date":"2024-03-08"}})"});
    rest.on("GET", "/people/v1/people/me/connections",
            ScriptedAnswer{200, R"({"connections":[{"resourceName":"people/c1"}]})"});
    rest.on("GET", "/people/v1/people/c1",
            ScriptedAnswer{200, R"({"names":[{"displayName":"Ana Ruiz","givenName":"Ana","familyName":"Ruiz"}],)"
                                R"("emailAddresses":[{"value":"ana@example.com"}]})"});
    rest.on("GET", "/gtasks/tasks/v1/lists/@default/tasks", ScriptedAnswer{200, R"({"items":[{"id":"k1"}]})"});
    rest.on("GET", "/gtasks/tasks/v1/lists/@default/tasks/k1",
            ScriptedAnswer{200, R"({"title":"Call back","status":"needsAction","due":"2024-03-09T00:00:00.000Z"})"});
  }

  // The application's virtual steps for the Google account; the IMAP side
  // opens the Dovecot mailbox (no gmail name resolves here).
  ExportRoads roads() const {
    ExportRoads r = application_export_roads(settings);
    // Ignores the account it is called with and signs in to the Dovecot mailbox. It captures the
    // fixture and reads the mailbox when the source is opened, so the roads must not outlive the
    // fixture. A failed sign-in is passed on as the export's own failure.
    r.open_source = [this](const session::AccountConfig&) -> Result<std::unique_ptr<runs::MessageSource>> {
      auto signed_in = session::open_session(mailbox, settings);
      if (!signed_in) return signed_in.failure();
      return runs::make_imap_message_source(std::move(signed_in.value()));
    };
    return r;
  }

  // Compares the whole path, so a request for .../events/e1 does not count as one for the list at
  // .../events.
  std::size_t requests_to(const std::string& path) const {
    const auto sent = rest.requests();
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [&](const auto& r) { return r.path == path; }));
  }

  // The progress call that keeps every item handed on, in order.
  static ExportProgress recording(std::vector<Handed>& handed) {
    // Holds a reference to the caller's vector, which must outlive the returned call. The empty
    // status means success and lets the export go on.
    return [&handed](std::uint32_t current, std::uint32_t total, const std::string& folder, std::string item,
                     const MessageState&) -> Status {
      handed.push_back({current, total, folder, std::move(item)});
      return {};
    };
  }
};

TEST_F(VirtualExport, ItemsFollowAllMailBareAndParse) {
  seed("vexp");
  // Read back from the server before the export, so the comparison below is with the stored bytes.
  const auto inbox = testing::read_folder(user, "INBOX");
  std::vector<Handed> handed;
  const ExportProgress progress = recording(handed);
  const ExportRoads r = roads();
  records::FilterSettings filters;
  // The virtual calendar is asked for between INBOX and Sent on purpose of order: the expected
  // list below has it after Sent, since mail comes first whatever the position in the request.
  ASSERT_TRUE(export_fetch(gmail, {"INBOX", "virtual_calendar", "Sent", "virtual_contacts", "virtual_tasks"}, filters,
                           state, std::nullopt, progress, r));

  // 5 messages, 3 listed events (one cannot be fetched), a contact, a task.
  ASSERT_EQ(handed.size(), 9u);
  const std::vector<std::string> folders = {"INBOX",           "INBOX",          "INBOX",
                                            "Sent",            "Sent",           "virtual_calendar",
                                            "virtual_calendar", "virtual_contacts", "virtual_tasks"};
  // The counter follows the items handed on and leaves no gap for the missing event: e1 is 6 and
  // e3 is 7. The total keeps the listed count, 3 + 2 + 3 + 1 + 1 = 10, so the last item arrives as
  // 9 of 10.
  for (std::uint32_t i = 0; i < handed.size(); ++i) {
    EXPECT_EQ(handed[i].folder, folders[i]) << i;
    EXPECT_EQ(handed[i].current, i + 1);
    EXPECT_EQ(handed[i].total, 10u);
  }
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(handed[i].item, inbox[i].bytes);

  // The index is the place in the handed list, where 0 to 4 are mail. Only the properties named
  // here are compared; others in the item are not looked at.
  struct Expected {
    std::size_t index;
    const char* extension;
    std::map<std::string, std::string> props;
  } expected[] = {
      {5, ".ics", {{"component", "VEVENT"}, {"SUMMARY", "Kick-off"}, {"DESCRIPTION", "Room 4\nbring slides"},
                   {"DTSTART", "20240305T090000Z"}, {"DTEND", "20240305T100000Z"}, {"UID", "e1"}}},
      {6, ".ics", {{"component", "VEVENT"}, {"SUMMARY", "Review"}, {"UID", "e3"}}},
      {7, ".vcf", {{"FN", "Ana Ruiz"}, {"EMAIL", "ana@example.com"}}},
      {8, ".ics", {{"component", "VTODO"}, {"SUMMARY", "Call back"}, {"UID", "k1"}}},
  };
  for (const auto& e : expected) {
    const auto parsed = parse_item_text(handed[e.index].item, e.extension);
    ASSERT_TRUE(parsed.ok) << parsed.error << "\n" << handed[e.index].item;
    for (const auto& [key, value] : e.props) EXPECT_EQ(parsed.props.at(key), value) << key << "\n" << handed[e.index].item;
  }
  // Each virtual folder is listed twice: to count, then to hand on.
  EXPECT_EQ(requests_to("/gcal/calendar/v3/calendars/primary/events"), 2u);
  EXPECT_EQ(requests_to("/people/v1/people/me/connections"), 2u);
}

TEST_F(VirtualExport, TheHandOverWaitsWhilePausedAndEndsAtAStop) {
  seed("vexpstop");
  std::vector<Handed> handed;
  std::thread resumer;
  std::size_t fetched_while_paused = 0;
  const ExportProgress progress = [&](std::uint32_t current, std::uint32_t total, const std::string& folder,
                                      std::string item, const MessageState&) -> Status {
    handed.push_back({current, total, folder, std::move(item)});
    if (folder != "virtual_calendar") return {};
    // Three INBOX messages come first, so the fourth item is event e1. The pause is set from
    // inside the progress call and takes hold before the next fetch.
    if (handed.size() == 4) {  // the first event
      state.pause();
      // The export's own thread is the one that waits, so the resume has to come from another.
      resumer = std::thread([&] {
        std::this_thread::sleep_for(300ms);
        // "gone" is next in the list after e1. Its requests are counted before the resume; a count
        // taken later could include the fetch that the resume allows.
        fetched_while_paused = requests_to("/gcal/calendar/v3/calendars/primary/events/gone");
        state.resume();
      });
    } else {
      // "gone" answers 404 and is not handed on, so this branch is reached with e3, the fifth
      // item.
      state.stop();
    }
    return {};
  };
  const ExportRoads r = roads();
  records::FilterSettings filters;
  // An export ended by a stop still returns success.
  ASSERT_TRUE(export_fetch(gmail, {"INBOX", "virtual_calendar", "virtual_contacts"}, filters, state, std::nullopt,
                           progress, r));
  // The join must come before the count is read, because the other thread writes it.
  resumer.join();
  EXPECT_EQ(fetched_while_paused, 0u) << "the next event waits for the resume";
  ASSERT_EQ(handed.size(), 5u);
  EXPECT_EQ(handed.back().folder, "virtual_calendar");
  // Looks at the single contact and not at the contact list, which may already have been read for
  // the total.
  EXPECT_EQ(requests_to("/people/v1/people/c1"), 0u) << "nothing is fetched after the stop";
}

TEST_F(VirtualExport, AZohoCalendarThatFailsLeavesTheOthersExported) {
  seed("vexpzoho");
  // The region takes the place of {region}: with "eu" the root becomes /zcal-eu, the path the
  // answers below are scripted under. These settings are in place before roads() is called.
  settings.zoho_calendar_root = rest.root() + "/zcal-{region}";
  settings.zoho_regions = {"eu"};
  rest.on("GET", "/zcal-eu/api/v1/calendars", ScriptedAnswer{200, R"({"calendars":[{"uid":"c1"},{"uid":"c2"}]})"});
  rest.on("GET", "/zcal-eu/api/v1/calendars/c1/events", ScriptedAnswer{500, R"({"error":[{"description":"Internal"}]})"});
  rest.on("GET", "/zcal-eu/api/v1/calendars/c2/events",
          ScriptedAnswer{200, R"({"events":[{"uid":"z1","title":"Review","dateandtime":{"start":"20240305T140000Z"}}]})"});
  session::AccountConfig zoho = mailbox;
  zoho.server = "imap.zoho.eu";
  std::vector<Handed> handed;
  const ExportProgress progress = recording(handed);
  const ExportRoads r = roads();
  records::FilterSettings filters;
  ASSERT_TRUE(export_fetch(zoho, {"INBOX", "virtual_calendar"}, filters, state, std::nullopt, progress, r));
  ASSERT_EQ(handed.size(), 4u);
  EXPECT_EQ(handed.back().folder, "virtual_calendar");
  // Three messages and the one event of c2; the calendar that failed adds nothing to the total.
  EXPECT_EQ(handed.back().total, 4u);
  auto parsed = parse_item_text(handed.back().item, ".ics");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.props["SUMMARY"], "Review");
}

// An empty item (a note page with no content) is passed over and named in
// the export's outcome, as a migration names it; the other items go on.
TEST_F(VirtualExport, AnEmptyItemIsPassedOverWithAWord) {
  seed("vexpempty");
  settings.graph_root = rest.root() + "/v1.0";
  rest.on("GET", "/v1.0/me/onenote/pages",
          ScriptedAnswer{200, R"({"value":[{"id":"p1","title":"Notes"},{"id":"p2","title":"Blank"}]})"});
  rest.on("GET", "/v1.0/me/onenote/pages/p1/content", ScriptedAnswer{200, "<html>notes</html>", "text/html"});
  // The request succeeds with status 200 and an empty body, so this is an item without content and
  // not a failed fetch.
  rest.on("GET", "/v1.0/me/onenote/pages/p2/content", ScriptedAnswer{200, "", "text/html"});
  session::AccountConfig outlook = mailbox;
  outlook.server = "outlook.office365.com";  // a short pass: the IMAP road, its notes over Graph
  virtual_folders::PassedOver passed_over;
  ExportRoads r = application_export_roads(settings, &passed_over);
  // Only the mail source is taken from the fixture's roads; the other steps keep their link to
  // passed_over. The source captures the fixture and not the temporary roads, so it stays valid
  // after this line.
  r.open_source = roads().open_source;
  std::vector<Handed> handed;
  const ExportProgress progress = recording(handed);
  records::FilterSettings filters;
  ASSERT_TRUE(export_fetch(outlook, {"INBOX", "virtual_journals"}, filters, state, std::nullopt, progress, r));
  ASSERT_EQ(handed.size(), 4u);
  EXPECT_EQ(handed.back().item, "<html>notes</html>");
  // The fetch itself returned success. The outcome starts from that success and turns into a
  // failure because a page was passed over.
  const Status outcome = passed_over.outcome({}, "Export");
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().find("The item is empty"), std::string::npos) << outcome.error();
}

TEST_F(VirtualExport, TheBuiltConverterWritesCalendarAndContactFiles) {
  seed("vexpfiles");
  testing::TempFolder data, out;
  testing::RecordingShell shell;
  App app(shell, settings, data.path() / "data");
  ProgressManager progress;
  ExportRunOptions options;
  // The converter is started from the build folder, so it has to be built before this test runs.
  options.program = fs::path(CORVANE_BINARY_DIR) / "tools" / "ravelin" / "ravelin";
  options.roads = roads();
  records::FilterSettings filters;
  filters.naming_convention = "Original";

  struct Run {
    std::string format;
    std::vector<std::string> folders;
    std::map<std::string, std::string> files;  // file name -> SUMMARY or FN
  } runs[] = {
      {"ics", {"virtual_calendar", "virtual_tasks"},
       {{"Kick-off.ics", "Kick-off"}, {"Review.ics", "Review"}, {"Call back.ics", "Call back"}}},
      {"vcf", {"virtual_contacts"}, {{"Ana Ruiz.vcf", "Ana Ruiz"}}},
  };
  for (const auto& run : runs) {
    // A folder per format keeps the files of one run out of the other's comparison.
    const fs::path output = out.path() / run.format;
    ASSERT_TRUE(run_export_with_sidecar(app, gmail, run.folders, run.format, output.string(), filters, state,
                                        progress, options))
        << run.format;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
      if (!entry.is_regular_file()) continue;
      // Binary mode keeps the line ends as the converter wrote them.
      std::ifstream file(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      const auto parsed = parse_item_text(text, entry.path().extension().string());
      ASSERT_TRUE(parsed.ok) << entry.path() << ": " << parsed.error << "\n" << text;
      // A contact is known by its FN, an event or task by its SUMMARY. The key is the bare file
      // name, so equal names in different subfolders would fall together.
      files[entry.path().filename().string()] = parsed.props.count("FN") ? parsed.props.at("FN") : parsed.props.at("SUMMARY");
    }
    // The whole maps are compared, so an extra file fails as a missing one does, and the event
    // that answers 404 must leave no file.
    EXPECT_EQ(files, run.files) << run.format;
  }
}

}  // namespace
}  // namespace corvane::exporting
