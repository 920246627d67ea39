#include "platform/http/http_client.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/ascii_case.h"
#include "platform/http/curl_handles.h"
#include "platform/http/reason_phrase.h"
#include "platform/http/trusted_roots.h"
#include "platform/http/url_parts.h"
#include "platform/json/nesting.h"
#include "platform/json/peer_text.h"
#include "platform/utf8/utf8.h"

namespace corvane::http {

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// What a request that got no answer was about: one that timed out may work
// when tried again; a server that cannot be reached, breaks off or fails its
// TLS checks is the account's connection, as it is for IMAP.
ErrorKind kind_of_send_failure(CURLcode code) {
  return code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Transient : ErrorKind::Account;
}

std::string seconds_text(long seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Which of the client's time bounds a request that timed out met: the
// connection (TLS included) was never made, the whole answer took too long,
// or the server sent too little for too long.
std::string timed_out_text(CURL* h, const ClientOptions& options) {
  // Set once the request could go out, on a new connection (TLS done) or on
  // one kept from an earlier request alike.
  curl_off_t ready = 0;
  curl_off_t total = 0;
  curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &ready);
  curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &total);
  if (ready == 0) {
    return std::string(kTimedOutConnecting) + " (no connection within " +
           seconds_text(std::min(options.connect_timeout_seconds, options.answer_timeout_seconds)) + ")";
  }
  // The stall bound cannot be met before its stretch has passed; libcurl's
  // own clock may end the whole answer a few milliseconds before its bound.
  const curl_off_t answer_bound = static_cast<curl_off_t>(options.answer_timeout_seconds) * 1000000;
  const curl_off_t stall_bound = static_cast<curl_off_t>(options.low_speed_seconds) * 1000000;
  if (total < stall_bound || total >= answer_bound - 100000) {
    return std::string(kTimedOutAnswering) + " (not whole within " + seconds_text(options.answer_timeout_seconds) +
           ")";
  }
  return std::string(kTimedOutAnswering) + " (under " + std::to_string(options.low_speed_bytes) +
         (options.low_speed_bytes == 1 ? " byte" : " bytes") + " a second for " +
         seconds_text(options.low_speed_seconds) + ")";
}

std::string with_url(std::string_view what, const std::string& url) {
  std::string text(what);
  text += " for url (";
  text += url;
  text += ")";
  return text;
}

enum class Method { Get, Post };

struct Request {
  Method method = Method::Get;
  std::vector<Header> headers;
  std::optional<std::string> body;  // with a Content-Type among the headers
  // When set, no hop that carries the Authorization header leaves it.
  std::string credential_root;
};

// Collects one answer's status line, headers and body.
struct Exchange {
  std::size_t max_body_bytes = 0;
  std::size_t max_header_bytes = 0;
  std::vector<Header> headers;
  std::size_t header_bytes = 0;
  std::string body;
  bool headers_done = false;
  bool headers_too_large = false;
  bool body_too_large = false;

  // A body of announced length is held in one block of that size, not in
  // blocks that double as it grows (and twice while one is copied).
  void reserve_announced_length() {
    for (const auto& h : headers) {
      if (!ascii::iequals(h.name, "Content-Length")) continue;
      std::size_t length = 0;
      for (char c : h.value) {
        if (c < '0' || c > '9' || length > max_body_bytes) return;
        length = length * 10 + static_cast<std::size_t>(c - '0');
      }
      if (length <= max_body_bytes) body.reserve(length);
      return;
    }
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<Exchange*>(self_ptr);
    std::string_view line(data, size * count);
    self->header_bytes += line.size();
    if (self->header_bytes > self->max_header_bytes) {
      self->headers_too_large = true;
      return 0;  // ends the transfer
    }
    if (line.rfind("HTTP/", 0) == 0) {  // a new answer (after 100 Continue)
      self->header_bytes = line.size();
      self->headers.clear();
      self->headers_done = false;
      return size * count;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      self->headers_done = true;
      return size * count;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      self->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<Exchange*>(self_ptr);
    const std::size_t n = size * count;
    if (self->body.empty()) self->reserve_announced_length();
    if (n > self->max_body_bytes - self->body.size()) {
      self->body_too_large = true;
      std::string().swap(self->body);
      return 0;  // ends the transfer
    }
    self->make_room(n);
    self->body.append(data, n);
    return n;
  }

  // Room for n more bytes: the block doubles, but never past the bound, so
  // a body that runs up to the bound costs the bound and not twice it.
  void make_room(std::size_t n) {
    const std::size_t needed = body.size() + n;
    if (needed <= body.capacity()) return;
    body.reserve(std::min(max_body_bytes, std::max(needed, 2 * body.capacity())));
  }
};

// Puts the shared trusted roots into the connection's TLS context.
CURLcode use_trusted_roots(CURL*, void* ssl_ctx, void* file_ptr) {
  X509_STORE* store = trusted_roots(*static_cast<const std::string*>(file_ptr));
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

// A bound as people read it: "32 MiB", "4096 bytes".
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool is_header_safe(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const Header* find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (ascii::iequals(h.name, name)) return &h;
  }
  return nullptr;
}

void erase_header(std::vector<Header>& headers, std::string_view name) {
  std::erase_if(headers, [&](const Header& h) { return ascii::iequals(h.name, name); });
}

}  // namespace

