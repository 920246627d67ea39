/*
 * Checks the Graph mail functions against a local HTTPS server, looking at both what they return
 * and what they send. The usual path is to script answers by method and path, derive settings from
 * the running server, call the function and then read the recorded requests. Folder listings,
 * message pages and whole-folder reads share the paging rules, so next links are tested for where
 * they lead, for repeats, for an end and for stopping early. The remaining tests cover the choice
 * of the Graph road, application tokens, raw message bytes and the error texts for failed or
 * broken answers.
 */
#include "imap_service/session/graph_mail.h"

#include <gtest/gtest.h>

#include <atomic>

#include "https/https_stand_in.h"
#include "imap_service/session/graph_requests.h"

namespace corvane::session {
namespace {

using records::EmailSummary;
using records::FolderInfo;
using testing::HttpsStandIn;
using testing::ScriptedAnswer;

Settings settings_for(const HttpsStandIn& server) {
  Settings s;
  s.extra_ca_file = HttpsStandIn::ca_file();
  s.microsoft_identity_root = server.root();
  s.graph_root = server.root() + "/v1.0";
  return s;
}

// A filled pass is used as the bearer token. Passing "" leaves the tenant, client id and secret to
// obtain an application token.
AccountConfig graph_account(std::string pass = "user-token") {
  AccountConfig a;
  a.server = "outlook.office365.com";
  a.user = "ann@contoso.com";
  a.pass = std::move(pass);
  a.tenant_id = "contoso";
  a.client_id = "client-1";
  a.client_secret = "s3cret";
  return a;
}

// The fixed entries that open a successful folder listing. Their delimiter is nullopt, unlike the
// "/" of real mail folders.
const std::vector<FolderInfo> kVirtualFolders = {
    {"virtual_calendar", "Calendar", 0, std::nullopt},
    {"virtual_contacts", "Contacts", 0, std::nullopt},
    {"virtual_tasks", "Tasks", 0, std::nullopt},
    {"virtual_journals", "Journals", 0, std::nullopt},
};

// Puts the expected mail folders behind the fixed entries. Vector equality then checks the order
// as well as the contents.
std::vector<FolderInfo> with_virtual_first(std::vector<FolderInfo> mail) {
  std::vector<FolderInfo> all = kVirtualFolders;
  all.insert(all.end(), mail.begin(), mail.end());
  return all;
}

// Both conditions must hold. The server text is matched by part and by case, so
// "office365.example" passes and the upper-case name does not. The tenant only has to be present:
// an empty string counts, nullopt does not.
TEST(GraphRoad, MicrosoftServerTextAndATenantChooseGraph) {
  struct Case {
    std::string server;
    std::optional<std::string> tenant;
    bool graph;
  } cases[] = {
      {"outlook.office365.com", "contoso", true},
      {"imap-mail.outlook.com", "", true},
      {"office365.example", "t", true},
      {"outlook.office365.com", std::nullopt, false},
      {"OUTLOOK.OFFICE365.COM", "contoso", false},
      {"imap.gmail.com", "contoso", false},
  };
  for (const auto& c : cases) {
    AccountConfig a;
    a.server = c.server;
    a.tenant_id = c.tenant;
    EXPECT_EQ(uses_graph_road(a), c.graph) << c.server;
  }
}

// Odd fields fall back instead of failing the listing. A count keeps its low 32 bits, so
// 4294967297 (2^32 + 1) becomes 1, while -1, 1.5, null and a missing count become 0. An id or name
// that is not a string becomes "", and the folder is still listed.
TEST(GraphFolders, VirtualEntriesComeFirstThenTheMailFoldersAsGraphGaveThem) {
  HttpsStandIn server;
  server.on("GET", "/v1.0/me/mailFolders", ScriptedAnswer{200, R"({"value":[
      {"id":"AAMk=1","displayName":"Inbox","totalItemCount":120},
      {"id":"AAMk/2","displayName":"Sent Items","totalItemCount":4294967297},
      {"id":"3","totalItemCount":-1},
      {"id":"4","displayName":"Half","totalItemCount":1.5},
      {"id":5,"displayName":null,"totalItemCount":null},
      {"displayName":"No count"}]})"});
  auto folders = list_graph_folders(settings_for(server), graph_account());
  ASSERT_TRUE(folders.ok()) << folders.error();
  EXPECT_EQ(folders.value(), with_virtual_first({{"AAMk=1", "Inbox", 120, "/"},
                                                 {"AAMk/2", "Sent Items", 1, "/"},
                                                 {"3", "", 0, "/"},
                                                 {"4", "Half", 0, "/"},
                                                 {"", "", 0, "/"},
                                                 {"", "No count", 0, "/"}}));
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].query, "$select=displayName,id,totalItemCount");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer user-token");
  EXPECT_EQ(sent[0].body, "");
}

