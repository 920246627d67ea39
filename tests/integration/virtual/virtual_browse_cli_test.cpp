// The virtual folders of the browsing commands, as a terminal drives them:
// corvane-cli --settings points the REST roots at a stand-in.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "https/https_stand_in.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane {
namespace {

using nlohmann::json;
using testing::HttpsStandIn;
using testing::ScriptedAnswer;

class VirtualBrowseCli : public ::testing::Test {
 protected:
  void SetUp() override {
    write_settings({{"extra_ca_file", HttpsStandIn::ca_file()},
                    {"graph_root", rest.root() + "/v1.0"},
                    {"google_calendar_root", rest.root() + "/gcal"},
                    {"google_people_root", rest.root() + "/people"},
                    {"google_tasks_root", rest.root() + "/gtasks"},
                    {"zoho_calendar_root", rest.root() + "/zcal-{region}"},
                    {"zoho_contacts_root", rest.root() + "/zcontacts-{region}"},
                    {"zoho_regions", {"eu", "in"}}});
  }

  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before a child process reads it.
  void write_settings(const json& settings) { std::ofstream(settings_file()) << settings.dump(); }
  std::string settings_file() const { return (folder.path() / "settings.json").string(); }

  // The arguments travel as one JSON string in a single process argument, with no shell in between
  // and so no quoting to care about.
  testing::ChildResult cli(const std::string& command, const json& args) {
    return testing::run_child({std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir",
                               (folder.path() / "data").string(), "--settings", settings_file(), "call", command,
                               args.dump()});
  }

  // The server name picks the provider and, for Zoho, the region. `extra` is merged last, so it
  // can also replace a default.
  static json connection(const std::string& server, json extra) {
    json a = {{"server", server}, {"port", 993},  {"user", "ann@example.com"},
              {"pass", "tok"},    {"useSsl", true}, {"tenantId", "t"}};
    a.update(extra);
    return a;
  }

  testing::TempFolder folder;
  HttpsStandIn rest;
};

// The answers are registered before the first run, since the child asks for them as soon as it
// starts. The cases then cover list and preview, for Google, Zoho and Microsoft Graph.
TEST_F(VirtualBrowseCli, MessageListAndPreviewOfVirtualFolders) {
  // The second event has no summary, which brings out the "(No Summary)" subject in the listing.
  rest.on("GET", "/gcal/calendar/v3/calendars/primary/events",
          ScriptedAnswer{200, R"({"items":[{"id":"g1","summary":"Lunch"},{"id":"g2"}]})"});
  // The uid `people/c1` is used as part of the request path, so it ends up behind /v1/.
  rest.on("GET", "/people/v1/people/c1",
          ScriptedAnswer{200, R"({"organizations":[{"name":"Acme","title":"CTO"}]})"});
  // This contact has an address but no name, so the address is expected as both sender and
  // subject.
  rest.on("GET", "/zcontacts-in/api/v1/contacts", ScriptedAnswer{200, R"({"data":[{"contact_id":"9","email":"z@x"}]})"});
  rest.on("GET", "/v1.0/me/todo/lists", ScriptedAnswer{401, R"({"error":{"message":"Token expired"}})"});

  // `out` is the full standard output without its final newline. Error texts are expected there
  // too, with exit code 1. In the preview cases `body_text` is itself a JSON document held in a
  // string, hence the second level of escaping; contact fields the provider left out become empty
  // strings.
  struct Case {
    std::string command;
    json args;
    int code;
    std::string out;
  } cases[] = {
      // The whole list, whatever the page asked for.
      {"fetch_emails", connection("imap.gmail.com", {{"folder", "virtual_calendar"}, {"offset", 5}, {"limit", 1}}), 0,
       R"([{"id":"g1","from":"Google Calendar","subject":"Lunch","date":"","size":"0 B"},)"
       R"x({"id":"g2","from":"Google Calendar","subject":"(No Summary)","date":"","size":"0 B"}])x"},
      {"fetch_emails", connection("imappro.zoho.in", {{"folder", "virtual_contacts"}, {"offset", 0}, {"limit", 50}}), 0,
       R"([{"id":"9","from":"z@x","subject":"z@x","date":"","size":"Unknown"}])"},
      // The tenant does not send a virtual folder to the Graph mail road.
      {"fetch_emails", connection("outlook.office365.com", {{"folder", "virtual_tasks"}, {"offset", 0}, {"limit", 50}}),
       1, "Microsoft Graph error (Status 401 Unauthorized): Token expired"},
      {"fetch_emails", connection("imap.zoho.com", {{"folder", "virtual_contacts"}, {"offset", 0}, {"limit", 50}}), 1,
       "Unsupported Zoho region \"com\" (supported: eu, in)"},
      {"fetch_email_details", connection("imap.gmail.com", {{"folder", "virtual_contacts"}, {"uid", "people/c1"}}), 0,
       R"({"body_html":null,"body_text":"{\"company\":\"Acme\",\"jobTitle\":\"CTO\",\"phone\":\"\",\"website\":\"\"}","attachments":[]})"},
      {"fetch_email_details", connection("imap.zoho.eu", {{"folder", "virtual_calendar"}, {"uid", "z1"}}), 0,
       R"({"body_html":null,"body_text":"{\"description\":\"Exported Zoho Calendar Event\",\"event_id\":\"z1\"}","attachments":[]})"},
  };
  // The checks are EXPECT, so one failing case does not hide the others; the arguments are printed
  // to tell which one it was.
  for (const auto& c : cases) {
    auto r = cli(c.command, c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args.dump() << "\n" << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << c.args.dump();
  }
}

// Covers a wrong top-level type, a wrong field type, one bad element within an array and a
// misspelled field name, which is refused rather than ignored.
TEST_F(VirtualBrowseCli, ASettingsFileThatCannotBeUsedIsAUsageError) {
  struct Case {
    std::string content;
    std::string message;
  } cases[] = {
      {"[1]", "is not a JSON object"},
      {R"({"graph_root":5})", "settings field `graph_root` must be a string"},
      {R"({"zoho_regions":["eu",1]})", "settings field `zoho_regions` must be an array of strings"},
      {R"({"graph_rot":"https://x"})", "unknown settings field `graph_rot`"},
  };
  for (const auto& c : cases) {
    // Replaces the valid file that `SetUp` wrote.
    std::ofstream(settings_file()) << c.content;
    auto r = cli("get_current_progress", json::object());
    // Exit code 2 sets a usage error apart from a command that ran and failed, which gives 1. The
    // message goes to standard error and standard output stays empty, so a script reading the
    // output gets no half answer.
    EXPECT_EQ(r.exit_code, 2) << c.content;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Checked once after all four runs: none of them reached a provider.
  EXPECT_TRUE(rest.requests().empty());
}

}  // namespace
}  // namespace corvane
