#include "imap_service/virtual/virtual_items.h"

#include <cctype>
#include <chrono>

#include "imap_service/session/graph_requests.h"
#include "imap_service/session/service_http.h"
#include "platform/ascii_case.h"

#include "imap_service/virtual/provider_roads.h"

namespace corvane::virtual_folders {
namespace {

// Google's interfaces are the road of every account that is neither
// Microsoft nor Zoho, and they receive the account's secret as a bearer
// token. A server that does not name Google (a plain IMAP host, whose secret
// is a password, or a Zoho account's token) never has it sent there.
Status google_account_check(const session::AccountConfig& account) {
  std::string server = ascii::lower(account.server);
  if (server.find("google") != std::string::npos || server.find("gmail") != std::string::npos) return {};
  return make_error("Virtual folders are not available for the server " + account.server +
                    ": only Microsoft 365, Google and Zoho accounts have them");
}

// The bearer token of the REST requests: pass, or for a Microsoft account
// signed in with its application's credentials and no pass, the application
// token that its mail road uses too.
Result<std::string> bearer_token(const Settings& settings, const session::AccountConfig& account) {
  if (account.pass.empty() && account.tenant_id && rest_provider(account.server).kind == RestProviderKind::Microsoft) {
    return session::graph_bearer_token(settings, account);
  }
  return account.pass;
}

}  // namespace

Result<std::vector<records::EmailSummary>> list_virtual_items(const Settings& settings,
                                                              const session::AccountConfig& account,
                                                              std::string_view folder) {
  auto kind = virtual_item_kind(folder);
  if (!kind) return ItemList{};
  auto provider = rest_provider(account.server);
  if (provider.kind == RestProviderKind::Google)
    if (auto allowed = google_account_check(account); !allowed.ok()) return allowed.failure();
  auto token = bearer_token(settings, account);
  if (!token.ok()) return token.failure();
  RestCall call(settings, std::move(token.value()), session::kListPageBytes);
  switch (provider.kind) {
    case RestProviderKind::Microsoft: return graph::list_items(call, kind->kind);
    case RestProviderKind::Google: return google::list_items(call, kind->kind);
    case RestProviderKind::Zoho: return zoho::list_items(call, provider.zoho_region, kind->kind);
  }
  return ItemList{};
}

Result<std::string> fetch_virtual_event(const Settings& settings, const session::AccountConfig& account,
                                        std::string_view id) {
  auto provider = rest_provider(account.server);
  if (provider.kind == RestProviderKind::Google)
    if (auto allowed = google_account_check(account); !allowed.ok()) return allowed.failure();
  auto token = bearer_token(settings, account);
  if (!token.ok()) return token.failure();
  RestCall call(settings, std::move(token.value()), session::kItemBytes);
  auto values = provider.kind == RestProviderKind::Microsoft ? graph::event(call, id)
                : provider.kind == RestProviderKind::Zoho    ? zoho::event(call, provider.zoho_region, id)
                                                             : google::event(call, id);
  if (!values.ok()) return values.failure();
  return event_text(id, values.value(), std::chrono::system_clock::now());
}

Result<std::string> fetch_virtual_contact(const Settings& settings, const session::AccountConfig& account,
                                          std::string_view id) {
  auto provider = rest_provider(account.server);
  if (provider.kind == RestProviderKind::Google)
    if (auto allowed = google_account_check(account); !allowed.ok()) return allowed.failure();
  auto token = bearer_token(settings, account);
  if (!token.ok()) return token.failure();
  RestCall call(settings, std::move(token.value()), session::kItemBytes);
  auto fields = provider.kind == RestProviderKind::Microsoft ? graph::contact(call, id)
                : provider.kind == RestProviderKind::Zoho    ? zoho::contact(call, provider.zoho_region, id)
                                                             : google::contact(call, id);
  if (!fields.ok()) return fields.failure();
  return contact_text(fields.value());
}

Result<std::string> fetch_virtual_task(const Settings& settings, const session::AccountConfig& account,
                                       std::string_view id) {
  auto provider = rest_provider(account.server);
  if (provider.kind != RestProviderKind::Microsoft)
    if (auto allowed = google_account_check(account); !allowed.ok()) return allowed.failure();
  auto token = bearer_token(settings, account);
  if (!token.ok()) return token.failure();
  RestCall call(settings, std::move(token.value()), session::kItemBytes);
  // Tasks live in Microsoft To Do or Google Tasks; every account that is not
  // Microsoft takes the Google road.
  auto values = provider.kind == RestProviderKind::Microsoft ? graph::task(call, id) : google::task(call, id);
  if (!values.ok()) return values.failure();
  return task_text(id, values.value(), std::chrono::system_clock::now());
}

Result<std::string> fetch_onenote_page(const Settings& settings, const session::AccountConfig& account,
                                       std::string_view id) {
  if (rest_provider(account.server).kind != RestProviderKind::Microsoft) {
    return make_error("Note pages exist only in Microsoft 365 accounts");
  }
  auto token = bearer_token(settings, account);
  if (!token.ok()) return token.failure();
  RestCall call(settings, std::move(token.value()), session::kNotePageBytes);
  return graph::note_page(call, id);
}

Result<std::string> fetch_virtual_item(const Settings& settings, const session::AccountConfig& account,
                                       std::string_view folder, std::string_view id) {
  auto kind = virtual_item_kind(folder);
  if (!kind) return make_error("\"" + std::string(folder) + "\" is no virtual folder");
  switch (kind->kind) {
    case FolderKind::Calendar: return fetch_virtual_event(settings, account, id);
    case FolderKind::Contacts: return fetch_virtual_contact(settings, account, id);
    case FolderKind::Tasks: return fetch_virtual_task(settings, account, id);
    case FolderKind::Journals: return fetch_onenote_page(settings, account, id);
  }
  return make_error("\"" + std::string(folder) + "\" is no virtual folder");
}

Result<records::EmailDetails> fetch_virtual_item_details(const Settings& settings,
                                                         const session::AccountConfig& account,
                                                         std::string_view folder, std::string_view uid) {
  auto kind = virtual_item_kind(folder);
  auto provider = rest_provider(account.server);
  Result<nlohmann::json> fields = nlohmann::json::object();
  if (kind) {
    if (provider.kind == RestProviderKind::Google)
      if (auto allowed = google_account_check(account); !allowed.ok()) return allowed.failure();
    auto token = bearer_token(settings, account);
    if (!token.ok()) return token.failure();
    RestCall call(settings, std::move(token.value()),
                  kind->kind == FolderKind::Journals ? session::kNotePageBytes : session::kItemBytes);
    switch (provider.kind) {
      case RestProviderKind::Microsoft: fields = graph::details(call, kind->kind, uid); break;
      case RestProviderKind::Google:
        fields = google::details(call, kind->kind, uid);
        break;
      case RestProviderKind::Zoho: fields = zoho::details(call, provider.zoho_region, kind->kind, uid); break;
    }
  }
  if (!fields.ok()) return fields.failure();
  records::EmailDetails details;
  details.body_text = fields->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return details;
}

}  // namespace corvane::virtual_folders