// A value that is absent or no array counts as an empty list, even when the whole body is an
// array. The listing succeeds as long as the status is 200.
TEST(GraphFolders, AnEmptyOrMissingValueGivesTheVirtualEntriesAlone) {
  for (const char* body : {R"({"value":[]})", R"({"value":{}})", "{}", "[]"}) {
    HttpsStandIn server;
    server.on("GET", "/v1.0/me/mailFolders", ScriptedAnswer{200, body});
    auto folders = list_graph_folders(settings_for(server), graph_account());
    ASSERT_TRUE(folders.ok()) << folders.error();
    EXPECT_EQ(folders.value(), kVirtualFolders) << body;
  }
}

TEST(GraphFolders, FollowsNextLinksUnderTheGraphRoot) {
  HttpsStandIn server;
  // The link's $select differs from the one the first request uses; what matters is the $skip=10,
  // by which the handler below tells the second page from the first.
  const std::string next = server.root() + "/v1.0/me/mailFolders?$select=displayName,id&$skip=10";
  // The link is captured by value because the server keeps the handler and outlives the local
  // string.
  server.on("GET", "/v1.0/me/mailFolders", [next](const testing::RecordedRequest& r) {
    if (r.query.find("$skip=10") != std::string::npos) {
      return ScriptedAnswer{200, R"({"value":[{"id":"b","displayName":"Second"}]})"};
    }
    return ScriptedAnswer{
        200, R"({"value":[{"id":"a","displayName":"First"}],"@odata.nextLink":")" + next + "\"}"};
  });
  auto folders = list_graph_folders(settings_for(server), graph_account());
  ASSERT_TRUE(folders.ok()) << folders.error();
  EXPECT_EQ(folders.value(), with_virtual_first({{"a", "First", 0, "/"}, {"b", "Second", 0, "/"}}));
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  // The token is sent again on the followed page, which is why the next tests restrict where a
  // link may lead.
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer user-token");
}

