#pragma once
// An HTTPS server on 127.0.0.1 for tests: it records every request it gets
// (method, path, query, headers, body) and answers from a script.
//
//   corvane::testing::HttpsStandIn server;
//   server.on("POST", "/tenant/oauth2/v2.0/token", {200, R"({"access_token":"t"})"});
//   ... point the code under test at server.root() ...
//   auto sent = server.requests();
//
// Its certificate comes from the test CA (HttpsStandIn::ca_file()), made once
// per build tree by make_test_ca.sh.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/http/url_encoding.h"

namespace corvane::testing {

struct RecordedRequest {
  std::string method;
  std::string path;   // as sent, still percent-encoded, without the query
  std::string query;  // as sent, without the "?"
  std::vector<http::Header> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
  // The body read as a form, fields in the order sent.
  http::FormFields form() const;
  // The query read as a form, fields in the order sent.
  http::FormFields query_fields() const;
};

struct ScriptedAnswer {
  ScriptedAnswer(int status_code = 200, std::string body_text = {},
                 std::string type = "application/json", std::vector<http::Header> extra = {})
      : status(status_code),
        body(std::move(body_text)),
        content_type(std::move(type)),
        headers(std::move(extra)) {}

  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<http::Header> headers;
  // When set, Content-Length announces this many bytes but only the body is
  // sent before the connection is closed: a body that cannot be read whole.
  std::optional<std::size_t> announced_length;
  // When set, the body goes out in pieces of trickle_bytes with this pause
  // before each, and starts again from its beginning when it is through:
  // an answer that never ends, at the pace given.
  std::optional<std::chrono::milliseconds> trickle_pause;
  std::size_t trickle_bytes = 1;
  // The request is read and nothing is answered until the server stops.
  bool silent = false;
};

class HttpsStandIn {
 public:
  using Handler = std::function<ScriptedAnswer(const RecordedRequest&)>;

  // Starts at a free port; cert_name "server" (localhost, 127.0.0.1, ::1) or
  // "wrongname" (other.example only).
  explicit HttpsStandIn(const std::string& cert_name = "server");
  ~HttpsStandIn();
  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  int port() const;
  // "https://127.0.0.1:{port}".
  std::string root() const;
  // The same server under the name localhost: another origin for clients.
  std::string root_as_localhost() const;

  // Answers requests with this method and path (as sent, without query); a
  // later script for the same route replaces the earlier one. Requests
  // without a script get 404 with a Graph-style error body.
  void on(const std::string& method, const std::string& path, ScriptedAnswer answer);
  void on(const std::string& method, const std::string& path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  // The test CA's certificate file, for Settings::extra_ca_file.
  static std::string ca_file();
  // Client options that trust the test CA.
  static http::ClientOptions client_options();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::testing
