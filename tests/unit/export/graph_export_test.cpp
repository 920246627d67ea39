// The export over Microsoft Graph against an HTTPS stand-in that records
// every request.
#include "imap_service/export/graph_export.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "https/https_stand_in.h"

namespace corvane::exporting {
namespace {

using namespace std::chrono_literals;
using testing::HttpsStandIn;
using testing::RecordedRequest;
using testing::ScriptedAnswer;

struct Handed {
  std::uint32_t current, total;
  std::string folder, item;
  // The default lets expected values leave the state out, but it still takes part in the
  // comparison: such a value demands unknown flags and an unknown time.
  MessageState state = {};
  bool operator==(const Handed&) const = default;
};

// Lets gtest print a readable line when a comparison fails. The state is left out, so two values
// that differ in it alone print the same.
std::ostream& operator<<(std::ostream& out, const Handed& h) {
  return out << h.current << "/" << h.total << " " << h.folder << " [" << h.item << "]";
}

std::string message(const std::string& subject) {
  return "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nBody of " + subject + "\r\n";
}

struct GraphExportTest : ::testing::Test {
  HttpsStandIn graph;
  Settings settings;
  session::AccountConfig account;
  MigrationManager state{RunControl::Running, 20ms};
  std::vector<Handed> handed;
  std::function<void(const Handed&)> on_item;

  void SetUp() override {
    settings.extra_ca_file = HttpsStandIn::ca_file();
    settings.graph_root = graph.root() + "/v1.0";
    account.server = "outlook.office365.com";
    account.pass = "tok";
    account.tenant_id = "tenant";
  }

  // A message list answered page by page: each page names the next one
  // by its @odata.nextLink until the last.
  void script_pages(const std::string& folder, const std::vector<std::vector<std::string>>& pages) {
    // Copied by value into the handler, which is called later, long after script_pages has
    // returned.
    const std::string root = graph.root();
    graph.on("GET", "/v1.0/me/mailFolders/" + folder + "/messages",
             [root, folder, pages](const RecordedRequest& r) -> ScriptedAnswer {
               // The first request carries $select, $skip and $top but no page=, so it falls to
               // page 0. The later ones come from the links written below, where the 5 skips
               // "page=" itself.
               std::size_t page = 0;
               if (auto at = r.query.find("page="); at != std::string::npos) page = std::stoul(r.query.substr(at + 5));
               std::string body = R"({"value":[)";
               for (std::size_t i = 0; i < pages[page].size(); ++i)
                 body += (i ? "," : "") + std::string(R"({"id":")") + pages[page][i] + R"(","subject":"s"})";
               body += "]";
               // The last page carries no link, which is what ends the listing. With three pages
               // the links name page 1 and page 2.
               if (page + 1 < pages.size())
                 body += R"(,"@odata.nextLink":")" + root + "/v1.0/me/mailFolders/" + folder +
                         "/messages?$skip=0&page=" + std::to_string(page + 1) + "\"";
               return {200, body + "}"};
             });
    // Each listed id also gets its content answer, so a test that wants one message to fail must
    // script that path again afterwards.
    for (const auto& ids : pages)
      for (const auto& id : ids) graph.on("GET", "/v1.0/me/messages/" + id + "/$value", {200, message(id), "message/rfc822"});
  }

  Status run(const std::vector<std::string>& folders) {
    const ExportProgress progress = [this](std::uint32_t current, std::uint32_t total, const std::string& folder,
                                           std::string item, const MessageState& item_state) -> Status {
      // Recorded before on_item runs, so the item during which a test pauses or stops is already
      // in handed.
      handed.push_back({current, total, folder, std::move(item), item_state});
      if (on_item) on_item(handed.back());
      return {};
    };
    return export_via_graph(settings, account, folders, state, progress, &passed_over);
  }

  virtual_folders::PassedOver passed_over;