// A followed link would carry the bearer token, so a link is refused before any request is made to
// it, and the error replaces the whole listing.
TEST(GraphFolders, ANextLinkElsewhereIsRefusedAndGetsNoToken) {
  HttpsStandIn server, elsewhere;
  const std::string outside = "Microsoft Graph answered with a next page outside its service root";
  // Two cases defeat a plain text prefix check: "/v1.0x" begins with "/v1.0", and adding a 0 to
  // the port turns, say, 8443 into 84430. The last link lies under the root but equals the first
  // request exactly, so following it would loop; it has its own error text.
  const std::pair<std::string, std::string> links[] = {
      {elsewhere.root() + "/v1.0/me/mailFolders?$skip=10", outside},          // another origin
      {server.root() + "/v1.0x/me/mailFolders", outside},                      // beside the root
      {"https://127.0.0.1:" + std::to_string(server.port()) + "0/v1.0/x", outside},  // another port
      {server.root() + "/v1.0/me/mailFolders?$select=displayName,id,totalItemCount",
       "Microsoft Graph answered with a next page it gave before"},
  };
  // Registering the same path again puts this round's link in place of the one before.
  for (const auto& [link, error] : links) {
    server.on("GET", "/v1.0/me/mailFolders",
              ScriptedAnswer{200, R"({"value":[],"@odata.nextLink":")" + link + "\"}"});
    EXPECT_EQ(list_graph_folders(settings_for(server), graph_account()).error(), error) << link;
  }
  // Checked after the loop, so it covers all four rounds: the other server saw no request, and
  // hence no token.
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(GraphFolders, ANextLinkIsJudgedByTheRequestItMakes) {
  // Dot segments, also written with percent-encoded dots, are resolved before
  // the link is checked: one that climbs out of the root is never requested.
  HttpsStandIn server;
  const std::string root = server.root();
  // Each link is resolved first and judged afterwards. "/v1.0/%2e%2e/outside" becomes "/outside"
  // and is refused, while "/v1.0/me/../me/mailFolders" stays under the root and is followed in its
  // resolved form. Backslashes act as slashes in an https URL, so they climb too.
  struct Case {
    std::string link;
    std::string followed;  // path and query of the second request; empty: refused
  } cases[] = {
      {root + "/v1.0/../../outside/me/events", ""},
      {root + "/v1.0/%2e%2e/outside/me/events", ""},
      {root + "/v1.0/me/%2E%2e/%2e./x", ""},
      {root + "/v1.0/./../v1.0x/me", ""},
      {root + "/v1.0/me\\\\..\\\\..\\\\outside", ""},  // backslashes, escaped for the JSON body
      {root + "/v1.0/..", ""},
      {root + "/v1.0/me/../me/mailFolders?$skip=10", "/v1.0/me/mailFolders?$skip=10"},
      {root + "/v1.0/./me/mailFolders/./x/..?$skip=20", "/v1.0/me/mailFolders/?$skip=20"},
  };
  for (const auto& c : cases) {
    // The server is shared by the cases, so the record is emptied to make the counts of one or two
    // requests hold for this case alone.
    server.clear_requests();
    // A query with $skip marks the followed page, which ends the listing by giving no further
    // link; the first request gets the link under test.
    server.on("GET", "/v1.0/me/mailFolders", [&](const testing::RecordedRequest& r) {
      if (!r.query.empty() && r.query.find("$skip") != std::string::npos) return ScriptedAnswer{200, R"({"value":[]})"};
      return ScriptedAnswer{200, R"({"value":[],"@odata.nextLink":")" + c.link + "\"}"};
    });
    // Resolving "x/.." leaves a slash at the end, so the $skip=20 case asks for
    // "/v1.0/me/mailFolders/", a different path that needs its own answer.
    server.on("GET", "/v1.0/me/mailFolders/", ScriptedAnswer{200, R"({"value":[]})"});
    auto folders = list_graph_folders(settings_for(server), graph_account());
    auto sent = server.requests();
    if (c.followed.empty()) {
      EXPECT_EQ(folders.error(), "Microsoft Graph answered with a next page outside its service root") << c.link;
      EXPECT_EQ(sent.size(), 1u) << c.link;
    } else {
      EXPECT_TRUE(folders.ok()) << c.link << ": " << folders.error();
      ASSERT_EQ(sent.size(), 2u) << c.link;
      EXPECT_EQ(sent[1].path + "?" + sent[1].query, c.followed);
    }
    // rfind at position 0 tests for a prefix. It runs for refused and followed links alike, so no
    // case may send a request outside the root.
    for (const auto& r : sent) EXPECT_EQ(r.path.rfind("/v1.0/", 0), 0u) << r.path;
  }
}

// Every answer links to a fresh $skiptoken, so the check for repeated links never fires and only
// the page bound can end the loop.
TEST(GraphFolders, PagesThatNeverEndAreCutOffAtTheBound) {
  HttpsStandIn server;
  const std::string root = server.root();
  // Atomic because the handler may run on a thread other than the test's.
  std::atomic<int> served{0};
  server.on("GET", "/v1.0/me/mailFolders", [&](const testing::RecordedRequest&) {
    const int n = ++served;
    return ScriptedAnswer{200, R"({"value":[{"id":"f)" + std::to_string(n) + R"("}],"@odata.nextLink":")" + root +
                                   "/v1.0/me/mailFolders?$skiptoken=" + std::to_string(n) + "\"}"};
  });
  auto folders = list_graph_folders(settings_for(server), graph_account());
  // Reaching the bound fails the whole listing; the folders read so far are not returned as if
  // they were complete.
  EXPECT_EQ(folders.error(), "Microsoft Graph answered with more than 10000 pages");
  // The count equals the bound exactly, so the link on the last allowed page is not requested.
  EXPECT_EQ(served.load(), static_cast<int>(kMaxGraphPages));
}

