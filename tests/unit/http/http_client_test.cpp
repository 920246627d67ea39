#include "platform/http/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "https/https_stand_in.h"

namespace corvane::http {
namespace {

using testing::HttpsStandIn;
using testing::ScriptedAnswer;

Client trusting_client() { return Client(HttpsStandIn::client_options()); }

TEST(HttpClient, PostsAFormInFieldOrder) {
  HttpsStandIn server;
  server.on("POST", "/tenant/oauth2/v2.0/token", ScriptedAnswer{200, R"({"ok":true})"});
  auto answer = trusting_client().post_form(server.root() + "/tenant/oauth2/v2.0/token",
                                            {{"b", "2 3"}, {"a", "x&y"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->json().value(), nlohmann::json::parse(R"({"ok":true})"));

  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/tenant/oauth2/v2.0/token");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].body, "b=2+3&a=x%26y");
  EXPECT_FALSE(sent[0].header("Authorization"));
  EXPECT_FALSE(sent[0].header("Expect"));
}

TEST(HttpClient, GetsWithABearerTokenAndKeepsTheQueryAsWritten) {
  HttpsStandIn server;
  server.on("GET", "/v1.0/me/mailFolders/a%3Db/messages", ScriptedAnswer{200, "{}"});
  auto answer = trusting_client().get_with_bearer(
      server.root() + "/v1.0/me/mailFolders/a%3Db/messages?$select=id&$skip=0&$top=5", "tok-1");
  ASSERT_TRUE(answer.ok()) << answer.error();
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].path, "/v1.0/me/mailFolders/a%3Db/messages");
  EXPECT_EQ(sent[0].query, "$select=id&$skip=0&$top=5");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].body, "");
}

TEST(HttpClient, AnErrorStatusIsAnAnswerAndBodiesDecodeOnDemand) {
  HttpsStandIn server;
  server.on("GET", "/html", ScriptedAnswer{500, "<html>oops</html>", "text/html"});
  server.on("GET", "/empty", ScriptedAnswer{401, "", "application/json"});
  auto html = trusting_client().get(server.root() + "/html");
  ASSERT_TRUE(html.ok()) << html.error();
  EXPECT_EQ(html->status, 500);
  EXPECT_FALSE(html->is_success());
  EXPECT_EQ(html->text().value(), "<html>oops</html>");
  EXPECT_EQ(html->json().error(), "error decoding response body");
  EXPECT_EQ(html->header("content-type"), "text/html");

  auto empty = trusting_client().get(server.root() + "/empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->status, 401);
  EXPECT_EQ(empty->json().error(), "error decoding response body");
  EXPECT_EQ(empty->ordered_json().error(), "error decoding response body");
}

TEST(HttpClient, TheErrorOfAFailingStatusCarriesTheStatusAndItsKind) {
  const std::pair<int, ErrorKind> cases[] = {
      {400, ErrorKind::Unspecified}, {401, ErrorKind::Account},   {403, ErrorKind::Account},
      {404, ErrorKind::Unspecified}, {408, ErrorKind::Transient}, {429, ErrorKind::Transient},
      {500, ErrorKind::Transient},   {503, ErrorKind::Transient},
  };
  for (const auto& [status, kind] : cases) {
    Response answer;
    answer.status = status;
    Error e = answer.status_error("Failed to fetch token: {}");
    EXPECT_EQ(e.text, "Failed to fetch token: {}") << status;
    EXPECT_EQ(e.http_status, status);
    EXPECT_EQ(e.kind, kind) << status;
  }
}

TEST(HttpClient, OrderedJsonKeepsTheMemberOrderOfTheBody) {
  HttpsStandIn server;
  server.on("GET", "/t", ScriptedAnswer{200, R"({"z":1,"a":{"y":2,"b":3}})"});
  auto answer = trusting_client().get(server.root() + "/t");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->ordered_json().value().dump(), R"({"z":1,"a":{"y":2,"b":3}})");
}

TEST(HttpClient, ABodyCutShortIsABodyErrorAfterTheStatus) {
  HttpsStandIn server;
  ScriptedAnswer cut{200, R"({"value":[)"};
  cut.announced_length = 1000;
  server.on("GET", "/cut", cut);
  auto answer = trusting_client().get(server.root() + "/cut");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  const std::string error = "request or response body error for url (" + server.root() + "/cut)";
  EXPECT_EQ(answer->bytes().error(), error);
  EXPECT_EQ(answer->text().error(), error);
  EXPECT_EQ(answer->json().error(), error);
}