  // The requests in the order they arrived, as path and query. The method is left out, so a POST
  // would look like a GET here.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : graph.requests()) out.push_back(r.query.empty() ? r.path : r.path + "?" + r.query);
    return out;
  }
};

// Must stay above kFirstPage, which is built from it: within one source file such constants are
// initialized in the order they are defined.
const std::string kMessages = "/v1.0/me/mailFolders/inbox-1/messages";
const std::string kFirstPage = kMessages + "?$select=subject,from,receivedDateTime,id&$skip=0&$top=1000";

TEST_F(GraphExportTest, EveryMessageOverAllPagesAndEveryItemInFolderOrder) {
  // Three pages of 2, 1 and 2 ids give the 5 messages. With 2 events and 1 contact the total is 8,
  // and folders come in the order chosen, virtual ones included.
  script_pages("inbox-1", {{"m1", "m2"}, {"m3"}, {"m4", "m5"}});
  graph.on("GET", "/v1.0/me/events", {200, R"({"value":[{"id":"e1"},{"id":"gone"}]})"});
  graph.on("GET", "/v1.0/me/events/e1",
           {200, R"({"subject":"Team sync","start":{"dateTime":"2024-03-05T14:00:00Z"},"end":{"dateTime":"2024-03-05T15:00:00Z"}})"});
  graph.on("GET", "/v1.0/me/events/gone", {404, R"({"error":{"message":"Not found."}})"});
  graph.on("GET", "/v1.0/me/contacts", {200, R"({"value":[{"id":"c1"}]})"});
  graph.on("GET", "/v1.0/me/contacts/c1", {200, R"({"displayName":"Ana Ruiz","givenName":"Ana","surname":"Ruiz"})"});

  ASSERT_TRUE(run({"virtual_calendar", "inbox-1", "virtual_contacts"}));

  ASSERT_EQ(handed.size(), 8u);
  const std::vector<std::string> folders = {"virtual_calendar", "virtual_calendar", "inbox-1", "inbox-1",
                                            "inbox-1",          "inbox-1",          "inbox-1", "virtual_contacts"};
  for (std::uint32_t i = 0; i < handed.size(); ++i) {
    EXPECT_EQ(handed[i].current, i + 1);
    EXPECT_EQ(handed[i].total, 8u);
    EXPECT_EQ(handed[i].folder, folders[i]);
  }
  EXPECT_NE(handed[0].item.find("SUMMARY:Team sync\r\n"), std::string::npos) << handed[0].item;
  // The 404 does not end the export: the event keeps its place, so current still runs up to total.
  EXPECT_EQ(handed[1].item, "") << "a failed event travels as empty content";
  // The failed event is told here rather than as an error of the run, which itself succeeded.
  EXPECT_EQ(passed_over.outcome({}, "Export").error(),
            "Export finished, but some virtual items were left out: item gone of Calendar could not be fetched "
            "(Microsoft Graph error (Status 404 Not Found): Not found.)");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(handed[2 + i].item, message("m" + std::to_string(i + 1)));
  EXPECT_NE(handed[7].item.find("FN:Ana Ruiz\r\n"), std::string::npos) << handed[7].item;

  // Every id is listed before the first item is fetched.
  const std::vector<std::string> expected = {
      "/v1.0/me/events?$select=subject,organizer,start,id",
      kFirstPage,
      kMessages + "?$skip=0&page=1",
      kMessages + "?$skip=0&page=2",
      "/v1.0/me/contacts?$select=displayName,emailAddresses,id",
      "/v1.0/me/events/e1",
      "/v1.0/me/events/gone",
      "/v1.0/me/messages/m1/$value",
      "/v1.0/me/messages/m2/$value",
      "/v1.0/me/messages/m3/$value",
      "/v1.0/me/messages/m4/$value",
      "/v1.0/me/messages/m5/$value",
      "/v1.0/me/contacts/c1",
  };
  EXPECT_EQ(sent(), expected);
  for (const auto& r : graph.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer tok") << r.path;
}

TEST_F(GraphExportTest, AFolderOfMoreThanOneThousandMessagesIsTakenWhole) {
  std::vector<std::string> first(1000);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = "m" + std::to_string(i);
  script_pages("inbox-1", {first, {"m1000"}});
  // Stopping at the first message spares a thousand fetches. The total of 1001 already proves that
  // the second page was read, because listing ends before the first item is fetched.
  on_item = [this](const Handed&) { state.stop(); };
  ASSERT_TRUE(run({"inbox-1"}));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], (Handed{1, 1001, "inbox-1", message("m0")}));
  EXPECT_EQ(sent(), (std::vector<std::string>{kFirstPage, kMessages + "?$skip=0&page=1", "/v1.0/me/messages/m0/$value"}));
}