// The token request comes first and its result goes into the Graph request. If it is refused, its
// body text ends up in the error and the listing stops there.
TEST(GraphFolders, AnEmptyPassFetchesAnApplicationTokenFirst) {
  HttpsStandIn server;
  server.on("POST", "/contoso/oauth2/v2.0/token", ScriptedAnswer{200, R"({"access_token":"app-token"})"});
  server.on("GET", "/v1.0/me/mailFolders", ScriptedAnswer{200, R"({"value":[]})"});
  ASSERT_TRUE(list_graph_folders(settings_for(server), graph_account("")).ok());
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/contoso/oauth2/v2.0/token");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer app-token");

  HttpsStandIn refusing;
  refusing.on("POST", "/contoso/oauth2/v2.0/token", ScriptedAnswer{401, "denied", "text/plain"});
  EXPECT_EQ(list_graph_folders(settings_for(refusing), graph_account("")).error(),
            "Failed to fetch token: denied");
  EXPECT_EQ(refusing.requests().size(), 1u);  // no Graph request
}

// JSON answers give error.message when it is a string, otherwise "Unknown Graph Error"; so do an
// empty body, an error that is plain text and a message that is a number. A body that is no JSON
// is trimmed to its first line and cut at 200 bytes. The cut never splits a character: after 199
// x's the two-byte character would end at byte 201, so it is dropped whole.
TEST(GraphErrors, StatusAndMessageOfAFailedAnswer) {
  struct Case {
    ScriptedAnswer answer;
    std::string error;
  } cases[] = {
      {{401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired."}})"},
       "Microsoft Graph error (Status 401 Unauthorized): Access token has expired."},
      {{401, ""}, "Microsoft Graph error (Status 401 Unauthorized): Unknown Graph Error"},
      // A body that is no JSON (a gateway's page) gives its first line.
      {{500, "\n  <html>down</html>\r\n<body>x</body>", "text/html"},
       "Microsoft Graph error (Status 500 Internal Server Error): <html>down</html>"},
      {{502, std::string(300, 'x') + "\xC3\xA9", "text/plain"},
       "Microsoft Graph error (Status 502 Bad Gateway): " + std::string(200, 'x') + "..."},
      {{503, std::string(199, 'x') + "\xC3\xA9\xFF tail", "text/plain"},
       "Microsoft Graph error (Status 503 Service Unavailable): " + std::string(199, 'x') + "..."},
      {{403, R"({"error":"forbidden"})"}, "Microsoft Graph error (Status 403 Forbidden): Unknown Graph Error"},
      {{599, R"({"error":{"message":7}})"},
       "Microsoft Graph error (Status 599 <unknown status code>): Unknown Graph Error"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    server.on("GET", "/v1.0/me/mailFolders", c.answer);
    server.on("GET", "/v1.0/me/mailFolders/inbox/messages", c.answer);
    auto folders = list_graph_folders(settings_for(server), graph_account());
    EXPECT_EQ(folders.error(), c.error);
    EXPECT_EQ(folders.failure().http_status, c.answer.status) << "a failing answer tells its status";
    // Only 401 and 403 are blamed on the account; 500, 502, 503 and 599 count as passing trouble.
    EXPECT_EQ(folders.failure().kind, c.answer.status == 401 || c.answer.status == 403 ? ErrorKind::Account
                                                                                       : ErrorKind::Transient);
    // The same answer through the message listing must read the same, since both calls report
    // errors alike.
    EXPECT_EQ(list_graph_messages(settings_for(server), graph_account(), "inbox", 0, 50).error(),
              c.error);
  }
}

// Missing and empty are kept apart: a null sender or subject becomes "Unknown" or "(No Subject)",
// while an empty string stays empty. A size is printed in plain bytes, so 2048 gives "2048 B" and
// no size gives "0 B".
TEST(GraphMessages, AskForThePageWithSkipAndTopAndFillTheSummaries) {
  HttpsStandIn server;
  server.on("GET", "/v1.0/me/mailFolders/AAMk%3D%2Fx/messages", ScriptedAnswer{200, R"({"value":[
      {"id":"m1","subject":"Hello","receivedDateTime":"2024-05-01T10:00:00Z",
       "from":{"emailAddress":{"name":"Bob","address":"bob@example.com"}}},
      {"id":"m2","subject":"","from":{"emailAddress":{"address":""}},"size":2048},
      {"id":7,"subject":null,"from":null}]})"});
  // The last two arguments are the offset and the limit, seen below as $skip=20 and $top=3.
  auto page = list_graph_messages(settings_for(server), graph_account(), "AAMk=/x", 20, 3);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page.value(), (std::vector<EmailSummary>{
                              {"m1", "bob@example.com", "Hello", "2024-05-01T10:00:00Z", "0 B"},
                              {"m2", "", "", "", "2048 B"},
                              {"", "Unknown", "(No Subject)", "", "0 B"},
                          }));
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v1.0/me/mailFolders/AAMk%3D%2Fx/messages");
  EXPECT_EQ(sent[0].query, "$select=subject,from,receivedDateTime,id&$skip=20&$top=3");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer user-token");
}