// A peer that sends more than the client is ready to hold ends the transfer
// with its own text; an answer at the bound still arrives whole.
TEST(HttpClient, BodiesAndHeadersBeyondTheBoundsAreRefused) {
  HttpsStandIn server;
  server.on("GET", "/fits", ScriptedAnswer{200, std::string(4096, 'a'), "text/plain"});
  server.on("GET", "/big", ScriptedAnswer{200, std::string(4097, 'a'), "text/plain"});
  std::vector<Header> many;
  for (int i = 0; i < 64; ++i) many.push_back({"X-Filler-" + std::to_string(i), std::string(200, 'h')});
  server.on("GET", "/headers", ScriptedAnswer{200, "{}", "application/json", many});

  ClientOptions options = HttpsStandIn::client_options();
  options.max_body_bytes = 4096;
  options.max_header_bytes = 8192;
  Client client(options);

  auto fits = client.get(server.root() + "/fits");
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits->bytes().value(), std::string(4096, 'a'));

  auto big = client.get(server.root() + "/big");
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(big->status, 200);
  EXPECT_EQ(big->bytes().error(), "response body too large (over 4096 bytes) for url (" + server.root() + "/big)");
  EXPECT_TRUE(big->body.empty());

  auto headers = client.get(server.root() + "/headers");
  ASSERT_FALSE(headers.ok());
  EXPECT_EQ(headers.error(), "response headers too large for url (" + server.root() + "/headers)");

  // The same client goes on working after a refused answer.
  EXPECT_EQ(client.get(server.root() + "/fits")->bytes().value(), std::string(4096, 'a'));
}

// Redirect chains: a hop answers 30x with a Location.
ScriptedAnswer redirect_to(std::string location, int status = 302) {
  return ScriptedAnswer{status, "", "text/plain", {{"Location", std::move(location)}}};
}

TEST(HttpClient, SameOriginRedirectKeepsTheAuthorization) {
  HttpsStandIn server;
  server.on("GET", "/start", redirect_to("/next?x=1"));
  server.on("GET", "/next", ScriptedAnswer{200, "done", "text/plain"});
  auto answer = trusting_client().get_with_bearer(server.root() + "/start", "tok");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->text().value(), "done");
  EXPECT_EQ(answer->url, server.root() + "/next?x=1");
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].query, "x=1");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok");
}

TEST(HttpClient, RedirectToAnotherOriginDropsTheAuthorization) {
  HttpsStandIn first, other;
  other.on("GET", "/landing", ScriptedAnswer{200, "{}"});
  // Another port of the same address, and the same port under another name.
  first.on("GET", "/to-port", redirect_to(other.root() + "/landing"));
  first.on("GET", "/to-name", redirect_to(first.root_as_localhost() + "/landing"));
  first.on("GET", "/landing", ScriptedAnswer{200, "{}"});

  auto by_port = trusting_client().get_with_bearer(first.root() + "/to-port", "secret-token");
  ASSERT_TRUE(by_port.ok()) << by_port.error();
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].header("Authorization"));

  first.clear_requests();
  auto by_name = trusting_client().get_with_bearer(first.root() + "/to-name", "secret-token");
  ASSERT_TRUE(by_name.ok()) << by_name.error();
  auto sent = first.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer secret-token");
  EXPECT_FALSE(sent[1].header("Authorization"));
}

TEST(HttpClient, ATokenForAServiceRootNeverGoesOutsideIt) {
  HttpsStandIn server, other;
  const std::string root = server.root() + "/v1.0";
  server.on("GET", "/v1.0/me/events", redirect_to("/outside/v1.0/me/events"));
  server.on("GET", "/v1.0/me/dots", redirect_to("/v1.0/../outside/v1.0/me/events"));
  server.on("GET", "/v1.0/me/moved", redirect_to(root + "/me/calendar/events"));
  server.on("GET", "/v1.0/me/calendar/events", ScriptedAnswer{200, "{}"});
  server.on("GET", "/v1.0/me/away", redirect_to(other.root() + "/landing"));
  other.on("GET", "/landing", ScriptedAnswer{200, "{}"});

  // Within the root a redirect is followed with the token.
  auto moved = trusting_client().get_with_bearer(root + "/me/moved", "tok", root);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer tok");

  // Outside it on the same origin it is not followed at all.
  for (const char* path : {"/me/events", "/me/dots"}) {
    server.clear_requests();
    auto answer = trusting_client().get_with_bearer(root + path, "tok", root);
    ASSERT_FALSE(answer.ok()) << path;
    EXPECT_EQ(answer.error(), "error following redirect (it leads outside the service root) for url (" + root + path + ")");
    EXPECT_EQ(server.requests().size(), 1u) << path;
  }
  // Another origin gets the request without the token.
  auto away = trusting_client().get_with_bearer(root + "/me/away", "tok", root);
  ASSERT_TRUE(away.ok()) << away.error();
  EXPECT_FALSE(other.requests().at(0).header("Authorization"));
}

