/*
 * Decides whether an account's mail goes through Microsoft Graph, settles the bearer token and
 * reads lists that span pages. The core is read_graph_list: it fetches a page, lets read_list_page
 * stream the elements to the caller's callback, then vets the next link before that becomes the
 * URL of the next round. Answers outside 2xx leave through graph_status_error, which shares its
 * wording with graph_error_text.
 */
#include "imap_service/session/graph_requests.h"

#include <algorithm>
#include <set>

#include "imap_service/session/oauth_tokens.h"
#include "imap_service/session/service_http.h"
#include "imap_service/session/list_page.h"
#include "platform/http/reason_phrase.h"
#include "platform/http/url_parts.h"

namespace corvane::session {
namespace {

bool contains(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

bool uses_graph_road(const AccountConfig& account) {
  bool microsoft = contains(account.server, "outlook") || contains(account.server, "office365");
  return microsoft && account.tenant_id.has_value();
}

Result<std::string> graph_bearer_token(const Settings& settings, const AccountConfig& account) {
  if (!account.pass.empty()) return account.pass;
  return get_graph_app_token(settings, account);
}

// body may be null. Each level's type is tested before it is read, since get on a value that is no
// string would throw; a missing step leaves the default message.
std::string graph_error_text(int status, const nlohmann::json* body) {
  std::string message = "Unknown Graph Error";
  if (body && body->is_object()) {
    auto error = body->find("error");
    if (error != body->end() && error->is_object()) {
      auto text = error->find("message");
      if (text != error->end() && text->is_string()) message = text->get<std::string>();
    }
  }
  return "Microsoft Graph error (Status " + http::status_with_reason(status) + "): " + message;
}

Error graph_status_error(const http::Response& answer) {
  auto body = answer.json();
  if (body.ok()) return answer.status_error(graph_error_text(answer.status, &body.value()));
  std::string line = answer.body_error ? std::string() : http::first_line(answer.body);
  if (line.empty()) return answer.status_error(graph_error_text(answer.status, nullptr));
  return answer.status_error("Microsoft Graph error (Status " + http::status_with_reason(answer.status) + "): " + line);
}

Status read_graph_list(const Settings& settings, const std::string& token,
                       const std::string& first_url, std::optional<std::size_t> max_items,
                       const std::function<void(const nlohmann::json&)>& on_item,
                       const std::function<bool()>& more_wanted) {
  http::Client client(service_http_options(settings, kListPageBytes));
  std::set<std::string> read;
  std::size_t handed = 0;
  std::string url = first_url;
  for (std::size_t pages = 0;; ++pages) {
    // Tested before the request, so a list of exactly kMaxGraphPages pages still succeeds and only
    // a link beyond them fails.
    if (pages == kMaxGraphPages) {
      return make_error("Microsoft Graph answered with more than " + std::to_string(kMaxGraphPages) + " pages");
    }
    read.insert(url);
    auto answer = client.get_with_bearer(url, token, settings.graph_root);
    if (!answer.ok()) return answer.failure();
    // A failing answer tells its status, whatever its body.
    if (!answer->is_success()) return graph_status_error(answer.value());
    if (answer->body_error) return make_error(*answer->body_error);

    // A max_items of 0 starts out full: one page is requested, but no element is handed over.
    bool full = max_items && handed >= *max_items;
    auto page = read_list_page(answer->body, "value", {"@odata.nextLink"}, [&](nlohmann::json&& item) {
      // Returning does not stop the parser: the rest of the page is still parsed, so broken JSON
      // after the limit fails the list.
      if (full) return;
      on_item(item);
      // With max_items 3 and a page of 5, the third element sets full and the last two are
      // dropped; more_wanted is not asked once the limit is met.
      full = (max_items && ++handed >= *max_items) || (more_wanted && !more_wanted());
    });
    if (!page.ok()) return page.failure();
    if (full) return {};
    auto next = page->members.find("@odata.nextLink");
    if (next == page->members.end() || !next->is_string()) return {};
    const std::string& written = next->get_ref<const std::string&>();
    // A link with a blank, a tab or a line break in it is no URL a server
    // gave for its next page: say so, not the client's "builder error".
    const std::string malformed = "Microsoft Graph answered with a next page link that is no valid URL";
    // The cast keeps bytes above 0x7F from comparing as negative where char is signed.
    if (std::any_of(written.begin(), written.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
      return make_error(malformed);
    }
    auto link = http::link_under_root(written, settings.graph_root);
    if (!link) return make_error("Microsoft Graph answered with a next page outside its service root");
    if (!http::parse_url(*link)) return make_error(malformed);
    // Without this, a page linking back to itself or an earlier one would hand over the same
    // elements again until the page bound.
    if (read.count(*link)) return make_error("Microsoft Graph answered with a next page it gave before");
    url = std::move(*link);
  }
}

}  // namespace corvane::session
