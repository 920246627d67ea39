/*
 * Runs the listing, fetch and preview functions against an HTTPS server in the test that gives
 * scripted answers and records what it was asked. settings_for points every service root at that
 * server, each under its own path, and the account's server name selects the provider. The tests
 * then look at both sides: the value or error text that came back, and the requests that went out,
 * with their paths, number and token. Routes must be scripted before the call, because a path
 * without one is answered with 404. Fetched calendar and contact texts also go through
 * parse_item_text.
 */
#include "imap_service/virtual/virtual_items.h"

#include <gtest/gtest.h>

#include <regex>

#include "https/https_stand_in.h"
#include "item_parser.h"

namespace corvane::virtual_folders {
namespace {

using records::EmailDetails;
using records::EmailSummary;
using testing::HttpsStandIn;
using testing::RecordedRequest;
using testing::ScriptedAnswer;

// The client must be given the test server's CA file, or it would refuse the certificate. Each
// service has its own path prefix, so a recorded path shows which service was called. The text
// {region} stays in the Zoho roots for the code to fill: imap.zoho.eu leads to /zcal-eu. The roots
// contain the address of this server, so settings cannot be shared between two servers.
Settings settings_for(const HttpsStandIn& server) {
  Settings s;
  s.extra_ca_file = HttpsStandIn::ca_file();
  s.graph_root = server.root() + "/v1.0";
  s.google_calendar_root = server.root() + "/gcal";
  s.google_people_root = server.root() + "/people";
  s.google_tasks_root = server.root() + "/gtasks";
  s.zoho_calendar_root = server.root() + "/zcal-{region}";
  s.zoho_contacts_root = server.root() + "/zcontacts-{region}";
  return s;
}

// The default pass is what the tests expect to see again as "Bearer tok". An empty pass is a case
// of its own: a Microsoft account with a tenant, client id and secret then gets an application
// token instead.
session::AccountConfig account(std::string server, std::string pass = "tok") {
  session::AccountConfig a;
  a.server = std::move(server);
  a.pass = std::move(pass);
  return a;
}

// The provider is read from these names alone. The endings of the two Zoho names differ so that
// the tests can see the region arrive in the path.
constexpr const char* kGraph = "outlook.office365.com";
constexpr const char* kGoogle = "imap.gmail.com";
constexpr const char* kZohoEu = "imap.zoho.eu";
constexpr const char* kZohoIn = "imappro.zoho.in";

// One scripted answer. The path is written as it goes over the wire, with its percent escapes, and
// without the query: the route "/v1.0/me/events" also answers a request that adds $select.
struct Route {
  std::string path;
  ScriptedAnswer answer;
};

// Only GET is scripted here. The one POST in these tests, for an application token, is set up by
// hand in its own test.
void script(HttpsStandIn& server, const std::vector<Route>& routes) {
  for (const auto& r : routes) server.on("GET", r.path, r.answer);
}

// Gives the requests in the order they were recorded, so comparing the result checks order and
// number as well as the paths. The question mark appears only when there is a query.
std::vector<std::string> paths_of(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.query.empty() ? r.path : r.path + "?" + r.query);
  return out;
}

// The DTSTAMP of a fetched item is the time of the fetch.
std::string without_stamp(const std::string& text) {
  // The pattern asks for exactly eight digits, T, six digits and Z. A stamp in any other form is
  // left as it is and makes the comparison of the whole text fail.
  return std::regex_replace(text, std::regex("DTSTAMP:\\d{8}T\\d{6}Z"), "DTSTAMP:<now>");
}

// The tables also fix what stands in for absent values. Each provider has its own words for a
// nameless item, such as "(No Subject)" or "(No Summary)". A Google task shows its due date and,
// without one, the time it was updated. A task list whose id is a number and a calendar without a
// uid are skipped, and nothing is requested for them.
TEST(VirtualLists, EveryProviderAndFolderMapsItsItems) {
  // A Graph task gets the id "list/task", because a later fetch needs both parts. The list "L/2"
  // is escaped to L%2F2 in the request but stays raw in the id, giving "L/2/t2". A Zoho contact
  // without an id, or with an empty one, gets its position in the listing, counted from 0, so the
  // second contact becomes "1".
  struct Case {
    std::string name, server, folder;
    std::vector<Route> routes;
    // The fields are id, sender, subject, date and size. No provider reports a size here: Graph
    // and Google items show "0 B", Zoho items "Unknown".
    std::vector<EmailSummary> items;
  } cases[] = {
      {"graph events", kGraph, "virtual_calendar",
       {{"/v1.0/me/events", {200, R"({"value":[
           {"id":"e1","subject":"Team sync","organizer":{"emailAddress":{"name":"Ann"}},"start":{"dateTime":"2024-03-05T14:00:00.0000000"}},
           {"subject":null,"organizer":{"emailAddress":{}},"start":{}}]})"}}},
       {{"e1", "Ann", "Team sync", "2024-03-05T14:00:00.0000000", "0 B"}, {"", "Unknown", "(No Subject)", "", "0 B"}}},
      {"graph contacts", kGraph, "virtual_contacts",
       {{"/v1.0/me/contacts", {200, R"({"value":[
           {"id":"c1","displayName":"Ana Ruiz","emailAddresses":[{"address":"ana@example.com"},{"address":"b@x"}]},
           {"id":"c2","emailAddresses":[]}]})"}}},
       {{"c1", "ana@example.com", "Ana Ruiz", "", "0 B"}, {"c2", "No Email", "Unnamed", "", "0 B"}}},
      {"graph tasks", kGraph, "virtual_tasks",
       {{"/v1.0/me/todo/lists", {200, R"({"value":[{"id":"L1","displayName":"Work"},{"id":7},{"id":"L/2"}]})"}},
        {"/v1.0/me/todo/lists/L1/tasks", {200, R"({"value":[{"id":"t1","title":"Report","createdDateTime":"2024-03-01T08:00:00Z"},{"title":"No id"}]})"}},
        {"/v1.0/me/todo/lists/L%2F2/tasks", {200, R"({"value":[{"id":"t2"}]})"}}},
       {{"L1/t1", "Work", "Report", "2024-03-01T08:00:00Z", "0 B"},
        {"L1/", "Work", "No id", "", "0 B"},
        {"L/2/t2", "Tasks", "(No Title)", "", "0 B"}}},
      {"graph pages", kGraph, "virtual_journals",
       {{"/v1.0/me/onenote/pages", {200, R"({"value":[{"id":"p1","title":"Notes","lastModifiedDateTime":"2024-02-02T10:00:00Z"},{"id":"p2"}]})"}}},
       {{"p1", "OneNote", "Notes", "2024-02-02T10:00:00Z", "0 B"}, {"p2", "OneNote", "(No Title)", "", "0 B"}}},
      {"google events", kGoogle, "virtual_calendar",
       {{"/gcal/calendar/v3/calendars/primary/events", {200, R"({"items":[
           {"id":"g1","summary":"Lunch","organizer":{"email":"bo@example.com"},"start":{"dateTime":"2024-03-05T12:00:00+01:00"}},
           {"id":"g2","start":{"date":"2024-03-06"}}]})"}}},
       {{"g1", "bo@example.com", "Lunch", "2024-03-05T12:00:00+01:00", "0 B"},
        {"g2", "Google Calendar", "(No Summary)", "2024-03-06", "0 B"}}},
      {"google contacts", kGoogle, "virtual_contacts",
       {{"/people/v1/people/me/connections", {200, R"({"connections":[
           {"resourceName":"people/c1","names":[{"displayName":"Ana"}],"emailAddresses":[{"value":"ana@example.com"}]},
           {"resourceName":"people/c2"}]})"}}},
       {{"people/c1", "ana@example.com", "Ana", "", "0 B"}, {"people/c2", "No Email", "Unnamed", "", "0 B"}}},
      {"google tasks", kGoogle, "virtual_tasks",
       {{"/gtasks/tasks/v1/lists/@default/tasks", {200, R"({"items":[
           {"id":"k1","title":"Call","due":"2024-03-05T00:00:00.000Z","updated":"2024-03-01T00:00:00.000Z"},
           {"id":"k2","updated":"2024-03-02T00:00:00.000Z"}]})"}}},
       {{"k1", "Google Tasks", "Call", "2024-03-05T00:00:00.000Z", "0 B"},
        {"k2", "Google Tasks", "(No Title)", "2024-03-02T00:00:00.000Z", "0 B"}}},
      {"zoho events (eu)", kZohoEu, "virtual_calendar",
       {{"/zcal-eu/api/v1/calendars", {200, R"({"calendars":[{"uid":"cal1"},{"name":"no uid"},{"uid":"cal2"}]})"}},
        {"/zcal-eu/api/v1/calendars/cal1/events", {200, R"({"events":[{"uid":"z1","title":"Review","dateandtime":{"start":"20240305T140000+0100"}}]})"}},
        {"/zcal-eu/api/v1/calendars/cal2/events", {200, R"({"events":[{"uid":"z2"}]})"}}},
       {{"z1", "Zoho Calendar", "Review", "20240305T140000+0100", "Unknown"},
        {"z2", "Zoho Calendar", "No Title", "", "Unknown"}}},
      {"zoho contacts (in)", kZohoIn, "virtual_contacts",
       {{"/zcontacts-in/api/v1/contacts", {200, R"({"data":[
           {"contact_id":"901","first_name":"Ana","email":"ana@example.com"},
           {"first_name":"","last_name":"","email":"only@example.com"},
           {"contact_id":"","first_name":" Bo","last_name":"Li "},
           {}]})"}}},
       {{"901", "ana@example.com", "Ana", "", "Unknown"},
        {"1", "only@example.com", "only@example.com", "", "Unknown"},
        {"2", "", "Bo Li", "", "Unknown"},
        {"3", "", "", "", "Unknown"}}},
  };
  for (const auto& c : cases) {
    // A new server for each case keeps the routes and recorded requests of one case out of the
    // next.
    HttpsStandIn server;
    script(server, c.routes);
    auto items = list_virtual_items(settings_for(server), account(c.server), c.folder);
    ASSERT_TRUE(items.ok()) << c.name << ": " << items.error();
    EXPECT_EQ(items.value(), c.items) << c.name;
    // This covers the requests for the single task lists and calendars too, not just the first
    // one.
    for (const auto& r : server.requests()) {
      EXPECT_EQ(r.method, "GET") << c.name;
      EXPECT_EQ(r.header("Authorization"), "Bearer tok") << c.name;
    }
  }
}

TEST(VirtualLists, RequestsCarryTheProvidersQueries) {
  HttpsStandIn server;
  // The slash in the calendar's uid must be sent as %2F. Sent as it is, it would split the uid
  // into two path segments and miss the second route.
  script(server, {{"/zcal-eu/api/v1/calendars", {200, R"({"calendars":[{"uid":"c/1"}]})"}},
                  {"/zcal-eu/api/v1/calendars/c%2F1/events", {200, R"({"events":[]})"}}});
  auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(list_virtual_items(settings_for(server), account(kZohoEu), "virtual_calendar").ok());
  auto sent = server.requests();
  // The first request is for the calendars, the second for the events of the only calendar. at()
  // is used below so that an absent query field throws instead of being read out of bounds.
  ASSERT_EQ(sent.size(), 2u);
  // The window names its start first, then its end.
  EXPECT_EQ(sent[1].query_fields().at(0).second.rfind("{\"start\":\"", 0), 0u) << sent[1].query_fields().at(0).second;
  // query_fields gives the value with its percent escapes undone, so it can be parsed as JSON
  // directly.
  auto range = nlohmann::json::parse(sent[1].query_fields().at(0).second);
  EXPECT_EQ(sent[1].query_fields().at(0).first, "range");
  std::string start = range.at("start"), end = range.at("end");
  EXPECT_TRUE(std::regex_match(start, std::regex("\\d{8}T\\d{6}Z"))) << start;
  // Comparing the texts compares the times, because both have the same fixed width and run from
  // year down to second.
  EXPECT_LT(start, end);
  (void)before;

  // The first element names its tuple type so that it can be deduced, and the braces after it take
  // on that type. The order of the fields inside each query counts too, since the whole path is
  // compared as text.
  for (auto [server_text, folder, path] :
       {std::tuple{kGraph, "virtual_calendar", "/v1.0/me/events?$select=subject,organizer,start,id"},
        {kGraph, "virtual_contacts", "/v1.0/me/contacts?$select=displayName,emailAddresses,id"},
        {kGraph, "virtual_journals", "/v1.0/me/onenote/pages?$select=title,lastModifiedDateTime,id"},
        {kGoogle, "virtual_contacts", "/people/v1/people/me/connections?personFields=names,emailAddresses"}}) {
    HttpsStandIn s;
    ASSERT_FALSE(list_virtual_items(settings_for(s), account(server_text), folder).ok());  // 404: nothing scripted
    // The 404 ends the listing after its first request, and that request is all this part needs.
    EXPECT_EQ(paths_of(s.requests()), std::vector<std::string>{path}) << folder;
  }
}

// The three providers continue a list in different ways: Graph gives a full URL for the next page,
// Google a token to send back, and Zoho only says that there are more records, so the next page
// number has to be counted by the caller. The expected ids prove that the pages are joined in
// order and that the last page ends the loop.
TEST(VirtualLists, ListsFollowEveryPage) {
  HttpsStandIn server;
  // The links must be absolute and lie under the service root the listing was given, so the
  // handler needs the server's address. It keeps its own copy of the text.
  const std::string root = server.root();
  server.on("GET", "/v1.0/me/events", [root](const RecordedRequest& r) -> ScriptedAnswer {
    if (r.query.find("skip=2") != std::string::npos) return {200, R"({"value":[{"id":"e3"}]})"};
    if (r.query.find("skip=1") != std::string::npos) {
      return {200, R"({"value":[{"id":"e2"}],"@odata.nextLink":")" + root + R"(/v1.0/me/events?$skip=2"})"};
    }
    return {200, R"({"value":[{"id":"e1"}],"@odata.nextLink":")" + root + R"(/v1.0/me/events?$skip=1"})"};
  });
  server.on("GET", "/gtasks/tasks/v1/lists/@default/tasks", [](const RecordedRequest& r) -> ScriptedAnswer {
    // The token "p/2" from the first answer must come back escaped. A request with a bare slash
    // would get the first page again, and the listing would fail on a repeated token.
    if (r.query == "pageToken=p%2F2") return {200, R"({"items":[{"id":"k2"}]})"};
    return {200, R"({"items":[{"id":"k1"}],"nextPageToken":"p/2"})"};
  });
  server.on("GET", "/zcontacts-in/api/v1/contacts", [](const RecordedRequest& r) -> ScriptedAnswer {
    // This contact has no id and is the first of its page, but the second of the listing, so its
    // id becomes "1". Counting anew on each page would give "0", and ids could then repeat.
    if (r.query == "page=2") return {200, R"({"data":[{"first_name":"B"}],"info":{"more_records":false}})"};
    return {200, R"({"data":[{"contact_id":"a","first_name":"A"}],"info":{"more_records":true,"page":1}})"};
  });
  auto ids = [&](const char* server_text, const char* folder) {
    std::vector<std::string> out;
    auto items = list_virtual_items(settings_for(server), account(server_text), folder);
    EXPECT_TRUE(items.ok()) << items.error();
    // EXPECT_TRUE lets the function go on after a failure, so the value may be read only behind
    // this check.
    if (items.ok()) {
      for (const auto& i : *items) out.push_back(i.id);
    }
    return out;
  };
  EXPECT_EQ(ids(kGraph, "virtual_calendar"), (std::vector<std::string>{"e1", "e2", "e3"}));
  EXPECT_EQ(ids(kGoogle, "virtual_tasks"), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(ids(kZohoIn, "virtual_contacts"), (std::vector<std::string>{"a", "1"}));  // positions run on
}

// The reason after the status is taken from the body where one can be found: the message or
// description of its error object, or of the first entry if the error is a list. Otherwise the
// first line of the body is used, so "Gateway Timeout\r\nupstream" gives "Gateway Timeout". An
// empty body gives "Unknown error".
TEST(VirtualLists, RefusalsAndBrokenAnswersFailTheListing) {
  struct Case {
    // A next link is checked for being a valid URL before its place is judged. The links with a
    // tab, a line break or a blank also point to another host, yet the error is about the URL. The
    // escapes inside the raw strings are JSON's, so the client sees the real characters.
    std::string name, server, folder;
    std::vector<Route> routes;
    std::string error;
  } cases[] = {
      {"graph 401", kGraph, "virtual_calendar",
       {{"/v1.0/me/events", {401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Token expired"}})"}}},
       "Microsoft Graph error (Status 401 Unauthorized): Token expired"},
      {"graph task lists 401", kGraph, "virtual_tasks",
       {{"/v1.0/me/todo/lists", {401, R"({"error":{"message":"Token expired"}})"}}},
       "Microsoft Graph error (Status 401 Unauthorized): Token expired"},
      {"google 403", kGoogle, "virtual_contacts",
       {{"/people/v1/people/me/connections", {403, R"({"error":{"code":403,"message":"Insufficient scope"}})"}}},
       "Google API error (Status 403 Forbidden): Insufficient scope"},
      {"google html", kGoogle, "virtual_calendar",
       {{"/gcal/calendar/v3/calendars/primary/events", {200, "<html></html>", "text/html"}}},
       "error decoding response body"},
      {"google repeated token", kGoogle, "virtual_tasks",
       {{"/gtasks/tasks/v1/lists/@default/tasks", {200, R"({"items":[],"nextPageToken":"same"})"}}},
       "Google answered with a page token it gave before"},
      {"graph next link elsewhere", kGraph, "virtual_contacts",
       {{"/v1.0/me/contacts", {200, R"({"value":[],"@odata.nextLink":"https://evil.example/v1.0/me/contacts"})"}}},
       "Microsoft Graph answered with a next page outside its service root"},
      {"graph next link with a tab", kGraph, "virtual_contacts",
       {{"/v1.0/me/contacts", {200, R"({"value":[],"@odata.nextLink":"https://x.example/v1.0/me/contacts?\t$skip=1"})"}}},
       "Microsoft Graph answered with a next page link that is no valid URL"},
      {"graph next link with a line break", kGraph, "virtual_calendar",
       {{"/v1.0/me/events", {200, R"({"value":[],"@odata.nextLink":"https://x.example/v1.0/me/events?$skip=1\r\n"})"}}},
       "Microsoft Graph answered with a next page link that is no valid URL"},
      {"graph next link with a blank", kGraph, "virtual_journals",
       {{"/v1.0/me/onenote/pages", {200, R"({"value":[],"@odata.nextLink":"https://x.example/v1.0/me/onenote/pages?$skip= 1"})"}}},
       "Microsoft Graph answered with a next page link that is no valid URL"},
      {"zoho calendars 500", kZohoEu, "virtual_calendar",
       {{"/zcal-eu/api/v1/calendars", {500, R"({"error":{"description":"Internal"}})"}}},
       "Zoho API error (Status 500 Internal Server Error): Internal"},
      {"zoho no calendars", kZohoEu, "virtual_calendar", {{"/zcal-eu/api/v1/calendars", {200, "{}"}}},
       "No calendars found"},
      {"zoho calendars 401 listed", kZohoEu, "virtual_calendar",
       {{"/zcal-eu/api/v1/calendars", {401, R"({"error":[{"message":"INVALID_OAUTHTOKEN","description":"Invalid OAuth token","code":"INVALID"}]})"}}},
       "Zoho API error (Status 401 Unauthorized): Invalid OAuth token"},
      {"zoho contacts html", kZohoIn, "virtual_contacts",
       {{"/zcontacts-in/api/v1/contacts", {502, "<html><title>Bad Gateway</title>\n</html>", "text/html"}}},
       "Zoho API error (Status 502 Bad Gateway): <html><title>Bad Gateway</title>"},
      {"zoho contacts json without a message", kZohoIn, "virtual_contacts",
       {{"/zcontacts-in/api/v1/contacts", {500, R"({"code":2945,"status":"failure"})"}}},
       "Zoho API error (Status 500 Internal Server Error): {\"code\":2945,\"status\":\"failure\"}"},
      {"google empty body", kGoogle, "virtual_tasks",
       {{"/gtasks/tasks/v1/lists/@default/tasks", {503, "", "text/plain"}}},
       "Google API error (Status 503 Service Unavailable): Unknown error"},
      {"graph events html", kGraph, "virtual_calendar",
       {{"/v1.0/me/events", {504, "Gateway Timeout\r\nupstream", "text/plain"}}},
       "Microsoft Graph error (Status 504 Gateway Timeout): Gateway Timeout"},
      {"zoho no contacts", kZohoIn, "virtual_contacts", {{"/zcontacts-in/api/v1/contacts", {200, R"({"data":{}})"}}},
       "No contacts found"},
      {"zoho region not allowed", "imap.zoho.evil.example", "virtual_contacts", {},
       "Unsupported Zoho region \"evil.example\" (supported: com, eu, in, com.au, jp, com.cn, ca, sa, uk)"},
      {"zoho empty region", "imap.zoho.", "virtual_calendar", {},
       "Unsupported Zoho region \"\" (supported: com, eu, in, com.au, jp, com.cn, ca, sa, uk)"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    script(server, c.routes);
    auto items = list_virtual_items(settings_for(server), account(c.server), c.folder);
    ASSERT_FALSE(items.ok()) << c.name;
    // Only the beginning is compared, as long as the expected text. A decoding error, for example,
    // may carry further detail behind it.
    EXPECT_EQ(items.error().substr(0, c.error.size()), c.error) << c.name;
    // These are the Zoho regions that are not on the list. The region becomes part of the address,
    // so it has to be refused before the token is sent anywhere.
    if (c.routes.empty()) {
      EXPECT_TRUE(server.requests().empty()) << c.name;
    }
  }
}

TEST(VirtualLists, APageThatRepeatsTheOneBeforeStopsTheListing) {
  // Each provider notices a page it was given before after at most two
  // requests, instead of asking until its bound of pages.
  struct Case {
    // The same page is given for every request. Zoho says each time that more records follow, and
    // Google gives the same token each time, so nothing in the answers themselves would ever end
    // the loop.
    std::string name, server, folder, path;
    ScriptedAnswer page;
    std::string error;
  } cases[] = {
      {"zoho contacts", kZohoIn, "virtual_contacts", "/zcontacts-in/api/v1/contacts",
       {200, R"({"data":[{"contact_id":"a","first_name":"A"}],"info":{"more_records":true}})"},
       "Zoho answered with a page it gave before"},
      {"google tasks", kGoogle, "virtual_tasks", "/gtasks/tasks/v1/lists/@default/tasks",
       {200, R"({"items":[{"id":"k1"}],"nextPageToken":"same"})"}, "Google answered with a page token it gave before"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    server.on("GET", c.path, c.page);
    auto items = list_virtual_items(settings_for(server), account(c.server), c.folder);
    ASSERT_FALSE(items.ok()) << c.name;
    EXPECT_EQ(items.error(), c.error) << c.name;
    // The first request brings the page, the second brings it again, and that is when the
    // repetition can be seen.
    EXPECT_EQ(server.requests().size(), 2u) << c.name;
  }
}

// Listing such a folder succeeds with no items, whereas fetching a single item from an unknown
// folder is an error. Folder ids must match exactly: a capital letter or a blank at the end makes
// an id unknown.
TEST(VirtualLists, FoldersAProviderLacksAreEmptyWithoutARequest) {
  HttpsStandIn server;
  for (auto [server_text, folder] : {std::pair{kZohoEu, "virtual_tasks"}, {kZohoEu, "virtual_journals"},
                                     {kGoogle, "virtual_journals"}, {kGraph, "virtual_"},
                                     {kGraph, "Virtual_calendar"}, {kGoogle, "virtual_calendar "}}) {
    auto items = list_virtual_items(settings_for(server), account(server_text), folder);
    ASSERT_TRUE(items.ok()) << folder;
    EXPECT_TRUE(items->empty()) << folder;
  }
  // One server is used for all the pairs, so this single check covers them together.
  EXPECT_TRUE(server.requests().empty());
}

TEST(VirtualLists, ASubListThatFailsIsSkippedAndTheOthersListed) {
  // A task list or a calendar that its provider refuses is left out, and the
  // items of the others still come, in their order.
  struct Case {
    // Only a failure of the first request, for the lists or calendars themselves, fails the whole
    // listing. A failure below it costs one entry and adds one text to passed_over. A task list
    // without a name is called "Tasks" there, while a calendar is named by its uid.
    std::string name, server, folder;
    std::vector<Route> routes;
    std::vector<std::string> ids;
    std::vector<std::string> passed_over;
  } cases[] = {
      {"to do lists", kGraph, "virtual_tasks",
       {{"/v1.0/me/todo/lists", {200, R"({"value":[{"id":"L1"},{"id":"gone"},{"id":"L3"},{"id":"L4"}]})"}},
        {"/v1.0/me/todo/lists/L1/tasks", {200, R"({"value":[{"id":"t1"}]})"}},
        {"/v1.0/me/todo/lists/gone/tasks", {404, R"({"error":{"code":"ErrorItemNotFound","message":"gone"}})"}},
        {"/v1.0/me/todo/lists/L3/tasks", {500, "<html>busy</html>", "text/html"}},
        {"/v1.0/me/todo/lists/L4/tasks", {200, R"({"value":[{"id":"t4"},{"id":"t5"}]})"}}},
       {"L1/t1", "L4/t4", "L4/t5"},
       {"task list Tasks was refused (Microsoft Graph error (Status 404 Not Found): gone)",
        "task list Tasks was refused (Microsoft Graph error (Status 500 Internal Server Error): <html>busy</html>)"}},
      {"zoho calendars", kZohoEu, "virtual_calendar",
       {{"/zcal-eu/api/v1/calendars", {200, R"({"calendars":[{"uid":"c1"},{"uid":"c2"},{"uid":"c3"},{"uid":"c4"}]})"}},
        {"/zcal-eu/api/v1/calendars/c1/events", {500, R"({"error":[{"description":"Internal"}]})"}},
        {"/zcal-eu/api/v1/calendars/c2/events", {200, R"({"events":[{"uid":"z2"}]})"}},
        {"/zcal-eu/api/v1/calendars/c3/events", {200, "not json", "text/plain"}},
        {"/zcal-eu/api/v1/calendars/c4/events", {200, R"({"events":[{"uid":"z4"}]})"}}},
       {"z2", "z4"},
       {"calendar c1 could not be read (Zoho API error (Status 500 Internal Server Error): Internal)",
        "calendar c3 could not be read (error decoding response body)"}},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    script(server, c.routes);
    // list_virtual_folder is used here because its result has both the items and the texts about
    // what was left out.
    auto listed = list_virtual_folder(settings_for(server), account(c.server), c.folder);
    ASSERT_TRUE(listed.ok()) << c.name << ": " << listed.error();
    std::vector<std::string> ids;
    for (const auto& i : listed->items) ids.push_back(i.id);
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(listed->passed_over, c.passed_over) << c.name << ": the listing names what it left out";
    // In both cases there is one route for the list and four for what it names, so five requests
    // show that a failure did not end the loop early.
    EXPECT_EQ(server.requests().size(), c.routes.size()) << c.name << ": every sub-list is asked for";
  }

  // An event is found in the calendar after one that failed.
  HttpsStandIn server;
  // The event z4 is in calendar c4. To reach it, the search has to get past c1, which answers with
  // status 500, and c3, whose answer is not JSON.
  script(server, cases[1].routes);
  auto event = fetch_virtual_event(settings_for(server), account(kZohoEu), "z4");
  ASSERT_TRUE(event.ok()) << event.error();
  EXPECT_NE(event->find("UID:z4\r\n"), std::string::npos);
}

TEST(VirtualLists, ATextThatIsNotValidCostsOnlyThatText) {
  // A title cut in the middle of an emoji: a lone surrogate escape, which
  // JSON's grammar allows. It becomes U+FFFD; its item, the other items and
  // the folder stay.
  const std::string cut = R"("Launch \ud83d")";
  // These three bytes are U+FFFD, the replacement character, in UTF-8.
  const std::string shown = "Launch \xEF\xBF\xBD";
  // Each provider gets the broken title in the field its subject is read from, followed by a
  // second item with a good one. The task case breaks the name of the list as well, which must not
  // cost the tasks in it.
  struct Case {
    std::string name, server, folder;
    std::vector<Route> routes;
  } cases[] = {
      {"graph events", kGraph, "virtual_calendar",
       {{"/v1.0/me/events", {200, R"({"value":[{"id":"a","subject":)" + cut + R"(},{"id":"b","subject":"Next"}]})"}}}},
      {"graph contacts", kGraph, "virtual_contacts",
       {{"/v1.0/me/contacts", {200, R"({"value":[{"id":"a","displayName":)" + cut + R"(},{"id":"b","displayName":"Next"}]})"}}}},
      {"graph tasks", kGraph, "virtual_tasks",
       {{"/v1.0/me/todo/lists", {200, R"({"value":[{"id":"L1","displayName":"Work \udc00"}]})"}},
        {"/v1.0/me/todo/lists/L1/tasks", {200, R"({"value":[{"id":"a","title":)" + cut + R"(},{"id":"b","title":"Next"}]})"}}}},
      {"graph pages", kGraph, "virtual_journals",
       {{"/v1.0/me/onenote/pages", {200, R"({"value":[{"id":"a","title":)" + cut + R"(},{"id":"b","title":"Next"}]})"}}}},
      {"google events", kGoogle, "virtual_calendar",
       {{"/gcal/calendar/v3/calendars/primary/events", {200, R"({"items":[{"id":"a","summary":)" + cut + R"(},{"id":"b","summary":"Next"}]})"}}}},
      {"google contacts", kGoogle, "virtual_contacts",
       {{"/people/v1/people/me/connections", {200, R"({"connections":[{"resourceName":"a","names":[{"displayName":)" + cut +
                                                      R"(}]},{"resourceName":"b","names":[{"displayName":"Next"}]}]})"}}}},
      {"google tasks", kGoogle, "virtual_tasks",
       {{"/gtasks/tasks/v1/lists/@default/tasks", {200, R"({"items":[{"id":"a","title":)" + cut + R"(},{"id":"b","title":"Next"}]})"}}}},
      {"zoho events", kZohoEu, "virtual_calendar",
       {{"/zcal-eu/api/v1/calendars", {200, R"({"calendars":[{"uid":"c1"}]})"}},
        {"/zcal-eu/api/v1/calendars/c1/events", {200, R"({"events":[{"uid":"a","title":)" + cut + R"(},{"uid":"b","title":"Next"}]})"}}}},
      {"zoho contacts", kZohoEu, "virtual_contacts",
       {{"/zcontacts-eu/api/v1/contacts", {200, R"({"data":[{"contact_id":"a","first_name":)" + cut +
                                                   R"(},{"contact_id":"b","first_name":"Next"}]})"}}}},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    script(server, c.routes);
    auto items = list_virtual_items(settings_for(server), account(c.server), c.folder);
    ASSERT_TRUE(items.ok()) << c.name << ": " << items.error();
    // The test has to stop here on a wrong number, because the next lines index both items.
    ASSERT_EQ(items->size(), 2u) << c.name;
    EXPECT_EQ((*items)[0].subject, shown) << c.name;
    EXPECT_EQ((*items)[1].subject, "Next") << c.name;
  }

  // One item's text and its preview read the same way.
  HttpsStandIn server;
  // The broken half here is a low surrogate at the start of the text, the opposite of the title,
  // which ends in a high one.
  script(server, {{"/v1.0/me/events/a", {200, R"({"subject":)" + cut + R"(,"location":{"displayName":"\ude00 Hall"}})"}}});
  auto event = fetch_virtual_event(settings_for(server), account(kGraph), "a");
  ASSERT_TRUE(event.ok()) << event.error();
  EXPECT_NE(event->find("SUMMARY:" + shown + "\r\n"), std::string::npos) << *event;
  auto details = fetch_virtual_item_details(settings_for(server), account(kGraph), "virtual_calendar", "a");
  ASSERT_TRUE(details.ok()) << details.error();
  // body_text is optional and is dereferenced next, so it must be known to hold a value.
  ASSERT_TRUE(details->body_text);
  EXPECT_NE(details->body_text->find("\xEF\xBF\xBD Hall"), std::string::npos) << *details->body_text;
}

TEST(VirtualLists, ANextLinkThatAServerCouldReadAsAnotherPathIsNotFollowed) {
  // As plain text, each path begins inside the service root. A server that decodes %2F or %5c, or
  // that drops what follows a semicolon in a segment, would climb out of it through the ".."
  // parts. The first one would then read as /v1.0/me/../../../secret.
  for (const char* path : {"/v1.0/me%2F..%2F..%2Fsecret", "/v1.0/me%5c..%5c..%5csecret", "/v1.0/me/..;/..;/secret"}) {
    HttpsStandIn server;
    script(server, {{"/v1.0/me/contacts",
                     {200, R"({"value":[{"id":"c1"}],"@odata.nextLink":")" + server.root() + path + R"("})"}}});
    auto items = list_virtual_items(settings_for(server), account(kGraph), "virtual_contacts");
    ASSERT_FALSE(items.ok()) << path;
    EXPECT_EQ(items.error(), "Microsoft Graph answered with a next page outside its service root") << path;
    // The one request is the first page. The item c1 on it is not returned either, since a listing
    // that cannot be finished is an error and not a shorter list.
    EXPECT_EQ(server.requests().size(), 1u) << path << ": the token went nowhere else";
  }
}

TEST(VirtualLists, ARedirectOutsideTheServiceRootIsNotFollowedWithTheToken) {
  // The targets are on the same host and differ only in their path, so comparing hosts would not
  // be enough. The Google target even lies below the configured /gtasks and is still refused,
  // which means that the allowed root reaches deeper than the setting.
  struct Case {
    std::string server, folder, path, outside;
  } cases[] = {
      {kGraph, "virtual_calendar", "/v1.0/me/events", "/outside/v1.0/me/events"},
      {kGoogle, "virtual_tasks", "/gtasks/tasks/v1/lists/@default/tasks", "/gtasks/other/v1/tasks"},
      {kZohoIn, "virtual_contacts", "/zcontacts-in/api/v1/contacts", "/zcal-in/api/v1/contacts"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    server.on("GET", c.path, ScriptedAnswer{302, "", "text/plain", {{"Location", c.outside}}});
    // The outside path would answer with success. Following the redirect would therefore show up
    // as a second request and a different outcome.
    server.on("GET", c.outside, ScriptedAnswer{200, "{}"});
    auto items = list_virtual_items(settings_for(server), account(c.server), c.folder);
    ASSERT_FALSE(items.ok()) << c.path;
    // rfind with position 0 can match only at the start, so this tests for a prefix. The rest of
    // the text is the URL, whose address varies with the server.
    EXPECT_EQ(items.error().rfind("error following redirect (it leads outside the service root) for url (", 0), 0u)
        << items.error();
    EXPECT_EQ(paths_of(server.requests()).size(), 1u) << c.path << ": the token went nowhere else";
  }
}

TEST(VirtualLists, AListingStopsWithAClearTextPastItsBounds) {
  // Builds a page of n entries that hold nothing but an id: many(2, "id", "value") gives
  // {"value":[{"id":"0"},{"id":"1"}]}. The comma goes before every entry except the first, where i
  // is 0.
  auto many = [](std::size_t n, const std::string& key, const std::string& head) {
    std::string page = "{\"" + head + "\":[";
    for (std::size_t i = 0; i < n; ++i) page += (i ? ",{\"" : "{\"") + key + "\":\"" + std::to_string(i) + "\"}";
    return page + "]}";
  };
  struct Case {
    // Each page has exactly one entry more than its bound allows. The first two bounds count task
    // lists and calendars, the third counts items.
    std::string name, server, folder;
    std::vector<Route> routes;
    std::string error;
    std::size_t requests;
  } cases[] = {
      {"to do lists", kGraph, "virtual_tasks", {{"/v1.0/me/todo/lists", {200, many(10001, "id", "value")}}},
       "Microsoft To Do answered with more than 10000 task lists", 1},
      {"zoho calendars", kZohoEu, "virtual_calendar",
       {{"/zcal-eu/api/v1/calendars", {200, many(10001, "uid", "calendars")}}},
       "Zoho Calendar answered with more than 10000 calendars", 1},
      {"graph events", kGraph, "virtual_calendar", {{"/v1.0/me/events", {200, many(500001, "id", "value")}}},
       "The folder has more than 500000 items; the listing stops there", 1},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    script(server, c.routes);
    auto items = list_virtual_items(settings_for(server), account(c.server), c.folder);
    ASSERT_FALSE(items.ok()) << c.name;
    EXPECT_EQ(items.error(), c.error) << c.name;
    // With one request made, none of the 10001 lists or calendars was asked for its contents
    // before the bound was checked.
    EXPECT_EQ(server.requests().size(), c.requests) << c.name;
  }
}

TEST(VirtualLists, WhatAListingHoldsIsBoundedByBytes) {
  // Texts are cut at 1 KiB (never inside a character), an id too long to
  // cut is passed over by its title, and the texts of all items together
  // stop the listing past 64 MiB, whatever their number.
  HttpsStandIn server;
  // The three dots count towards the 1024 bytes, which leaves 1021 for the subject. The euro sign
  // fills bytes 1020 to 1022, so a cut at 1021 would fall inside it and moves back to 1020.
  const std::string long_subject = std::string(1020, 's') + "\xE2\x82\xAC" + std::string(2000, 't');
  // An id cannot be shortened like a title, because a cut id would no longer fetch its item. At
  // 5000 bytes it is over the limit of 4096, and the whole item is left out.
  const std::string long_id(5000, 'i');
  script(server, {{"/v1.0/me/events", {200, R"({"value":[{"id":"e1","subject":")" + long_subject + R"("},
      {"id":")" + long_id + R"(","subject":"Standup"},{"id":"e3","subject":"Lunch"}]})"}}});
  auto listed = list_virtual_folder(settings_for(server), account(kGraph), "virtual_calendar");
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->items.size(), 2u);
  EXPECT_EQ(listed->items[0].subject, std::string(1020, 's') + "...");
  EXPECT_EQ(listed->items[1].id, "e3");
  EXPECT_EQ(listed->passed_over,
            std::vector<std::string>{"item \"Standup\" was passed over (its id is longer than 4096 bytes)"});

  // Pages of 25 000 items of 1.1 KB: the third passes the bound.
  HttpsStandIn big;
  const std::string root = big.root();
  // This handler never ends the list, as every page links to the next. One item has an id of 91 to
  // 95 bytes and a subject of 1000, so a page holds about 26 MiB of texts. Two pages stay near 52
  // MiB, and the third goes past 64. With 75 000 items by then, the bound on their number is still
  // far away.
  big.on("GET", "/v1.0/me/events", [root](const RecordedRequest& r) -> ScriptedAnswer {
    const std::string subject(1000, 'x');
    std::string page = R"({"value":[)";
    for (int i = 0; i < 25000; ++i) {
      if (i) page += ',';
      page += R"({"id":")" + std::string(90, 'i') + std::to_string(i) + R"(","subject":")" + subject + "\"}";
    }
    const auto at = r.query.find("page=");
    // The first request has no page number and counts as page 0, so its link asks for page 1.
    const int n = at == std::string::npos ? 0 : std::stoi(r.query.substr(at + 5));
    return {200, page + R"(],"@odata.nextLink":")" + root + "/v1.0/me/events?page=" + std::to_string(n + 1) + "\"}"};
  });
  auto items = list_virtual_items(settings_for(big), account(kGraph), "virtual_calendar");
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(items.error(), "The folder's items take more than 64 MiB; the listing stops there");
  EXPECT_EQ(big.requests().size(), 3u) << "no page is asked for once the listing is full";
}

TEST(VirtualDetails, APreviewShowsAtMostOneMebibyteOfEachField) {
  HttpsStandIn server;
  // The bound works as it does for titles: 1 MiB less three dots ends one byte into the euro sign,
  // so only the bytes before that sign are kept. The text goes on for 3 MiB to make sure that the
  // field is really cut.
  const std::string description = std::string((1 << 20) - 4, 'd') + "\xE2\x82\xAC" + std::string(3 << 20, 'e');
  script(server, {{"/v1.0/me/events/e1", {200, R"({"body":{"content":")" + description + R"("},"location":{"displayName":"Hall"}})"}},
                  {"/v1.0/me/onenote/pages/p1/content", {200, std::string(3 << 20, 'p'), "text/html"}}});
  auto event = fetch_virtual_item_details(settings_for(server), account(kGraph), "virtual_calendar", "e1");
  ASSERT_TRUE(event.ok()) << event.error();
  // body_text is itself a JSON text and has to be parsed once more to get at the fields.
  auto fields = nlohmann::json::parse(*event->body_text);
  EXPECT_EQ(fields["description"], std::string((1 << 20) - 4, 'd') + "...");
  EXPECT_EQ(fields["location"], "Hall");
  // A note page is the preview's text and comes whole.
  auto page = fetch_virtual_item_details(settings_for(server), account(kGraph), "virtual_journals", "p1");
  ASSERT_TRUE(page.ok()) << page.error();
  // For a note page the JSON is a single string and not an object with fields.
  EXPECT_EQ(nlohmann::json::parse(*page->body_text), std::string(3 << 20, 'p'));
}

TEST(VirtualLists, AMicrosoftAccountWithoutPassUsesItsApplicationToken) {
  HttpsStandIn server;
  Settings s = settings_for(server);
  // Without this the token request would go to the real sign-in service instead of the test
  // server.
  s.microsoft_identity_root = server.root();
  // The tenant id is part of this path, so the route also proves that tenant_id was used.
  server.on("POST", "/contoso/oauth2/v2.0/token", ScriptedAnswer{200, R"({"access_token":"app-token"})"});
  script(server, {{"/v1.0/me/events", {200, R"({"value":[{"id":"e1"}]})"}},
                  {"/v1.0/me/events/e1", {200, R"({"subject":"Sync"})"}}});
  // The pass has to be empty for the three values below to matter. They are what the application
  // token is requested with.
  session::AccountConfig a = account(kGraph, "");
  a.tenant_id = "contoso";
  a.client_id = "client-1";
  a.client_secret = "s3cret";
  auto items = list_virtual_items(s, a, "virtual_calendar");
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 1u);
  ASSERT_TRUE(fetch_virtual_item(s, a, "virtual_calendar", "e1").ok());
  for (const auto& r : server.requests()) {
    // The POST that obtains the token is recorded as well, and it cannot carry the token it asks
    // for.
    if (r.method == "GET") {
      EXPECT_EQ(r.header("Authorization"), "Bearer app-token") << r.path;
    }
  }

  // The secret is now absent, and the listing must say so, even though the same account got its
  // token just before.
  a.client_secret.reset();
  EXPECT_EQ(list_virtual_items(s, a, "virtual_calendar").error(), "Client Secret missing");
}

// Unlike the texts built in the tests without a network, a fetched contact has a UID line after
// VERSION, which ties the card to the provider's item. Absent names are filled in: an event
// without a summary becomes "Google Event", a task without a title "Task Item", and a contact
// without a name takes its e-mail address.
TEST(VirtualItems, FetchedItemsAreTheirTextsAndParse) {
  struct Case {
    // A task id is split at its first slash: "AAA/BBB/CCC" is task "BBB/CCC" in list "AAA", with
    // the remaining slash sent as %2F. An id without a slash, such as "T9", is looked for in a
    // list called "tasks". Google contact ids keep their slash, because "people/c1234" is the path
    // itself.
    std::string name, server, folder, id;
    // The Zoho event has three routes, because it is found by going through the calendars and
    // their events, not by a request of its own. Its times show the offset being applied: 14:00 at
    // +05:30 is 08:30 UTC.
    std::vector<Route> routes;
    std::string requested;  // path and query of the item request
    std::string text;       // with DTSTAMP:<now>
    // Values as a reader sees them, with the escapes undone. Only the properties named here are
    // compared.
    std::map<std::string, std::string> parsed;
  } cases[] = {
      {"graph event", kGraph, "virtual_calendar", "AAMk=1",
       {{"/v1.0/me/events/AAMk%3D1", {200, R"({"subject":"Team sync","start":{"dateTime":"2024-03-05T14:00:00.0000000"},
           "end":{"dateTime":"2024-03-05T15:00:00.0000000"},"location":{"displayName":"Room 1; floor 2"},
           "body":{"content":"<p>Agenda</p>\r\n<p>Two</p>"}})"}}},
       "/v1.0/me/events/AAMk%3D1",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VEVENT\r\nUID:AAMk=1\r\n"
       "DTSTAMP:<now>\r\nDTSTART:20240305T140000Z\r\nDTEND:20240305T150000Z\r\nSUMMARY:Team sync\r\n"
       "LOCATION:Room 1\\; floor 2\r\nDESCRIPTION:<p>Agenda</p>\\n<p>Two</p>\r\nEND:VEVENT\r\nEND:VCALENDAR",
       {{"LOCATION", "Room 1; floor 2"}, {"DTSTART", "20240305T140000Z"}}},
      {"google all-day event", kGoogle, "virtual_calendar", "g1",
       {{"/gcal/calendar/v3/calendars/primary/events/g1", {200, R"({"start":{"date":"2024-03-05"},"end":{"date":"2024-03-06"},"location":"Park"})"}}},
       "/gcal/calendar/v3/calendars/primary/events/g1",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VEVENT\r\nUID:g1\r\n"
       "DTSTAMP:<now>\r\nDTSTART;VALUE=DATE:20240305\r\nDTEND;VALUE=DATE:20240306\r\nSUMMARY:Google Event\r\n"
       "LOCATION:Park\r\nDESCRIPTION:\r\nEND:VEVENT\r\nEND:VCALENDAR",
       {{"SUMMARY", "Google Event"}, {"DTSTART;VALUE", "DATE"}}},
      {"graph all-day event", kGraph, "virtual_calendar", "m1",
       {{"/v1.0/me/events/m1", {200, R"({"subject":"Offsite","isAllDay":true,"start":{"dateTime":"2024-03-05T00:00:00.0000000","timeZone":"UTC"},
           "end":{"dateTime":"2024-03-06T00:00:00.0000000","timeZone":"UTC"}})"}}},
       "/v1.0/me/events/m1",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VEVENT\r\nUID:m1\r\n"
       "DTSTAMP:<now>\r\nDTSTART;VALUE=DATE:20240305\r\nDTEND;VALUE=DATE:20240306\r\nSUMMARY:Offsite\r\n"
       "LOCATION:\r\nDESCRIPTION:\r\nEND:VEVENT\r\nEND:VCALENDAR",
       {{"DTEND", "20240306"}}},
      {"google timed event with offset", kGoogle, "virtual_calendar", "g2",
       {{"/gcal/calendar/v3/calendars/primary/events/g2", {200, R"({"summary":"Call","start":{"dateTime":"2024-03-05T10:00:00+01:00"},"end":{"dateTime":"2024-03-05T10:30:00+01:00"}})"}}},
       "/gcal/calendar/v3/calendars/primary/events/g2",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VEVENT\r\nUID:g2\r\n"
       "DTSTAMP:<now>\r\nDTSTART:20240305T090000Z\r\nDTEND:20240305T093000Z\r\nSUMMARY:Call\r\n"
       "LOCATION:\r\nDESCRIPTION:\r\nEND:VEVENT\r\nEND:VCALENDAR",
       {{"DTEND", "20240305T093000Z"}}},
      {"zoho event in the second calendar (in)", kZohoIn, "virtual_calendar", "z2",
       {{"/zcal-in/api/v1/calendars", {200, R"({"calendars":[{"uid":"c1"},{"uid":"c2"}]})"}},
        {"/zcal-in/api/v1/calendars/c1/events", {200, R"({"events":[{"uid":"z1","title":"Other"}]})"}},
        {"/zcal-in/api/v1/calendars/c2/events", {200, R"({"events":[{"uid":"z2","title":"Review, final","location":"HQ",
            "dateandtime":{"start":"20240305T140000+0530","end":"20240305T150000+0530"}}]})"}}},
       "",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VEVENT\r\nUID:z2\r\n"
       "DTSTAMP:<now>\r\nDTSTART:20240305T083000Z\r\nDTEND:20240305T093000Z\r\nSUMMARY:Review\\, final\r\n"
       "LOCATION:HQ\r\nDESCRIPTION:\r\nEND:VEVENT\r\nEND:VCALENDAR",
       {{"SUMMARY", "Review, final"}}},
      {"graph contact", kGraph, "virtual_contacts", "c1",
       {{"/v1.0/me/contacts/c1", {200, R"({"displayName":"Ana Ruiz","givenName":"Ana","surname":"Ruiz",
           "emailAddresses":[{"address":"ana@example.com"}],"mobilePhone":null,"businessPhones":["+1 555 0100"],
           "companyName":"Smith, Jones; Partners","jobTitle":"Lead"})"}}},
       "/v1.0/me/contacts/c1",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c1\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\nEMAIL;TYPE=PREF,INTERNET:ana@example.com\r\n"
       "TEL;TYPE=CELL:+1 555 0100\r\nORG:Smith\\, Jones\\; Partners\r\nTITLE:Lead\r\nEND:VCARD",
       {{"FN", "Ana Ruiz"}, {"ORG", "Smith, Jones; Partners"}, {"UID", "c1"}}},
      {"google contact keeps its resource name's slash", kGoogle, "virtual_contacts", "people/c1234",
       {{"/people/v1/people/c1234", {200, R"({"emailAddresses":[{"value":"x@example.com"}],"urls":[{"value":"https://x.example"}],
           "organizations":[{"name":"Acme","title":"CTO"}],"phoneNumbers":[{"value":"555"}]})"}}},
       "/people/v1/people/c1234?personFields=names,emailAddresses,phoneNumbers,organizations,urls",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:people/c1234\r\nFN:x@example.com\r\nN:;;;;\r\nEMAIL;TYPE=PREF,INTERNET:x@example.com\r\nTEL;TYPE=CELL:555\r\n"
       "ORG:Acme\r\nTITLE:CTO\r\nURL:https://x.example\r\nEND:VCARD",
       {{"URL", "https://x.example"}, {"UID", "people/c1234"}}},
      {"zoho contact (eu)", kZohoEu, "virtual_contacts", "901",
       {{"/zcontacts-eu/api/v1/contacts/901", {200, R"({"data":[{"first_name":"Ana","email":"ana@example.com","mobile":"+49 1","company":"Acme","website":"https://a.example"}]})"}}},
       "/zcontacts-eu/api/v1/contacts/901",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:901\r\nFN:Ana\r\nN:;Ana;;;\r\nEMAIL;TYPE=PREF,INTERNET:ana@example.com\r\n"
       "TEL;TYPE=CELL:+49 1\r\nORG:Acme\r\nURL:https://a.example\r\nEND:VCARD",
       {{"FN", "Ana"}, {"UID", "901"}}},
      {"graph task under its list", kGraph, "virtual_tasks", "AAA/BBB/CCC",
       {{"/v1.0/me/todo/lists/AAA/tasks/BBB%2FCCC", {200, R"({"title":"Report","status":"inProgress","body":{"content":"Draft"},
           "dueDateTime":{"dateTime":"2024-03-08T00:00:00.0000000","timeZone":"UTC"}})"}}},
       "/v1.0/me/todo/lists/AAA/tasks/BBB%2FCCC",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VTODO\r\nUID:AAA/BBB/CCC\r\n"
       "DTSTAMP:<now>\r\nDUE;VALUE=DATE:20240308\r\nSUMMARY:Report\r\nDESCRIPTION:Draft\r\nSTATUS:IN-PROCESS\r\n"
       "END:VTODO\r\nEND:VCALENDAR",
       {{"STATUS", "IN-PROCESS"}}},
      {"graph task without a list", kGraph, "virtual_tasks", "T9",
       {{"/v1.0/me/todo/lists/tasks/tasks/T9", {200, R"({"status":"waitingOnOthers"})"}}},
       "/v1.0/me/todo/lists/tasks/tasks/T9",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VTODO\r\nUID:T9\r\n"
       "DTSTAMP:<now>\r\nSUMMARY:Task Item\r\nDESCRIPTION:\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\nEND:VCALENDAR",
       {{"SUMMARY", "Task Item"}}},
      {"google task", kGoogle, "virtual_tasks", "k1",
       {{"/gtasks/tasks/v1/lists/@default/tasks/k1", {200, R"({"title":"Call","notes":"a\nb","status":"completed","due":"2024-03-05T00:00:00.000Z"})"}}},
       "/gtasks/tasks/v1/lists/@default/tasks/k1",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VTODO\r\nUID:k1\r\n"
       "DTSTAMP:<now>\r\nDUE;VALUE=DATE:20240305\r\nSUMMARY:Call\r\nDESCRIPTION:a\\nb\r\nSTATUS:COMPLETED\r\n"
       "END:VTODO\r\nEND:VCALENDAR",
       {{"DESCRIPTION", "a\nb"}}},
      {"note page in windows-1252", kGraph, "virtual_journals", "p1",
       {{"/v1.0/me/onenote/pages/p1/content", {200, "<html>caf\xE9</html>", "text/html; charset=windows-1252"}}},
       "/v1.0/me/onenote/pages/p1/content", "<html>caf\xC3\xA9</html>", {}},
      {"empty note page", kGraph, "virtual_journals", "p2",
       {{"/v1.0/me/onenote/pages/p2/content", {200, "", "text/html"}}}, "/v1.0/me/onenote/pages/p2/content", "", {}},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    script(server, c.routes);
    auto text = fetch_virtual_item(settings_for(server), account(c.server), c.folder, c.id);
    ASSERT_TRUE(text.ok()) << c.name << ": " << text.error();
    // The stamp is replaced before the comparison, because it holds the time of the fetch and
    // differs on each run.
    EXPECT_EQ(without_stamp(*text), c.text) << c.name;
    auto sent = server.requests();
    // An empty text means that there is no single item request to compare, as for the Zoho event.
    if (!c.requested.empty()) {
      EXPECT_EQ(paths_of(sent), std::vector<std::string>{c.requested}) << c.name;
    }
    for (const auto& r : sent) EXPECT_EQ(r.header("Authorization"), "Bearer tok") << c.name;
    // Note pages are HTML, which neither of the two parsers reads. For them the comparison above
    // has to do; it also shows the byte E9 of windows-1252 turned into UTF-8.
    if (c.folder == "virtual_journals") continue;
    auto parsed = parse_item_text(*text, c.folder == "virtual_contacts" ? ".vcf" : ".ics");
    ASSERT_TRUE(parsed.ok) << c.name << ": " << parsed.error;
    for (const auto& [key, value] : c.parsed) EXPECT_EQ(parsed.props[key], value) << c.name << " " << key;
  }
}

TEST(VirtualItems, TaskDuesAreTheProvidersDayInEveryTimeZone) {
  // Google drops the time of a due and sends midnight UTC; To Do gives the
  // day at midnight of its own zone. Either is the day the provider shows,
  // whatever zone the reader is in.
  HttpsStandIn server;
  script(server, {{"/gtasks/tasks/v1/lists/@default/tasks/k1", {200, R"({"title":"Pay rent","due":"2024-03-06T00:00:00.000Z"})"}},
                  {"/v1.0/me/todo/lists/L1/tasks/T1", {200, R"({"title":"Send report",
                      "dueDateTime":{"dateTime":"2024-03-06T00:00:00.0000000","timeZone":"W. Europe Standard Time"}})"}}});
  auto google = fetch_virtual_task(settings_for(server), account(kGoogle), "k1");
  auto to_do = fetch_virtual_task(settings_for(server), account(kGraph), "L1/T1");
  // The loop holds pointers to the two results, so one star gives the result and two give its
  // text.
  for (const auto* task : {&google, &to_do}) {
    ASSERT_TRUE(task->ok()) << task->error();
    EXPECT_NE((*task)->find("\r\nDUE;VALUE=DATE:20240306\r\n"), std::string::npos) << **task;
    // The zones lie on both sides of UTC. Midnight UTC on 6 March is 19:00 on 5 March in New York,
    // so a due written as a time would show the wrong day there. A date without a time has no zone
    // to shift it.
    for (const char* zone : {"America/New_York", "Europe/Berlin", "Asia/Kolkata"}) {
      auto parsed = parse_item_text(**task, ".ics", zone);
      ASSERT_TRUE(parsed.ok) << parsed.error;
      EXPECT_EQ(parsed.props["DUE;DAY"], "2024-03-06") << zone << "\n" << **task;
    }
  }
}

TEST(VirtualItems, RecurringEventsKeepTheirRuleAndExceptions) {
  // The weekly "Yoga" of each provider, Tuesdays at 17:00 UTC from 5 March,
  // its 12 March occurrence cancelled: a reader expands it to the same days.
  const std::string weekly = "2024-03-05,2024-03-19,2024-03-26,2024-04-02";
  // The rule covers five Tuesdays from 5 March to 2 April, and leaving out the 12th gives the four
  // days above. The series starts at 18:00 at +01:00 for Google and Zoho, which is the same moment
  // as 17:00 UTC for Graph.
  struct Case {
    std::string name, server, id;
    // Graph gives the cancelled day without a time, so EXDATE takes the time of the series, 17:00
    // UTC; an exception without the right time would match no occurrence. UNTIL is set to the last
    // second of the end date, because midnight would shut out the occurrence of 2 April at 17:00.
    // Google's lines are passed on as they are, but only if they are of a known kind.
    std::vector<Route> routes;
    std::vector<std::string> lines;  // as the text writes them
  } cases[] = {
      {"graph", kGraph, "m1",
       {{"/v1.0/me/events/m1", {200, R"({"subject":"Yoga","type":"seriesMaster",
           "start":{"dateTime":"2024-03-05T17:00:00.0000000","timeZone":"UTC"},"end":{"dateTime":"2024-03-05T18:00:00.0000000","timeZone":"UTC"},
           "recurrence":{"pattern":{"type":"weekly","interval":1,"daysOfWeek":["tuesday"],"firstDayOfWeek":"monday"},
                         "range":{"type":"endDate","startDate":"2024-03-05","endDate":"2024-04-02"}},
           "cancelledOccurrences":["OID.AAMk=.2024-03-12"]})"}}},
       {"RRULE:FREQ=WEEKLY;BYDAY=TU;WKST=MO;UNTIL=20240402T235959Z", "EXDATE:20240312T170000Z"}},
      {"google", kGoogle, "g1",
       {{"/gcal/calendar/v3/calendars/primary/events/g1", {200, R"({"summary":"Yoga",
           "start":{"dateTime":"2024-03-05T18:00:00+01:00","timeZone":"Europe/Berlin"},"end":{"dateTime":"2024-03-05T19:00:00+01:00"},
           "recurrence":["RRULE:FREQ=WEEKLY;BYDAY=TU;COUNT=5","EXDATE;TZID=Europe/Berlin:20240312T180000","X-NOT-A-RULE:1","END:VEVENT"]})"}}},
       {"RRULE:FREQ=WEEKLY;BYDAY=TU;COUNT=5", "EXDATE;TZID=Europe/Berlin:20240312T180000"}},
      {"zoho", kZohoEu, "z1",
       {{"/zcal-eu/api/v1/calendars", {200, R"({"calendars":[{"uid":"c1"}]})"}},
        {"/zcal-eu/api/v1/calendars/c1/events", {200, R"({"events":[{"uid":"z1","title":"Yoga",
            "dateandtime":{"start":"20240305T180000+0100","end":"20240305T190000+0100"},
            "rrule":"RRULE:FREQ=WEEKLY;BYDAY=TU;COUNT=5","exdate":"20240312T180000+0100"}]})"}}},
       {"RRULE:FREQ=WEEKLY;BYDAY=TU;COUNT=5", "EXDATE:20240312T170000Z"}},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    script(server, c.routes);
    auto text = fetch_virtual_event(settings_for(server), account(c.server), c.id);
    ASSERT_TRUE(text.ok()) << c.name << ": " << text.error();
    // The breaks on both sides make sure that the rule stands as a whole line and not as part of a
    // longer one.
    for (const auto& line : c.lines) EXPECT_NE(text->find("\r\n" + line + "\r\n"), std::string::npos) << c.name << "\n" << *text;
    EXPECT_EQ(text->find("X-NOT-A-RULE"), std::string::npos) << c.name;
    // First and last match are the same place only if there is a single END:VEVENT. The one that
    // Google's recurrence list contains would have closed the event too early.
    EXPECT_EQ(text->find("END:VEVENT"), text->rfind("END:VEVENT")) << c.name;
    auto parsed = parse_item_text(*text, ".ics");
    ASSERT_TRUE(parsed.ok) << c.name << ": " << parsed.error << "\n" << *text;
    // The parser script works out the dates itself, so this checks what the rule means and not
    // only how it is written.
    EXPECT_EQ(parsed.props["occurrences"], weekly) << c.name << "\n" << *text;
  }

  // Each pattern of Graph as its rule; one Graph has no word for, none.
  struct Pattern {
    // An interval of 1 is the default and is left out, while 2 gives INTERVAL=2. A numbered range
    // becomes COUNT, and one without an end adds nothing. The index turns into BYSETPOS: "fourth"
    // is 4 and "last" is -1. The unknown type "lunar" must still give an event, only without a
    // rule.
    std::string recurrence, rule;
  } patterns[] = {
      {R"({"pattern":{"type":"daily","interval":2},"range":{"type":"numbered","numberOfOccurrences":10}})",
       "RRULE:FREQ=DAILY;INTERVAL=2;COUNT=10"},
      {R"({"pattern":{"type":"absoluteMonthly","interval":1,"dayOfMonth":15},"range":{"type":"noEnd"}})",
       "RRULE:FREQ=MONTHLY;BYMONTHDAY=15"},
      {R"({"pattern":{"type":"relativeMonthly","interval":1,"daysOfWeek":["monday","friday"],"index":"last"},"range":{"type":"noEnd"}})",
       "RRULE:FREQ=MONTHLY;BYDAY=MO,FR;BYSETPOS=-1"},
      {R"({"pattern":{"type":"absoluteYearly","interval":1,"month":3,"dayOfMonth":5},"range":{"type":"noEnd"}})",
       "RRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=5"},
      {R"({"pattern":{"type":"relativeYearly","interval":1,"month":11,"daysOfWeek":["thursday"],"index":"fourth"},"range":{"type":"noEnd"}})",
       "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=TH;BYSETPOS=4"},
      {R"({"pattern":{"type":"lunar","interval":1},"range":{"type":"noEnd"}})", ""},
  };
  for (const auto& p : patterns) {
    HttpsStandIn server;
    // The recurrence is put in as raw JSON, so each table entry must be a complete object.
    script(server, {{"/v1.0/me/events/m2", {200, R"({"start":{"dateTime":"2024-03-05T17:00:00"},"end":{"dateTime":"2024-03-05T18:00:00"},"recurrence":)" +
                                                     p.recurrence + "}"}}});
    auto text = fetch_virtual_event(settings_for(server), account(kGraph), "m2");
    ASSERT_TRUE(text.ok()) << text.error();
    if (p.rule.empty()) {
      EXPECT_EQ(text->find("RRULE"), std::string::npos) << *text;
    } else {
      EXPECT_NE(text->find("\r\n" + p.rule + "\r\n"), std::string::npos) << *text;
    }
    auto parsed = parse_item_text(*text, ".ics");
    EXPECT_TRUE(parsed.ok) << parsed.error << "\n" << *text;
  }
}

// This holds for events with a time of day. An all-day event without an end is given the following
// day as its end instead.
TEST(VirtualItems, AnEventWithoutAnEndEndsAtItsStart) {
  HttpsStandIn server;
  // Both forms of an absent end are covered: the Graph event has no such field, and the Google
  // event has an empty object.
  script(server, {{"/v1.0/me/events/m1", {200, R"({"subject":"Call","start":{"dateTime":"2024-05-01T09:00:00.0000000"}})"}},
                  {"/gcal/calendar/v3/calendars/primary/events/g1", {200, R"({"summary":"Call","start":{"dateTime":"2024-05-01T09:00:00Z"},"end":{}})"}}});
  for (auto [server_text, id] : {std::pair{kGraph, "m1"}, {kGoogle, "g1"}}) {
    auto text = fetch_virtual_event(settings_for(server), account(server_text), id);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(text->find("DTEND"), std::string::npos) << *text;
    auto parsed = parse_item_text(*text, ".ics");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.props["DTSTART"], "20240501T090000Z");
    // Asking through [] would create the entry, so count is the way to see that the reader found
    // none.
    EXPECT_EQ(parsed.props.count("DTEND"), 0u);
  }
}

TEST(VirtualLists, ACancelledOccurrenceIsNoEventOfItsOwn) {
  HttpsStandIn server;
  // Google reports a cancelled occurrence as an entry of its own, which has the status "cancelled"
  // and points to its series. Listed, it would look like an event without a title. The cancelled
  // date belongs in the series' exceptions.
  script(server, {{"/gcal/calendar/v3/calendars/primary/events", {200, R"({"items":[
      {"id":"yoga","summary":"Yoga","start":{"dateTime":"2024-03-05T18:00:00+01:00"},"recurrence":["RRULE:FREQ=WEEKLY"]},
      {"id":"yoga_20240312T170000Z","status":"cancelled","recurringEventId":"yoga","originalStartTime":{"dateTime":"2024-03-12T18:00:00+01:00"}},
      {"id":"lunch","summary":"Lunch","start":{"dateTime":"2024-03-06T12:00:00+01:00"}}]})"}}});
  auto items = list_virtual_items(settings_for(server), account(kGoogle), "virtual_calendar");
  ASSERT_TRUE(items.ok()) << items.error();
  std::vector<std::string> ids;
  for (const auto& i : *items) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"yoga", "lunch"}));
}

// Ids become path segments, so each part is checked before anything is sent. A "." or ".." could
// be resolved to a different path, and an empty part would address the list instead of the item.
// "../me" is split first, which is why the error names only "..".
TEST(VirtualItems, RefusedMissingOrUnsafeItemsFail) {
  struct Case {
    std::string name, server, folder, id;
    std::vector<Route> routes;
    std::string error;
    // False marks the cases that must fail before a request is made. It comes last and has a
    // default, so the other cases can leave it out.
    bool sends = true;
  } cases[] = {
      {"graph event 404", kGraph, "virtual_calendar", "gone",
       {{"/v1.0/me/events/gone", {404, R"({"error":{"code":"ErrorItemNotFound","message":"Not found."}})"}}},
       "Microsoft Graph error (Status 404 Not Found): Not found."},
      {"google contact 401", kGoogle, "virtual_contacts", "people/c1",
       {{"/people/v1/people/c1", {401, R"({"error":{"code":401,"message":"Request had invalid credentials."}})"}}},
       "Google API error (Status 401 Unauthorized): Request had invalid credentials."},
      {"google task not json", kGoogle, "virtual_tasks", "k1",
       {{"/gtasks/tasks/v1/lists/@default/tasks/k1", {200, "", "text/plain"}}}, "error decoding response body"},
      {"zoho event not in the window", kZohoEu, "virtual_calendar", "old",
       {{"/zcal-eu/api/v1/calendars", {200, R"({"calendars":[{"uid":"c1"}]})"}},
        {"/zcal-eu/api/v1/calendars/c1/events", {200, R"({"events":[{"uid":"z1"}]})"}}},
       "Zoho Calendar has no event \"old\" in the coming 30 days"},
      {"zoho contact without data", kZohoIn, "virtual_contacts", "5",
       {{"/zcontacts-in/api/v1/contacts/5", {200, R"({"data":[]})"}}}, "Zoho Contacts has no contact \"5\""},
      {"note page 404", kGraph, "virtual_journals", "p1",
       {{"/v1.0/me/onenote/pages/p1/content", {404, R"({"error":{"message":"The page was not found"}})"}}},
       "Microsoft Graph error (Status 404 Not Found): The page was not found"},
      {"note page of a google account", kGoogle, "virtual_journals", "p1", {},
       "Note pages exist only in Microsoft 365 accounts", false},
      {"dot id", kGraph, "virtual_calendar", ".", {}, "Invalid item id \".\"", false},
      {"dot-dot list", kGraph, "virtual_tasks", "../me", {}, "Invalid item id \"..\"", false},
      {"dot-dot in a resource name", kGoogle, "virtual_contacts", "people/../me", {}, "Invalid item id \"..\"", false},
      {"empty task id", kGraph, "virtual_tasks", "L1/", {}, "Invalid item id \"\"", false},
      {"unknown folder", kGraph, "virtual_notes", "x", {}, "\"virtual_notes\" is no virtual folder", false},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    script(server, c.routes);
    auto text = fetch_virtual_item(settings_for(server), account(c.server), c.folder, c.id);
    // The text is dereferenced only when the assertion fails, which is just when there is one.
    ASSERT_FALSE(text.ok()) << c.name << ": " << *text;
    EXPECT_EQ(text.error(), c.error) << c.name;
    // The two sides are equal exactly when requests were made and expected, or neither. This also
    // catches a case that should have asked the provider but failed earlier.
    EXPECT_EQ(server.requests().empty(), !c.sends) << c.name;
  }
}

TEST(VirtualItems, AnUnreachableProviderFailsWithTheClientsText) {
  Settings s;
  // Port 1 on the local machine normally has no listener, so the connection is refused at once and
  // no outside network is needed.
  s.graph_root = "https://127.0.0.1:1/v1.0";
  auto text = fetch_virtual_event(s, account(kGraph), "e1");
  ASSERT_FALSE(text.ok());
  // The exact wording depends on the client and the system, so only the address is looked for.
  EXPECT_NE(text.error().find("https://127.0.0.1:1/v1.0/me/events/e1"), std::string::npos) << text.error();
}

// The keys come out sorted, so "description" stands before "end", whatever the order in the
// answer. A value that is absent or of the wrong type, like the location 5, becomes an empty text.
// Folders that a provider lacks, and unknown ones, give "{}" without a request, where fetching the
// item would fail.
TEST(VirtualDetails, PreviewFieldsAreCompactJsonInByteOrder) {
  struct Case {
    // A Graph contact shows its first business phone even if that is empty, and its mobile phone
    // only when the list has no entries. A Zoho event is described from its id alone. A Google
    // task that is not found gives empty fields, because the 404 has a JSON body and a preview
    // reads it like any other answer.
    std::string name, server, folder, id;
    std::vector<Route> routes;
    // The contact preview asks Google for fewer fields than the fetch does: urls is not among
    // them, and the website stays empty even though the answer here holds one.
    std::string requested;
    std::string body_text;
  } cases[] = {
      {"graph event", kGraph, "virtual_calendar", "e1",
       {{"/v1.0/me/events/e1", {200, R"({"start":{"dateTime":"2024-03-05T14:00:00"},"end":{"dateTime":"x"},
           "location":{"displayName":"Room \"1\""},"body":{"content":"caf\u00e9\n"}})"}}},
       "/v1.0/me/events/e1",
       "{\"description\":\"caf\xC3\xA9\\n\",\"end\":\"x\",\"location\":\"Room \\\"1\\\"\",\"start\":\"2024-03-05T14:00:00\"}"},
      {"google all-day event", kGoogle, "virtual_calendar", "g1",
       {{"/gcal/calendar/v3/calendars/primary/events/g1", {200, R"({"start":{"date":"2024-03-05"},"end":{"date":"2024-03-06"},"location":5})"}}},
       "/gcal/calendar/v3/calendars/primary/events/g1",
       R"({"description":"","end":"2024-03-06","location":"","start":"2024-03-05"})"},
      {"zoho event without a request", kZohoEu, "virtual_calendar", "z/1", {}, "",
       R"({"description":"Exported Zoho Calendar Event","event_id":"z/1"})"},
      {"graph contact with an empty business phone", kGraph, "virtual_contacts", "c1",
       {{"/v1.0/me/contacts/c1", {200, R"({"businessPhones":[""],"mobilePhone":"+1","companyName":"Acme","jobTitle":"CTO"})"}}},
       "/v1.0/me/contacts/c1", R"({"company":"Acme","jobTitle":"CTO","phone":"","website":""})"},
      {"graph contact without business phones", kGraph, "virtual_contacts", "c2",
       {{"/v1.0/me/contacts/c2", {200, R"({"businessPhones":[],"mobilePhone":"+1"})"}}},
       "/v1.0/me/contacts/c2", R"({"company":"","jobTitle":"","phone":"+1","website":""})"},
      {"google contact", kGoogle, "virtual_contacts", "people/c1",
       {{"/people/v1/people/c1", {200, R"({"phoneNumbers":[{"value":"555"}],"organizations":[{"name":"Acme","title":"CTO"}],"urls":[{"value":"u"}]})"}}},
       "/people/v1/people/c1?personFields=names,emailAddresses,phoneNumbers,organizations",
       R"({"company":"Acme","jobTitle":"CTO","phone":"555","website":""})"},
      {"zoho contact (in)", kZohoIn, "virtual_contacts", "9",
       {{"/zcontacts-in/api/v1/contacts/9", {200, R"({"data":[{"mobile":"1","company":"C","job_title":"J","website":"W"}]})"}}},
       "/zcontacts-in/api/v1/contacts/9", R"({"company":"C","jobTitle":"J","phone":"1","website":"W"})"},
      {"zoho contact without data", kZohoIn, "virtual_contacts", "9",
       {{"/zcontacts-in/api/v1/contacts/9", {200, R"({"data":[]})"}}},
       "/zcontacts-in/api/v1/contacts/9", R"({"company":"","jobTitle":"","phone":"","website":""})"},
      {"graph task", kGraph, "virtual_tasks", "L1/T1",
       {{"/v1.0/me/todo/lists/L1/tasks/T1", {200, R"({"title":"Report","status":"notStarted","body":{"content":"c"},"dueDateTime":{"dateTime":"d"}})"}}},
       "/v1.0/me/todo/lists/L1/tasks/T1", R"({"content":"c","due":"d","status":"notStarted","title":"Report"})"},
      {"google task not found stays lenient", kGoogle, "virtual_tasks", "k1",
       {{"/gtasks/tasks/v1/lists/@default/tasks/k1", {404, R"({"error":{"code":404,"message":"Not Found"}})"}}},
       "/gtasks/tasks/v1/lists/@default/tasks/k1", R"({"content":"","due":"","status":"","title":""})"},
      {"note page", kGraph, "virtual_journals", "p1",
       {{"/v1.0/me/onenote/pages/p1/content", {200, "<p>\"Hi\"</p>", "text/html"}}},
       "/v1.0/me/onenote/pages/p1/content", R"("<p>\"Hi\"</p>")"},
      {"empty note page", kGraph, "virtual_journals", "p2",
       {{"/v1.0/me/onenote/pages/p2/content", {200, "", "text/html"}}}, "/v1.0/me/onenote/pages/p2/content", "\"\""},
      {"google note pages", kGoogle, "virtual_journals", "x", {}, "", "{}"},
      {"zoho tasks", kZohoEu, "virtual_tasks", "x", {}, "", "{}"},
      {"other virtual folder", kGraph, "virtual_other", "x", {}, "", "{}"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    script(server, c.routes);
    auto details = fetch_virtual_item_details(settings_for(server), account(c.server), c.folder, c.id);
    ASSERT_TRUE(details.ok()) << c.name << ": " << details.error();
    // Only the middle field, the body text, is filled for a virtual item. The other two must stay
    // empty.
    EXPECT_EQ(details.value(), (EmailDetails{std::nullopt, c.body_text, {}})) << c.name;
    // Holds one path or none. An empty list then demands that no request was made, which a
    // comparison with an empty text would not do.
    std::vector<std::string> expected_paths;
    if (!c.requested.empty()) expected_paths.push_back(c.requested);
    EXPECT_EQ(paths_of(server.requests()), expected_paths) << c.name;
  }

  HttpsStandIn server;
  script(server, {{"/v1.0/me/events/e1", {200, "", "text/plain"}}});
  // An empty body with status 200 is no JSON and does fail, unlike the 404 above, whose body could
  // be read.
  auto empty = fetch_virtual_item_details(settings_for(server), account(kGraph, ""), "virtual_calendar", "e1");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "error decoding response body");
  // An empty pass still sends the scheme; the blank after it is optional
  // white space that the receiving side drops.
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer");
}

TEST(VirtualItems, AnAccountThatIsNoGoogleOneNeverHasItsSecretSentToGoogle) {
  // Every server that is neither Microsoft nor Zoho takes the Google road; a
  // plain IMAP host's password, or a Zoho token for a task, must not go there.
  const std::string refused = "Virtual folders are not available for the server ";
  struct Case {
    std::string server, folder;
    // It is false for Zoho tasks, because listing that folder succeeds with no items and its
    // preview is "{}". Only the fetch is refused there.
    bool listed;  // whether the listing and the preview take the Google road too
  } cases[] = {
      {"imap.example.org", "virtual_calendar", true}, {"imap.example.org", "virtual_contacts", true},
      {"imap.example.org", "virtual_tasks", true},    {"Outlook.com", "virtual_calendar", true},
      {"imap.zoho.eu", "virtual_tasks", false},
  };
  for (const auto& c : cases) {
    // Nothing is scripted, because no request may arrive. The server is there to record one if it
    // does.
    HttpsStandIn server;
    auto item = fetch_virtual_item(settings_for(server), account(c.server), c.folder, "id1");
    ASSERT_FALSE(item.ok()) << c.server << " " << c.folder;
    EXPECT_EQ(item.error().rfind(refused, 0), 0u) << item.error();
    if (c.listed) {
      auto items = list_virtual_items(settings_for(server), account(c.server), c.folder);
      ASSERT_FALSE(items.ok()) << c.server << " " << c.folder;
      EXPECT_EQ(items.error().rfind(refused, 0), 0u) << items.error();
      // The preview is only required to fail here, without a check of its wording.
      EXPECT_FALSE(fetch_virtual_item_details(settings_for(server), account(c.server), c.folder, "id1").ok());
    }
    // This comes after all the calls of the case, so it speaks for the fetch as well as for the
    // listing and the preview.
    EXPECT_TRUE(server.requests().empty()) << c.server << " " << c.folder;
  }
  // A Google account still takes its road, whatever the case of its name.
  HttpsStandIn server;
  (void)list_virtual_items(settings_for(server), account("IMAP.GMAIL.COM"), "virtual_calendar");
  // The listing itself fails with 404, so its result is ignored. What counts is that a request was
  // made at all, which the refusal above would have prevented.
  EXPECT_FALSE(server.requests().empty());
}

}  // namespace
}  // namespace corvane::virtual_folders