TEST(HttpClient, RedirectToPlainHttpIsRefusedWithoutSendingAnything) {
  HttpsStandIn server;
  server.on("GET", "/start", redirect_to("http://127.0.0.1:" + std::to_string(server.port()) +
                                         "/plain?code=abc"));
  auto answer = trusting_client().get_with_bearer(server.root() + "/start", "secret-token");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "error following redirect for url (" + server.root() + "/start)");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, FollowsTenRedirectsButNotEleven) {
  HttpsStandIn server;
  for (int i = 0; i < 11; ++i) {
    server.on("GET", "/hop" + std::to_string(i), redirect_to("/hop" + std::to_string(i + 1)));
  }
  server.on("GET", "/hop11", ScriptedAnswer{200, "end", "text/plain"});
  auto ten = trusting_client().get(server.root() + "/hop1");  // hop1 .. hop11: 10 redirects
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->text().value(), "end");

  auto eleven = trusting_client().get(server.root() + "/hop0");
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error(), "error following redirect for url (" + server.root() + "/hop10)");
}

TEST(HttpClient, SeeOtherTurnsAPostIntoAGetAndTemporaryRedirectKeepsIt) {
  HttpsStandIn server;
  server.on("POST", "/see-other", redirect_to("/result", 303));
  server.on("POST", "/temporary", redirect_to("/result", 307));
  server.on("GET", "/result", ScriptedAnswer{200, "got"});
  server.on("POST", "/result", ScriptedAnswer{200, "posted"});

  auto see_other = trusting_client().post_form(server.root() + "/see-other", {{"k", "v"}});
  ASSERT_TRUE(see_other.ok()) << see_other.error();
  auto temporary = trusting_client().post_form(server.root() + "/temporary", {{"k", "v"}});
  ASSERT_TRUE(temporary.ok()) << temporary.error();

  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].body, "");
  EXPECT_FALSE(sent[1].header("Content-Type"));
  EXPECT_EQ(sent[3].method, "POST");
  EXPECT_EQ(sent[3].body, "k=v");
}

TEST(HttpClient, TlsIsAlwaysVerified) {
  HttpsStandIn right;
  HttpsStandIn wrong_name("wrongname");
  right.on("GET", "/x", ScriptedAnswer{200, "{}"});
  wrong_name.on("GET", "/x", ScriptedAnswer{200, "{}"});

  // A certificate for another name, and a CA the client does not trust.
  auto mismatch = trusting_client().get(wrong_name.root() + "/x");
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error(), "error sending request for url (" + wrong_name.root() + "/x)");
  EXPECT_EQ(mismatch.failure().kind, ErrorKind::Account);
  auto untrusted = Client().get(right.root() + "/x");
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error(), "error sending request for url (" + right.root() + "/x)");
  EXPECT_TRUE(wrong_name.requests().empty());
  EXPECT_TRUE(right.requests().empty());
}

TEST(HttpClient, BadUrlsAndDeadPortsGiveTheStepAndTheUrl) {
  EXPECT_EQ(trusting_client().get("not a url").error(), "builder error");
  EXPECT_EQ(trusting_client().get("http://127.0.0.1:1/x").error(),
            "builder error for url (http://127.0.0.1:1/x)");

  int port;
  {
    HttpsStandIn gone;
    port = gone.port();
  }
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x";
  auto refused = trusting_client().get(url);
  EXPECT_EQ(refused.error(), "error sending request for url (" + url + ")");
  EXPECT_EQ(refused.failure().kind, ErrorKind::Account) << "a server that cannot be reached is the connection's";
}

TEST(HttpClient, ATokenWithALineBreakIsNotSent) {
  HttpsStandIn server;
  for (const char* token : {"tok\r\nX-Injected: 1", "tok\nX-Injected: 1", "tok\rx"}) {
    auto answer = trusting_client().get_with_bearer(server.root() + "/x", token);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "builder error for url (" + server.root() + "/x)");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, ErrorTextsLeaveOutCredentialsInTheUrl) {
  auto answer = trusting_client().get("https://user:hunter2@127.0.0.1:1/x");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "error sending request for url (https://127.0.0.1:1/x)");
}

// A listener that takes one connection and keeps its first line.
class FirstLineListener {
 public:
  FirstLineListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      char buf[512];
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n > 0) line_.assign(buf, static_cast<std::size_t>(n));
      line_ = line_.substr(0, line_.find("\r\n"));
      ::close(conn);
    });
  }
  ~FirstLineListener() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  std::string first_line() {
    thread_.join();
    return line_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string line_;
};

