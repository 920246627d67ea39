// run_export of a Microsoft 365 account over Graph, end to end: corvane-cli
// with its REST roots on an HTTPS stand-in, the built converter beside it,
// and the files it writes read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "cli_install.h"
#include "https/https_stand_in.h"
#include "item_parser.h"
#include "support/child_process.h"
#include "support/filters_json.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The body holds two lines that mail formats treat specially: a lone "." and one starting with
// "From ". Both must reach an eml file unchanged. The number in the subject also sets the file
// name, so message(3) is expected as Graph 3.eml.
std::string message(int n) {
  return "From: Ann <ann@example.com>\r\nSubject: Graph " + std::to_string(n) + "\r\nMessage-ID: <g" +
         std::to_string(n) + "@example.com>\r\n\r\nLine " + std::to_string(n) + "\r\n.\r\nFrom the end\r\n";
}

// Every file under a folder: path relative to it -> bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> out;
  // The directory iterator throws on a path that does not exist, so an export that wrote nothing
  // gives an empty map and an ordinary comparison failure.
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Binary mode keeps the CRLF line ends, which the byte comparison needs on every platform.
    std::ifstream f(entry.path(), std::ios::binary);
    out[fs::relative(entry.path(), root).string()] = std::string(std::istreambuf_iterator<char>(f), {});
  }
  return out;
}

// Each test has its own HTTPS server, so graph.requests() holds the requests of that test alone.
// SetUp must finish before run_export: it puts the converter in place, writes the settings that
// lead the child to this server and registers the answers.
struct GraphExportCli : ::testing::Test {
  HttpsStandIn graph;
  TempFolder data, output;
  CliInstall install;

  void SetUp() override {
    install.use_built_converter();
    std::ofstream(data.path() / "settings.json")
        << json{{"extra_ca_file", HttpsStandIn::ca_file()}, {"graph_root", graph.root() + "/v1.0"}}.dump();
    script();
  }

  // Seven messages over three pages of the folder's list, an event list
  // whose second event cannot be fetched, one task and one contact.
  void script() {
    const std::string root = graph.root();
    // One path answers for all three pages and the query picks the page. The lambda holds its own
    // copy of root, because it is called long after script() has returned.
    graph.on("GET", "/v1.0/me/mailFolders/inbox-1/messages", [root](const RecordedRequest& r) -> ScriptedAnswer {
      const std::string next = root + "/v1.0/me/mailFolders/inbox-1/messages?$skiptoken=";
      // The first answer links to p2 and this one to p3. The page for p3 has no next link, which
      // ends the list.
      if (r.query.find("$skiptoken=p2") != std::string::npos)
        return {200, R"({"value":[{"id":"m4"},{"id":"m5"},{"id":"m6"}],"@odata.nextLink":")" + next + R"(p3"})"};
      if (r.query.find("$skiptoken=p3") != std::string::npos) return {200, R"({"value":[{"id":"m7"}]})"};
      // A request without a known token gets the first page, which is how the list starts.
      return {200, R"({"value":[{"id":"m1"},{"id":"m2"},{"id":"m3"}],"@odata.nextLink":")" + next + R"(p2"})"};
    });
    // The list gives only ids; the full message comes from $value as raw MIME.
    for (int n = 1; n <= 7; ++n)
      graph.on("GET", "/v1.0/me/messages/m" + std::to_string(n) + "/$value", {200, message(n), "message/rfc822"});
    // Both ids are listed, but the second answers 404 when fetched, so the failure hits one item
    // and not the list.
    graph.on("GET", "/v1.0/me/events", {200, R"({"value":[{"id":"e1"},{"id":"gone"}]})"});
    graph.on("GET", "/v1.0/me/events/e1",
             {200, R"({"subject":"Team sync","body":{"content":"Agenda"},"location":{"displayName":"Room 4"},)"
                   R"("start":{"dateTime":"2024-03-05T14:00:00.0000000"},"end":{"dateTime":"2024-03-05T15:00:00.0000000"}})"});
    graph.on("GET", "/v1.0/me/events/gone", {404, R"({"error":{"message":"Not found."}})"});
    graph.on("GET", "/v1.0/me/todo/lists", {200, R"({"value":[{"id":"L1","displayName":"Work"}]})"});
    // Tasks are reached in three steps: the lists, the tasks of list L1, then each task by its id.
    // The completed status is only in the last answer.
    graph.on("GET", "/v1.0/me/todo/lists/L1/tasks", {200, R"({"value":[{"id":"t1","title":"Report"}]})"});
    graph.on("GET", "/v1.0/me/todo/lists/L1/tasks/t1", {200, R"({"title":"Report","status":"completed"})"});
    graph.on("GET", "/v1.0/me/contacts", {200, R"({"value":[{"id":"c1"}]})"});
    graph.on("GET", "/v1.0/me/contacts/c1",
             {200, R"({"displayName":"Ana Ruiz","givenName":"Ana","surname":"Ruiz",)"
                   R"("emailAddresses":[{"address":"ana@example.com"}],"companyName":"Acme"})"});
  }