// A folder of five messages served two per page, each page linking the next.
void serve_five_in_pages_of_two(HttpsStandIn& server) {
  const std::string root = server.root();
  // Ignores $skip and $top and pages by its own token, as a server may return fewer messages than
  // asked for. The root is copied into the handler, which lives on after this function returns.
  server.on("GET", "/v1.0/me/mailFolders/inbox/messages", [root](const testing::RecordedRequest& r) {
    int from = 0;
    // 11 is the length of "$skiptoken=", so the number after it is read. The first request has no
    // token and starts at 0.
    if (auto at = r.query.find("$skiptoken="); at != std::string::npos) from = std::stoi(r.query.substr(at + 11));
    nlohmann::json page = {{"value", nlohmann::json::array()}};
    // The last page starts at 4 and is capped at 5, so it holds m4 alone.
    for (int i = from; i < std::min(from + 2, 5); ++i) page["value"].push_back({{"id", "m" + std::to_string(i)}});
    // Starts 0 and 2 link on to 2 and 4; start 4 gives no link, which ends the folder.
    if (from + 2 < 5) {
      page["@odata.nextLink"] = root + "/v1.0/me/mailFolders/inbox/messages?$skiptoken=" + std::to_string(from + 2);
    }
    return ScriptedAnswer{200, page.dump()};
  });
}

// Reduces summaries to their ids, so the paging tests compare only which messages came and in what
// order.
std::vector<std::string> ids(const std::vector<EmailSummary>& page) {
  std::vector<std::string> out;
  for (const auto& s : page) out.push_back(s.id);
  return out;
}