TEST(HttpClient, UsesTheProxyOfTheEnvironment) {
  FirstLineListener proxy;
  ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  auto answer = trusting_client().get("https://mail.example.test/x");
  ::unsetenv("https_proxy");
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(proxy.first_line(), "CONNECT mail.example.test:443 HTTP/1.1");
}

// A peer that never ends its TLS handshake, never answers, trickles, or
// keeps up a pace but never finishes: each meets one time bound, and the
// text says which.
TEST(HttpClient, EveryWaitOnThePeerIsBoundedAndSaysWhichBoundItMet) {
  ClientOptions options = HttpsStandIn::client_options();
  options.connect_timeout_seconds = 1;
  options.low_speed_seconds = 1;
  options.low_speed_bytes = 64;
  options.answer_timeout_seconds = 3;

  // Connected over TCP, but no TLS server behind it: the handshake waits.
  int mute = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(mute, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(mute, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string mute_url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/token";

  HttpsStandIn server;
  ScriptedAnswer silent{200, "{}"};
  silent.silent = true;
  server.on("POST", "/token", silent);
  server.on("GET", "/ok", ScriptedAnswer{200, "{}"});
  ScriptedAnswer trickle{200, R"({"value":[)"};
  trickle.trickle_pause = std::chrono::milliseconds(400);  // 2.5 bytes a second
  server.on("GET", "/trickle", trickle);
  ScriptedAnswer steady{200, R"({"id":"x"},)"};
  steady.trickle_pause = std::chrono::milliseconds(20);
  steady.trickle_bytes = 200;  // some 10 KB a second, for ever
  server.on("GET", "/endless", steady);

  struct Case {
    const char* name;
    std::function<Result<Response>(Client&)> request;
    std::string url;
    std::string error;
    // The stall bound far past the whole-answer bound, so a busy machine's
    // pause in the steady sender cannot meet it first.
    bool long_stall_bound = false;
  } cases[] = {
      {"no TLS handshake", [&](Client& c) { return c.post_form(mute_url, {{"grant_type", "x"}}); }, mute_url,
       "timed out connecting (no connection within 1 second)"},
      {"silent token endpoint",
       [&](Client& c) { return c.post_form(server.root() + "/token", {{"grant_type", "x"}}); },
       server.root() + "/token", "timed out waiting for the answer (under 64 bytes a second for 1 second)"},
      {"silent on a connection kept from an answer before",
       [&](Client& c) {
         EXPECT_TRUE(c.get(server.root() + "/ok").ok());
         return c.post_form(server.root() + "/token", {{"grant_type", "x"}});
       },
       server.root() + "/token", "timed out waiting for the answer (under 64 bytes a second for 1 second)"},
      {"trickle", [&](Client& c) { return c.get(server.root() + "/trickle"); }, server.root() + "/trickle",
       "timed out waiting for the answer (under 64 bytes a second for 1 second)"},
      {"endless body", [&](Client& c) { return c.get(server.root() + "/endless"); }, server.root() + "/endless",
       "timed out waiting for the answer (not whole within 3 seconds)", true},
  };
  for (const auto& c : cases) {
    ClientOptions case_options = options;
    if (c.long_stall_bound) case_options.low_speed_seconds = 30;
    Client client(case_options);
    auto answer = c.request(client);
    std::string error = answer.ok() ? answer->bytes().ok() ? "no error" : answer->bytes().error() : answer.error();
    EXPECT_EQ(error, c.error + " for url (" + c.url + ")") << c.name;
    if (!answer.ok()) {
      EXPECT_EQ(answer.failure().kind, ErrorKind::Transient) << c.name;
    }
  }
  ::close(mute);
}

// A request of a run that was ended stops at once, whatever pace the server
// keeps.
TEST(HttpClient, AnAbandonedRequestEndsAtOnce) {
  HttpsStandIn server;
  ScriptedAnswer steady{200, R"({"id":"x"},)"};
  steady.trickle_pause = std::chrono::milliseconds(20);
  steady.trickle_bytes = 200;  // some 10 KB a second, for ever
  server.on("GET", "/endless", steady);
  std::atomic<bool> ended{false};
  ClientOptions options = HttpsStandIn::client_options();
  options.abandoned = [&ended] { return ended.load(); };
  Client client(options);
  std::thread ender([&ended] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ended = true;
  });
  const auto start = std::chrono::steady_clock::now();
  auto answer = client.get(server.root() + "/endless");
  const auto took = std::chrono::steady_clock::now() - start;
  ender.join();
  EXPECT_FALSE(answer.ok() && answer->bytes().ok());
  EXPECT_LT(took, std::chrono::seconds(5));  // the whole-answer bound is 900 s
}

}  // namespace
}  // namespace corvane::http
