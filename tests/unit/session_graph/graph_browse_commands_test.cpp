// The Graph road of the browsing commands, as the pages call them: through
// the dispatcher, against a Graph stand-in.
#include <gtest/gtest.h>

#include <future>

#include "https/https_stand_in.h"
#include "lib/application_commands.h"
#include "lib/dispatcher.h"
#include "support/recording_shell.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScriptedAnswer;

// Runs a command through the real command table and dispatcher while Microsoft's sign-in and Graph
// addresses both lead to a local HTTPS server. Tests script that server first, then call, then
// compare the reply text and the recorded requests.
class GraphBrowseCommands : public ::testing::Test {
 protected:
  Settings settings_for_stand_in() {
    Settings s;
    s.extra_ca_file = testing::HttpsStandIn::ca_file();
    s.microsoft_identity_root = graph.root();
    s.graph_root = graph.root() + "/v1.0";
    return s;
  }

  // The connection block of a Microsoft 365 account with a tenant.
  json account(std::string pass = "user-token") {
    // The server text together with tenantId is what selects the Graph road. A filled pass is sent
    // as the bearer token itself; an empty one makes the client id and secret buy a token first.
    return {{"server", "outlook.office365.com"}, {"port", 993},          {"user", "ann@contoso.com"},
            {"pass", pass},                      {"useSsl", true},       {"tenantId", "contoso"},
            {"clientId", "client-1"},            {"clientSecret", "s3cret"}};
  }

  // Turns the callback reply into a return value. The wait is bounded at ten seconds, so a command
  // that never answers shows up as a failed reply with the text "no answer" instead of hanging the
  // run.
  CommandReply call(const std::string& name, json args) {
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    dispatcher.handle_call({name, std::move(args), "main",
                            [&](CommandReply r) { answered.set_value(std::move(r)); }});
    if (reply.wait_for(10s) != std::future_status::ready) return CommandReply::rejection("no answer");
    return reply.get();
  }

  // Declaration order matters here: the initializer of app calls settings_for_stand_in(), which
  // reads graph.root(), and app and dispatcher refer to the members above them.
  testing::HttpsStandIn graph;
  testing::RecordingShell shell;
  App app{shell, settings_for_stand_in(), std::filesystem::path("/nonexistent/corvane-test")};
  Dispatcher dispatcher{app, application_command_table()};
};

TEST_F(GraphBrowseCommands, LoginListsTheVirtualEntriesFirstThenTheGraphFolders) {
  graph.on("GET", "/v1.0/me/mailFolders",
           ScriptedAnswer{200, R"({"value":[{"id":"AAMk=","displayName":"Inbox","totalItemCount":3}]})"});
  auto reply = call("login_imap", account());
  ASSERT_TRUE(reply.ok) << reply.text;
  // The whole text is compared, so key order and spacing are part of the contract with the pages.
  // Virtual entries carry a null delimiter and count 0, while a Graph folder gets "/" and its
  // totalItemCount, here 3.
  EXPECT_EQ(reply.text,
            R"([{"id":"virtual_calendar","name":"Calendar","count":0,"delimiter":null,"attributes":[]},)"
            R"({"id":"virtual_contacts","name":"Contacts","count":0,"delimiter":null,"attributes":[]},)"
            R"({"id":"virtual_tasks","name":"Tasks","count":0,"delimiter":null,"attributes":[]},)"
            R"({"id":"virtual_journals","name":"Journals","count":0,"delimiter":null,"attributes":[]},)"
            R"({"id":"AAMk=","name":"Inbox","count":3,"delimiter":"/","attributes":[]}])");
  // A single request shows that the four virtual entries are made locally.
  ASSERT_EQ(graph.requests().size(), 1u);
  EXPECT_EQ(graph.requests()[0].header("Authorization"), "Bearer user-token");
}