TEST_F(GraphExportTest, EachMessageCarriesTheReceivedTimeTheListGave) {
  graph.on("GET", "/v1.0/me/mailFolders/inbox-1/messages",
           {200, R"({"value":[{"id":"a","receivedDateTime":"2024-03-01T08:00:00Z"},)"
                 R"({"id":"b","receivedDateTime":"not a time"},{"id":"c"}]})"});
  for (const char* id : {"a", "b", "c"}) graph.on("GET", std::string("/v1.0/me/messages/") + id + "/$value", {200, message(id)});
  ASSERT_TRUE(run({"inbox-1"}));
  ASSERT_EQ(handed.size(), 3u);
  // Graph's list tells nothing of read or flagged state: the flags stay unknown.
  EXPECT_EQ(handed[0].state, (MessageState{std::nullopt, 1709280000}));
  // A time that cannot be read and one that is absent both leave the state unknown, and neither
  // holds the message back.
  EXPECT_EQ(handed[1].state, MessageState{});
  EXPECT_EQ(handed[2].state, MessageState{});
}

TEST_F(GraphExportTest, NoFolderChosenTakesTheVirtualFoldersThenEveryMailFolder) {
  graph.on("GET", "/v1.0/me/mailFolders", {200, R"({"value":[{"id":"f/1","displayName":"Inbox"},{"id":"f2"}]})"});
  for (const char* path : {"/v1.0/me/events", "/v1.0/me/contacts", "/v1.0/me/todo/lists", "/v1.0/me/onenote/pages"})
    graph.on("GET", path, {200, R"({"value":[]})"});
  // The folder id f/1 contains a slash, so it has to be encoded in the request path, or it would
  // be read as two path levels. The progress step still gets the id as Graph gave it.
  script_pages("f%2F1", {{"a"}});
  script_pages("f2", {{}});
  ASSERT_TRUE(run({}));
  EXPECT_EQ(handed, (std::vector<Handed>{{1, 1, "f/1", message("a")}}));
  // The mail folders are asked for first, since no folder was chosen, but their messages are
  // listed after the four virtual folders. Empty folders add requests and nothing to the total,
  // which stays 1.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "/v1.0/me/mailFolders?$select=displayName,id,totalItemCount",
                        "/v1.0/me/events?$select=subject,organizer,start,id",
                        "/v1.0/me/contacts?$select=displayName,emailAddresses,id",
                        "/v1.0/me/todo/lists?$select=id,displayName",
                        "/v1.0/me/onenote/pages?$select=title,lastModifiedDateTime,id",
                        "/v1.0/me/mailFolders/f%2F1/messages?$select=subject,from,receivedDateTime,id&$skip=0&$top=1000",
                        "/v1.0/me/mailFolders/f2/messages?$select=subject,from,receivedDateTime,id&$skip=0&$top=1000",
                        "/v1.0/me/messages/a/$value",
                    }));
}

TEST_F(GraphExportTest, ARefusedTaskListLeavesEveryOtherItemInTheExport) {
  // Signed in with the application's credentials and no pass: every request,
  // the virtual folders' too, carries the application token.
  settings.microsoft_identity_root = graph.root();
  account.pass = "";
  account.client_id = "client-1";
  account.client_secret = "s3cret";
  graph.on("POST", "/tenant/oauth2/v2.0/token", {200, R"({"access_token":"app-token"})"});
  graph.on("GET", "/v1.0/me/mailFolders", {200, R"({"value":[{"id":"inbox-1"}]})"});
  graph.on("GET", "/v1.0/me/events", {200, R"({"value":[{"id":"e1"}]})"});
  graph.on("GET", "/v1.0/me/events/e1", {200, R"({"subject":"Team sync"})"});
  graph.on("GET", "/v1.0/me/contacts", {200, R"({"value":[]})"});
  graph.on("GET", "/v1.0/me/todo/lists", {200, R"({"value":[{"id":"gone","displayName":"Old"},{"id":"L2"}]})"});
  // One task list of two is refused. Its tasks are left out of the total, which is 1 event, 1
  // task, 1 page and 2 messages, 5 in all.
  graph.on("GET", "/v1.0/me/todo/lists/gone/tasks", {404, R"({"error":{"message":"The list is gone"}})"});
  graph.on("GET", "/v1.0/me/todo/lists/L2/tasks", {200, R"({"value":[{"id":"t1"}]})"});
  graph.on("GET", "/v1.0/me/todo/lists/L2/tasks/t1", {200, R"({"title":"Report"})"});
  graph.on("GET", "/v1.0/me/onenote/pages", {200, R"({"value":[{"id":"p1"}]})"});
  graph.on("GET", "/v1.0/me/onenote/pages/p1/content", {200, "<p>note</p>", "text/html"});
  script_pages("inbox-1", {{"m1", "m2"}});

  ASSERT_TRUE(run({}));
  std::vector<std::string> folders;
  for (const auto& h : handed) {
    folders.push_back(h.folder);
    EXPECT_FALSE(h.item.empty()) << h;
    EXPECT_EQ(h.total, 5u);
  }
  EXPECT_EQ(folders, (std::vector<std::string>{"virtual_calendar", "virtual_tasks", "virtual_journals", "inbox-1",
                                               "inbox-1"}));
  for (const auto& r : graph.requests()) {
    // The POST that fetches the token is left out of the check, as there is no token to send
    // before it is answered.
    if (r.method == "GET") {
      EXPECT_EQ(r.header("Authorization"), "Bearer app-token") << r.path;
    }
  }
}

