#include "imap_service/session/graph_requests.h"

#include <set>

#include "imap_service/session/oauth_tokens.h"
#include "imap_service/session/service_http.h"
#include "platform/http/reason_phrase.h"

namespace corvane::session {
namespace {

bool contains(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

// The link is the root itself or continues it with a path or a query.
bool lies_under_root(const std::string& link, const std::string& root) {
  if (link.compare(0, root.size(), root) != 0) return false;
  if (link.size() == root.size()) return true;
  char next = link[root.size()];
  return next == '/' || next == '?';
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

Status read_graph_list(const Settings& settings, const std::string& token,
                       const std::string& first_url, std::optional<std::size_t> max_items,
                       const std::function<void(const nlohmann::json&)>& on_item) {
  http::Client client(service_http_options(settings));
  std::set<std::string> read;
  std::size_t handed = 0;
  std::string url = first_url;
  for (;;) {
    read.insert(url);
    auto answer = client.get_with_bearer(url, token);
    if (!answer.ok()) return answer.failure();
    auto body = answer->json();
    if (!answer->is_success()) {
      // A failing answer tells its status, whatever its body.
      return answer->status_error(body.ok() ? graph_error_text(answer->status, &body.value()) : body.error());
    }
    if (!body.ok()) return body.failure();

    const nlohmann::json& page = body.value();
    if (!page.is_object()) return {};
    auto value = page.find("value");
    if (value != page.end() && value->is_array()) {
      for (const auto& item : *value) {
        if (max_items && handed >= *max_items) return {};
        on_item(item);
        ++handed;
      }
    }
    if (max_items && handed >= *max_items) return {};
    auto next = page.find("@odata.nextLink");
    if (next == page.end() || !next->is_string()) return {};
    std::string link = next->get<std::string>();
    if (!lies_under_root(link, settings.graph_root)) {
      return make_error("Microsoft Graph answered with a next page outside its service root");
    }
    if (read.count(link)) return make_error("Microsoft Graph answered with a next page it gave before");
    url = std::move(link);
  }
}

}  // namespace corvane::session
