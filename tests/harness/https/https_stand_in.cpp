/*
 * Runs an httplib TLS server on a background thread and sends its GET, POST, PUT, PATCH and DELETE
 * requests to one function. That function records the request, looks up a handler by method and
 * path, and turns the handler's ScriptedAnswer into a response: silent, trickling, cut short or
 * plain. One mutex guards the record, the routes and the stopping flag, so a test can add routes
 * and read requests while the server runs. The destructor wakes answers that are still waiting
 * before it stops the server and joins the thread.
 */
#include "https/https_stand_in.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace corvane::testing {
namespace {

const std::string& test_ca_dir() {
  // A static initialiser runs once per process even when several threads arrive together. If the
  // script fails and this throws, the next call tries again.
  static const std::string dir = [] {
    std::string d = CORVANE_TEST_CA_DIR;
    std::string command = std::string("bash '") + CORVANE_TEST_CA_SCRIPT + "' '" + d + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_ca.sh failed");
    return d;
  }();
  return dir;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // A header sent more than once gives its first value; the others can be read from `headers`.
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

http::FormFields RecordedRequest::form() const { return http::form_urldecode(body); }
http::FormFields RecordedRequest::query_fields() const { return http::form_urldecode(query); }

struct HttpsStandIn::Impl {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::condition_variable stopping_changed;
  bool stopping = false;  // under mutex
  std::vector<RecordedRequest> recorded;
  std::map<std::pair<std::string, std::string>, Handler> routes;

  void serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    std::string target = req.target;
    // "/a?b=1" gives the path "/a" and the query "b=1". Without a "?" the whole target is the
    // path.
    std::size_t q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? std::string() : target.substr(q + 1);
    for (const auto& [name, value] : req.headers) {
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;  // added by the server library, not sent by the client
      }
      r.headers.push_back({name, value});
    }
    r.body = req.body;
    Handler handler;
    {
      // The request is recorded before its handler runs, so the handler finds it in requests().
      // The handler is copied and called after the lock is released; called under it, a handler
      // using on() or requests() would deadlock.
      std::lock_guard lock(mutex);
      recorded.push_back(r);
      auto it = routes.find({r.method, r.path});
      if (it != routes.end()) handler = it->second;
    }
    ScriptedAnswer answer;
    if (handler) {
      answer = handler(r);
    } else {
      answer.status = 404;
      answer.body = R"({"error":{"message":"no scripted answer"}})";
    }
    if (answer.silent) {
      std::unique_lock lock(mutex);
      // Waiting releases the mutex, so other requests are still served while this one hangs until
      // the destructor sets `stopping`.
      stopping_changed.wait(lock, [this] { return stopping; });
      return;
    }
    res.status = answer.status;
    for (const auto& h : answer.headers) res.set_header(h.name.c_str(), h.value);
    if (answer.trickle_pause) {
      res.set_chunked_content_provider(
          answer.content_type.c_str(),
          [this, body = answer.body, pause = *answer.trickle_pause,
           piece = std::max<std::size_t>(answer.trickle_bytes, 1)](size_t offset, httplib::DataSink& sink) {
            {
              std::unique_lock lock(mutex);
              // True means the server is stopping, and returning false ends the answer; otherwise
              // the pause has passed and the next piece is due.
              if (stopping_changed.wait_for(lock, pause, [this] { return stopping; })) return false;
            }
            if (body.empty()) return true;
            // The offset wraps round the body: "abcde" in pieces of 2 goes out as "ab", "cd", "e",
            // then "ab" again. The check above keeps an empty body from dividing by zero.
            std::size_t at = offset % body.size();
            return sink.write(body.data() + at, std::min(piece, body.size() - at));
          });
    } else if (answer.announced_length) {
      std::string sent = answer.body;
      res.set_content_provider(
          *answer.announced_length, answer.content_type.c_str(),
          [sent](size_t offset, size_t, httplib::DataSink& sink) {
            // With 100 bytes announced and a body of 10, the first call sends the 10 and the next,
            // at offset 10, breaks off. The body is captured by value because the provider runs
            // after serve() has returned.
            if (offset < sent.size()) return sink.write(sent.data() + offset, sent.size() - offset);
            return false;  // breaks the connection off
          });
    } else {
      res.set_content(answer.body, answer.content_type.c_str());
    }
  }
};

HttpsStandIn::HttpsStandIn(const std::string& cert_name) : impl_(std::make_unique<Impl>()) {
  const std::string& dir = test_ca_dir();
  std::string cert = dir + "/" + cert_name + ".pem";
  std::string key = dir + "/" + cert_name + ".key";
  impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!impl_->server->is_valid()) throw std::runtime_error("stand-in: bad certificate " + cert);
  // Small answers go out at once (no wait for the client's delayed ACK).
  impl_->server->set_tcp_nodelay(true);
  // Every route goes to one recorder (after the server has read the body).
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->serve(req, res);
  };
  impl_->server->Get(".*", serve);
  impl_->server->Post(".*", serve);
  impl_->server->Put(".*", serve);
  impl_->server->Patch(".*", serve);
  impl_->server->Delete(".*", serve);
  // Binding comes before the thread starts, so the port is known and a failure is thrown to the
  // test itself.
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("stand-in: cannot bind 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
  // Returns to the test once the server is running, polling in steps of 1 ms and giving up after
  // about five seconds.
  for (int waited = 0; !impl_->server->is_running(); ++waited) {
    if (waited > 5000) throw std::runtime_error("stand-in: server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpsStandIn::~HttpsStandIn() {
  {
    // Silent and trickling answers wait for this flag, so it is set before the server stops;
    // otherwise joining the thread would wait on them. Setting it under the mutex keeps a waiter
    // that has just checked it from missing the notice.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_changed.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int HttpsStandIn::port() const { return impl_->port; }
std::string HttpsStandIn::root() const { return "https://127.0.0.1:" + std::to_string(port()); }
std::string HttpsStandIn::root_as_localhost() const {
  return "https://localhost:" + std::to_string(port());
}

void HttpsStandIn::on(const std::string& method, const std::string& path, ScriptedAnswer answer) {
  on(method, path, [answer](const RecordedRequest&) { return answer; });
}

void HttpsStandIn::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // A request that has already copied its handler finishes with the old one; later requests get
  // the new one.
  impl_->routes[{method, path}] = std::move(handler);
}

std::vector<RecordedRequest> HttpsStandIn::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

void HttpsStandIn::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

std::string HttpsStandIn::ca_file() { return test_ca_dir() + "/ca.pem"; }

http::ClientOptions HttpsStandIn::client_options() {
  http::ClientOptions options;
  options.extra_ca_file = ca_file();
  return options;
}

}  // namespace corvane::testing