TEST_F(GraphExportTest, FailuresEndTheExportWithTheirText) {
  struct Case {
    std::string name;
    std::vector<std::string> folders;
    std::string pass;
    std::optional<std::string> tenant;
    std::string error;
    std::size_t handed;
  } cases[] = {
      {"a message Graph does not have", {"inbox-1"}, "tok", "t",
       "Microsoft Graph error (Status 404 Not Found): The message is gone", 1},
      {"a virtual folder that cannot be listed", {"inbox-1", "virtual_tasks"}, "tok", "t",
       "Microsoft Graph error (Status 403 Forbidden): No tasks for you", 0},
      {"no token and no tenant", {"inbox-1"}, "", std::nullopt, "Tenant ID missing", 0},
      {"every chosen folder empty", {"empty-1", "virtual_calendar"}, "tok", "t", "", 0},
  };
  // The lost message ends the run after m1, so 1 item is handed over and m3 must not be requested.
  // The refused task folder gives 0 although inbox-1 was named first, because listing comes before
  // fetching. Empty folders end as a success here.
  script_pages("inbox-1", {{"m1", "lost", "m3"}});
  script_pages("empty-1", {{}});
  // Scripted after script_pages so that it takes the place of the normal answer for this id.
  graph.on("GET", "/v1.0/me/messages/lost/$value", {404, R"({"error":{"message":"The message is gone"}})"});
  graph.on("GET", "/v1.0/me/todo/lists", {403, R"({"error":{"message":"No tasks for you"}})"});
  graph.on("GET", "/v1.0/me/events", {200, R"({"value":[]})"});
  for (const auto& c : cases) {
    handed.clear();
    graph.clear_requests();
    account.pass = c.pass;
    account.tenant_id = c.tenant;
    Status s = run(c.folders);
    EXPECT_EQ(s ? "" : s.error(), c.error) << c.name;
    EXPECT_EQ(handed.size(), c.handed) << c.name;
    for (const auto& path : sent()) EXPECT_NE(path, "/v1.0/me/messages/m3/$value") << c.name << ": fetched after the failure";
  }
}

TEST_F(GraphExportTest, EachItemWaitsWhilePausedAndAStopEndsTheExportBeforeTheNext) {
  script_pages("inbox-1", {{"m1", "m2", "m3"}});
  // Written by the resumer thread while the export runs on the test's own thread.
  std::atomic<std::size_t> fetched_while_paused{0};
  std::thread resumer;
  on_item = [&](const Handed& h) {
    if (h.current == 1) {
      state.pause();
      resumer = std::thread([&] {
        std::this_thread::sleep_for(300ms);
        // Counted while the run has been paused for about 300 ms: one list request and the fetch
        // of m1. A higher number would mean that an item was fetched during the pause.
        fetched_while_paused = graph.requests().size();
        state.resume();
      });
    }
    // The stop falls during the second item, so m3 is listed in the total of 3 but not fetched.
    if (h.current == 2) state.stop();
  };
  ASSERT_TRUE(run({"inbox-1"}));
  // Joined before the count is read and before the locals the thread refers to go away.
  resumer.join();
  EXPECT_EQ(fetched_while_paused, 2u) << "the list and the first message only";
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[1], (Handed{2, 3, "inbox-1", message("m2")}));
  EXPECT_EQ(sent().back(), "/v1.0/me/messages/m2/$value");
}

}  // namespace
}  // namespace corvane::exporting