// The token must be fetched before the folder request, because that request carries it: the
// recorded order is token POST, then folder GET with "Bearer app-token".
TEST_F(GraphBrowseCommands, AnEmptyPassSignsInWithAnApplicationToken) {
  graph.on("POST", "/contoso/oauth2/v2.0/token", ScriptedAnswer{200, R"({"access_token":"app-token"})"});
  graph.on("GET", "/v1.0/me/mailFolders", ScriptedAnswer{200, R"({"value":[]})"});
  auto reply = call("login_imap", account(""));
  ASSERT_TRUE(reply.ok) << reply.text;
  auto sent = graph.requests();
  ASSERT_EQ(sent.size(), 2u);
  // Index 3 pins the position of grant_type as the fourth form field, so reordering the form
  // breaks this line too.
  EXPECT_EQ(sent[0].form()[3], (http::FormField{"grant_type", "client_credentials"}));
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer app-token");
}

// The folder id is one path segment, so "AAMk=" is requested as "AAMk%3D"; offset 50 and limit 25
// become $skip=50 and $top=25.
TEST_F(GraphBrowseCommands, AMessagePageAsksWithSkipAndTop) {
  graph.on("GET", "/v1.0/me/mailFolders/AAMk%3D/messages",
           ScriptedAnswer{200, R"({"value":[{"id":"m1","subject":"Hi",)"
                               R"("from":{"emailAddress":{"address":"bob@example.com"}},)"
                               R"("receivedDateTime":"2024-05-01T10:00:00Z"}]})"});
  json args = account();
  args["folder"] = "AAMk=";
  args["offset"] = 50;
  args["limit"] = 25;
  auto reply = call("fetch_emails", args);
  ASSERT_TRUE(reply.ok) << reply.text;
  // The Graph answer has no size, and the $select list does not ask for one, which is why the
  // summary says "0 B".
  EXPECT_EQ(reply.text,
            R"([{"id":"m1","from":"bob@example.com","subject":"Hi","date":"2024-05-01T10:00:00Z","size":"0 B"}])");
  ASSERT_EQ(graph.requests().size(), 1u);
  EXPECT_EQ(graph.requests()[0].query, "$select=subject,from,receivedDateTime,id&$skip=50&$top=25");
}

// The uid "m/1" must travel as "m%2F1"; a bare slash would split it into two path segments and
// miss the scripted answer.
TEST_F(GraphBrowseCommands, MessageDetailsParseTheRawSource) {
  graph.on("GET", "/v1.0/me/messages/m%2F1/$value",
           ScriptedAnswer{200,
                          "From: bob@example.com\r\nSubject: Hi\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\nHello there\r\n",
                          "message/rfc822"});
  json args = account();
  args["folder"] = "AAMk=";
  args["uid"] = "m/1";
  auto reply = call("fetch_email_details", args);
  ASSERT_TRUE(reply.ok) << reply.text;
  auto details = json::parse(reply.text);
  // A message with only a text/plain part gives null for the HTML body, not an empty string.
  EXPECT_TRUE(details["body_html"].is_null());
  // Comparing the first 11 characters leaves open how the line break at the end of the body is
  // handled.
  EXPECT_EQ(details["body_text"].get<std::string>().substr(0, 11), "Hello there");
  EXPECT_EQ(details["attachments"], json::array());
}

// Login, page and details share one error format, so the same expired-token answer is scripted for
// all three paths and must give the same text.
TEST_F(GraphBrowseCommands, AGraph401GivesTheGraphErrorText) {
  const ScriptedAnswer expired{
      401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Lifetime validation failed, the token is expired."}})"};
  graph.on("GET", "/v1.0/me/mailFolders", expired);
  graph.on("GET", "/v1.0/me/mailFolders/inbox/messages", expired);
  graph.on("GET", "/v1.0/me/messages/m1/$value", expired);
  // Built from the status, its reason phrase and error.message; the error.code
  // "InvalidAuthenticationToken" is left out.
  const std::string text =
      "Microsoft Graph error (Status 401 Unauthorized): Lifetime validation failed, the token is expired.";

  EXPECT_EQ(call("login_imap", account()).text, text);
  json page = account();
  page["folder"] = "inbox";
  page["offset"] = 0;
  page["limit"] = 50;
  EXPECT_EQ(call("fetch_emails", page).text, text);
  json details = account();
  details["folder"] = "inbox";
  details["uid"] = "m1";
  EXPECT_EQ(call("fetch_email_details", details).text, text);
}

}  // namespace
}  // namespace corvane