struct Client::Impl {
  ClientOptions options;
  CurlEasy easy;

  // One hop: sends the request to the URL and reads the whole answer.
  Result<Response> perform(const ParsedUrl& url, const Request& request) {
    CURL* h = easy.get();
    const std::string shown = url_for_display(url);
    Exchange exchange;
    exchange.max_body_bytes = options.max_body_bytes;
    exchange.max_header_bytes = options.max_header_bytes;
    CurlHeaderList header_lines;
    for (const auto& header : request.headers) {
      // A line break in a value (a token from outside, say) would start a
      // header of its own: such a request is not sent.
      if (!is_header_safe(header.name) || !is_header_safe(header.value) ||
          !header_lines.append(header.name + ": " + header.value)) {
        return make_error(with_url("builder error", shown));
      }
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    if (request.body && !header_lines.append("Expect:")) {
      return make_error(with_url("builder error", shown));
    }

    curl_easy_setopt(h, CURLOPT_URL, url.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_lines.get());
    if (request.method == Method::Post) {
      const std::string& body = request.body ? *request.body : std::string();
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);

    CURLcode code = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);  // the list ends with this hop

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    Response response;
    response.status = static_cast<int>(status);
    response.url = shown;
    response.headers = std::move(exchange.headers);
    response.body = std::move(exchange.body);
    if (code != CURLE_OK) {
      if (exchange.headers_too_large) {
        return make_error(with_url("response headers too large", shown));
      }
      if (exchange.body_too_large) {
        response.body_error = with_url("response body too large (over " + size_text(options.max_body_bytes) + ")", shown);
        return response;
      }
      const bool timed_out = code == CURLE_OPERATION_TIMEDOUT;
      if (!exchange.headers_done || status == 0) {
        if (code == CURLE_URL_MALFORMAT) return make_error(with_url("builder error", shown));
        if (timed_out) return make_error(with_url(timed_out_text(h, options), shown), ErrorKind::Transient);
        return make_error(with_url("error sending request", shown), kind_of_send_failure(code));
      }
      response.body_error = with_url(timed_out ? timed_out_text(h, options) : "request or response body error", shown);
    }
    return response;
  }

  Result<Response> send(const std::string& url_text, Request request) {
    std::optional<ParsedUrl> url = parse_url(url_text);
    if (!url) return make_error("builder error");
    if (url->scheme != "https") return make_error(with_url("builder error", url_for_display(*url)));
    if (!easy) return make_error(with_url("builder error", url_for_display(*url)));
    if (auto root = parse_url(request.credential_root)) request.credential_root = root->url;  // in the same form

    for (int redirects = 0;; ++redirects) {
      Result<Response> answer = perform(*url, request);
      if (!answer.ok()) return answer;
      const Response& response = answer.value();
      const Header* location = find_header(response.headers, "Location");
      if (!is_followed_redirect(response.status) || !location) return answer;

      const std::string shown = url_for_display(*url);
      if (redirects >= options.max_redirects) {
        return make_error(with_url("error following redirect", shown));
      }
      std::optional<ParsedUrl> next = resolve_reference(*url, location->value);
      if (!next || next->scheme != "https") {
        return make_error(with_url("error following redirect", shown));
      }
      // The token is for its service root alone: a redirect elsewhere on
      // the same origin (another service, another tenant's path) is not
      // followed with it.
      if (!request.credential_root.empty() && next->same_origin(*url) &&
          find_header(request.headers, "Authorization") && !link_under_root(next->url, request.credential_root)) {
        return make_error(with_url("error following redirect (it leads outside the service root)", shown));
      }
      if (!next->same_origin(*url)) {
        // Credentials are for the origin they were meant for only.
        erase_header(request.headers, "Authorization");
        erase_header(request.headers, "Cookie");
        erase_header(request.headers, "Proxy-Authorization");
      }
      bool keeps_method = response.status == 307 || response.status == 308;
      if (!keeps_method && request.method == Method::Post) {
        request.method = Method::Get;
        request.body.reset();
        erase_header(request.headers, "Content-Type");
      }
      url = std::move(next);
    }
  }
};