// A limit of 3 needs two pages (m0, m1, then m2, m3), and the surplus m3 is dropped. A limit of 2
// is met by the first page, so its next link is left alone and one request is enough.
TEST(GraphMessages, APageFollowsNextLinksOnlyUntilTopMessagesAreRead) {
  HttpsStandIn server;
  serve_five_in_pages_of_two(server);
  auto page = list_graph_messages(settings_for(server), graph_account(), "inbox", 0, 3);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(ids(page.value()), (std::vector<std::string>{"m0", "m1", "m2"}));
  EXPECT_EQ(server.requests().size(), 2u);

  server.clear_requests();
  auto exact = list_graph_messages(settings_for(server), graph_account(), "inbox", 0, 2);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(ids(exact.value()), (std::vector<std::string>{"m0", "m1"}));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Reads on until a page has no link. The first request asks for 1000, yet gets two messages; a
// short page must not be taken for the end.
TEST(GraphMessages, TheWholeFolderFollowsEveryNextLink) {
  HttpsStandIn server;
  serve_five_in_pages_of_two(server);
  auto all = list_all_graph_messages(settings_for(server), graph_account(), "inbox");
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(ids(all.value()), (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, "$select=subject,from,receivedDateTime,id&$skip=0&$top=1000");
}

TEST(GraphRawMessage, AnswersTheBytesOrTheGraphError) {
  // The length is given because the text holds a NUL, at which a string built from the bare
  // literal would stop.
  const std::string mime = std::string("From: a@b\r\nSubject: x\r\n\r\nbody\0\xFF", 30);
  HttpsStandIn server;
  server.on("GET", "/v1.0/me/messages/id%2B1%3D/$value", ScriptedAnswer{200, mime, "message/rfc822"});
  server.on("GET", "/v1.0/me/messages/gone/$value",
            ScriptedAnswer{404, R"({"error":{"code":"ErrorItemNotFound","message":"Not found."}})"});
  server.on("GET", "/v1.0/me/messages/broken/$value", ScriptedAnswer{500, "<html/>", "text/html"});

  // The plus and equals signs in the id are percent-encoded, so "id+1=" matches the path scripted
  // with "id%2B1%3D".
  auto raw = fetch_graph_raw_message(settings_for(server), graph_account(), "id+1=");
  ASSERT_TRUE(raw.ok()) << raw.error();
  EXPECT_EQ(raw.value(), mime);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer user-token");
  EXPECT_EQ(fetch_graph_raw_message(settings_for(server), graph_account(), "gone").error(),
            "Microsoft Graph error (Status 404 Not Found): Not found.");
  // Unlike the folder and message listings, the raw fetch does not quote a body that is no JSON.
  EXPECT_EQ(fetch_graph_raw_message(settings_for(server), graph_account(), "broken").error(),
            "Microsoft Graph error (Status 500 Internal Server Error): Unknown Graph Error");
}

// What a truncated body means depends on the status. On 200 the message itself is incomplete, so
// the client's own error with the URL is returned and no partial bytes. On 503 the status is
// already known, so it is reported and only the message text is lost.
TEST(GraphRawMessage, ABodyCutShortFailsWithTheClientsTextOrAsAnUnknownError) {
  HttpsStandIn server;
  ScriptedAnswer cut_message{200, "From: a@b\r\n", "message/rfc822"};
  // Announces 500 bytes but sends 11, so the client sees the body end too early.
  cut_message.announced_length = 500;
  ScriptedAnswer cut_error{503, R"({"error":{"message":"busy"})"};
  cut_error.announced_length = 500;
  server.on("GET", "/v1.0/me/messages/m1/$value", cut_message);
  server.on("GET", "/v1.0/me/messages/m2/$value", cut_error);
  EXPECT_EQ(fetch_graph_raw_message(settings_for(server), graph_account(), "m1").error(),
            "request or response body error for url (" + server.root() + "/v1.0/me/messages/m1/$value)");
  EXPECT_EQ(fetch_graph_raw_message(settings_for(server), graph_account(), "m2").error(),
            "Microsoft Graph error (Status 503 Service Unavailable): Unknown Graph Error");
}

TEST(GraphRequests, TransportFailuresGiveTheClientsText) {
  Settings settings;
  {
    // The inner block destroys the server while the settings keep its address, so the later
    // request finds nobody listening and no HTTP status exists to report.
    HttpsStandIn gone;
    settings = settings_for(gone);
  }
  // The text names the full URL with its query, which shows which request failed.
  EXPECT_EQ(list_graph_folders(settings, graph_account()).error(),
            "error sending request for url (" + settings.graph_root +
                "/me/mailFolders?$select=displayName,id,totalItemCount)");
}

}  // namespace
}  // namespace corvane::session