  ChildResult run_export(const std::vector<std::string>& folders, const std::string& format) {
    // The host is the public one, but the requests go to the graph_root in the settings. The
    // password is what the server sees as the bearer token. Each format writes to a folder of its
    // own, so the ics and vcf cases of one test do not mix.
    const json args{{"sourceServer", "outlook.office365.com"}, {"sourcePort", 993}, {"sourceUser", "ann@example.com"},
                    {"sourcePass", "graph-token"}, {"sourceSsl", true}, {"sourceTenantId", "tenant-1"},
                    {"folders", folders}, {"format", format}, {"outputPath", (output.path() / format).string()},
                    {"filters", filters_with({{"namingConvention", "Original"}})}};
    // The argument list is built here because command_line() has no place for the --settings
    // option.
    return run_child({(install.dir() / "corvane-cli").string(), "--data-dir", data.path().string(), "--settings",
                      (data.path() / "settings.json").string(), "call", "run_export", args.dump()},
                     60s);
  }

  static std::vector<std::string> export_errors(const ChildResult& r) {
    std::vector<std::string> out;
    for (const auto& line : r.err_lines()) {
      // With exceptions off, a line that is not JSON comes back as a discarded value and is passed
      // over. The is_object() test must come before value(), which throws on other JSON types.
      json j = json::parse(line, nullptr, false);
      if (!j.is_discarded() && j.is_object() && j.value("event", "") == "export-error") out.push_back(j["payload"]);
    }
    return out;
  }
};

TEST_F(GraphExportCli, EveryMessageOfEveryPageIsWrittenByTheConverter) {
  ChildResult r = run_export({"inbox-1"}, "eml");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "null\n");
  std::map<std::string, std::string> expected;
  // The directory is the folder's id and the file name the subject. Comparing whole maps fails on
  // an extra file as well as on a lost or altered one.
  for (int n = 1; n <= 7; ++n) expected["Migration_Export/inbox-1/Graph " + std::to_string(n) + ".eml"] = message(n);
  EXPECT_EQ(files_under(output.path() / "eml"), expected);

  std::vector<std::string> pages;
  for (const auto& q : graph.requests())
    if (q.path == "/v1.0/me/mailFolders/inbox-1/messages") pages.push_back(q.query);
  // The later queries are exactly those of the next links. The first asks for up to 1000 items and
  // gets three, so this also shows that a short page is not taken for the last one.
  EXPECT_EQ(pages, (std::vector<std::string>{"$select=subject,from,receivedDateTime,id&$skip=0&$top=1000",
                                             "$skiptoken=p2", "$skiptoken=p3"}));
  // Every request is checked, those that follow a next link among them, as each must carry the
  // token itself.
  for (const auto& q : graph.requests()) EXPECT_EQ(q.header("Authorization"), "Bearer graph-token") << q.path;
  EXPECT_TRUE(export_errors(r).empty()) << r.err;
}

TEST_F(GraphExportCli, VirtualItemsAreWrittenAsCalendarAndContactFiles) {
  struct Case {
    std::vector<std::string> folders;
    std::string format;
    std::map<std::string, std::map<std::string, std::string>> files;  // file -> properties read back
    std::vector<std::string> warnings;
    std::string reply;  // of an export that left something out
  } cases[] = {
      {{"virtual_calendar", "virtual_tasks"},
       "ics",
       {{"Migration_Export/virtual_calendar/Team sync.ics",
         {{"component", "VEVENT"}, {"SUMMARY", "Team sync"}, {"DESCRIPTION", "Agenda"}, {"LOCATION", "Room 4"},
          {"DTSTART", "20240305T140000Z"}, {"UID", "e1"}}},
        {"Migration_Export/virtual_tasks/Report.ics", {{"component", "VTODO"}, {"SUMMARY", "Report"},
                                                       {"STATUS", "COMPLETED"}}}},
       // The event that could not be fetched still reached the converter,
       // as an empty item.
       {"Warning: Item 2 of folder virtual_calendar is not a calendar item and was skipped"},
       // The files are whole, and the reply says what they lack.
       "Export finished, but some virtual items were left out: item gone of Calendar could not be fetched "
       "(Microsoft Graph error (Status 404 Not Found): Not found.)"},
      {{"virtual_contacts"},
       "vcf",
       {{"Migration_Export/virtual_contacts/Ana Ruiz.vcf",
         {{"FN", "Ana Ruiz"}, {"EMAIL", "ana@example.com"}, {"ORG", "Acme"}}}},
       {},
       ""},
  };
  for (const auto& c : cases) {
    ChildResult r = run_export(c.folders, c.format);
    // An item left out turns the exit code to 1 even though the other files were written; the
    // contacts case has no reply text and must exit with 0.
    ASSERT_EQ(r.exit_code, c.reply.empty() ? 0 : 1) << r.out << r.err;
    if (!c.reply.empty()) {
      EXPECT_EQ(r.out, c.reply + "\n");
    }
    const auto files = files_under(output.path() / c.format);
    // With the counts equal and each expected name found below, there can be no unexpected file.
    ASSERT_EQ(files.size(), c.files.size()) << c.format;
    for (const auto& [name, props] : c.files) {
      ASSERT_TRUE(files.count(name)) << name;
      // The extension, .ics or .vcf, is passed along to tell the parser which format to read.
      const auto parsed = virtual_folders::parse_item_text(files.at(name), fs::path(name).extension().string());
      ASSERT_TRUE(parsed.ok) << name << ": " << parsed.error;
      // Only the listed properties are compared, so a file may hold more. A listed one that is
      // absent makes at() throw, which fails the test.
      for (const auto& [key, value] : props) EXPECT_EQ(parsed.props.at(key), value) << name << " " << key;
    }
    // The whole list is compared: one warning for the calendar case, where "gone" is the second
    // item, and none for the contacts.
    EXPECT_EQ(export_errors(r), c.warnings) << c.format;
  }
}

}  // namespace
}  // namespace corvane::testing