namespace {

// libcurl's progress call: non-zero ends the transfer.
int abandon_when_asked(void* abandoned, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const std::function<bool()>*>(abandoned))() ? 1 : 0;
}

}  // namespace

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>()) {
  ensure_curl_initialised();
  impl_->options = std::move(options);
  impl_->easy.reset(curl_easy_init());
  CURL* h = impl_->easy.get();
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, impl_->options.connect_timeout_seconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, impl_->options.low_speed_seconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, impl_->options.low_speed_bytes);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, impl_->options.answer_timeout_seconds);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The roots come from the shared store, not from libcurl's own loading.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &use_trusted_roots);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &impl_->options.extra_ca_file);
  if (impl_->options.abandoned) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &abandon_when_asked);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &impl_->options.abandoned);
  }
}

Client::~Client() = default;

Result<Response> Client::get_with_bearer(const std::string& url, std::string_view token) {
  std::string value = "Bearer ";
  value += token;
  return get(url, {{"Authorization", std::move(value)}});
}

Result<Response> Client::get_with_bearer(const std::string& url, std::string_view token, std::string_view root) {
  std::string value = "Bearer ";
  value += token;
  Request request;
  request.method = Method::Get;
  request.headers = {{"Authorization", std::move(value)}};
  request.credential_root = std::string(root);
  return impl_->send(url, std::move(request));
}

Result<Response> Client::get(const std::string& url, const std::vector<Header>& headers) {
  Request request;
  request.method = Method::Get;
  request.headers = headers;
  return impl_->send(url, std::move(request));
}

Result<Response> Client::post_form(const std::string& url, const FormFields& fields) {
  Request request;
  request.method = Method::Post;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form_urlencode(fields);
  return impl_->send(url, std::move(request));
}

std::optional<std::string> Response::header(std::string_view name) const {
  const Header* h = find_header(headers, name);
  if (!h) return std::nullopt;
  return h->value;
}

Result<std::string> Response::bytes() const {
  if (body_error) return make_error(*body_error);
  return body;
}

Result<std::string> Response::text() const {
  if (body_error) return make_error(*body_error);
  return utf8::mend(body);
}

namespace {

// An answer that is no JSON gives the decoding error; one nested past the
// bound of every JSON text we read says so after it.
template <typename Json>
Result<Json> decoded(json::ParsedDocument<Json> parsed) {
  if (parsed) return parsed;
  if (parsed.too_deep()) return make_error(std::string(kDecodeError) + ": " + parsed.error());
  return make_error(std::string(kDecodeError));
}

}  // namespace

Result<nlohmann::json> Response::json() const {
  if (body_error) return make_error(*body_error);
  const auto mended = json::mended_peer_text(body);
  return decoded(json::parse_document(mended ? *mended : body));
}

Result<nlohmann::ordered_json> Response::ordered_json() const {
  if (body_error) return make_error(*body_error);
  const auto mended = json::mended_peer_text(body);
  return decoded(json::parse_ordered_document(mended ? *mended : body));
}

std::string first_line(std::string_view body, std::size_t max_bytes) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  std::size_t start = 0;
  while (start < body.size() && is_space(body[start])) ++start;
  std::size_t end = body.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = body.size();
  while (end > start && is_space(body[end - 1])) --end;
  // Past the bound only the bytes that can still make up a character are
  // read; a sequence cut in two becomes U+FFFD and then goes.
  const bool cut = end - start > max_bytes;
  std::string line = utf8::mend(body.substr(start, std::min(end - start, max_bytes + 3)));
  if (!cut) return line;
  std::size_t keep = std::min(line.size(), max_bytes);
  while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
  line.resize(keep);
  return line + "...";
}

Error Response::not_json_error(std::string_view who) const {
  std::string what = "a body";
  if (auto type = header("Content-Type")) {
    std::string_view media = *type;
    media = media.substr(0, media.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
    if (!media.empty()) what = utf8::mend(media.substr(0, 100));
  }
  const std::string line = first_line(body);
  if (line.empty()) what = "an empty body";
  std::string text(who);
  text += " answered " + what + " instead of JSON (Status " + status_with_reason(status) + ")";
  if (!line.empty()) text += ": " + line;
  return is_success() ? make_error(std::move(text)) : status_error(std::move(text));
}

Error Response::status_error(std::string text) const {
  Error e = make_error(std::move(text));
  e.http_status = status;
  if (status == 401 || status == 403) e.kind = ErrorKind::Account;
  if (status == 408 || status == 429 || status >= 500) e.kind = ErrorKind::Transient;
  return e;
}

}  // namespace corvane::http
