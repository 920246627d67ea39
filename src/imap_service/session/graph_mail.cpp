/*
 * Reads folders, message lists and raw messages from Microsoft Graph and turns them into the
 * records that the IMAP road also yields. Each public function first gets a bearer token and stops
 * if that fails. Lists go through read_graph_list, which calls back for each item, and the small
 * member readers replace absent or mistyped JSON values with defaults. A raw message is a single
 * request whose body is returned as it came.
 */
#include "imap_service/session/graph_mail.h"

#include <optional>

#include "imap_service/session/folder_list.h"
#include "imap_service/session/graph_requests.h"
#include "imap_service/session/service_http.h"
#include "platform/http/url_encoding.h"

namespace corvane::session {
namespace {

// Graph answers at most this many messages per page.
constexpr std::uint32_t kLargestMessagePage = 1000;

// None for a missing key, a JSON null or another type, so one odd item does not throw and spoil
// the whole list.
std::optional<std::string> string_member(const nlohmann::json& item, const char* key) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A non-negative JSON integer.
std::optional<std::uint64_t> count_member(const nlohmann::json& item, const char* key) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find(key);
  // The parser stores 12 as unsigned but -1 as signed and 12.0 as a float, so the latter two count
  // as absent.
  if (it == item.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

records::FolderInfo folder_of(const nlohmann::json& item) {
  records::FolderInfo f;
  f.id = string_member(item, "id").value_or("");
  f.name = string_member(item, "displayName").value_or("");
  f.count = static_cast<std::uint32_t>(count_member(item, "totalItemCount").value_or(0));
  // The items carry no delimiter of their own, so a fixed one is set.
  f.delimiter = "/";
  return f;
}

records::EmailSummary summary_of(const nlohmann::json& item) {
  records::EmailSummary s;
  s.id = string_member(item, "id").value_or("");
  s.from = "Unknown";
  // The sender lies at from.emailAddress.address; where a level is missing or has the wrong type,
  // "Unknown" stays.
  if (item.is_object()) {
    auto from = item.find("from");
    if (from != item.end() && from->is_object()) {
      auto address = from->find("emailAddress");
      if (address != from->end()) {
        if (auto text = string_member(*address, "address")) s.from = *text;
      }
    }
  }
  // Only an absent or non-text subject gets the placeholder; an empty text stays empty.
  s.subject = string_member(item, "subject").value_or("(No Subject)");
  s.date = string_member(item, "receivedDateTime").value_or("");
  s.size = std::to_string(count_member(item, "size").value_or(0)) + " B";
  return s;
}

std::string messages_url(const Settings& settings, std::string_view folder, std::uint32_t skip,
                         std::uint32_t top) {
  // The folder id is encoded as one path segment, so reserved characters in it cannot change the
  // path or the query. A skip of 50 with a top of 25 ends in "$skip=50&$top=25".
  return settings.graph_root + "/me/mailFolders/" + http::percent_encode_segment(folder) +
         "/messages?$select=subject,from,receivedDateTime,id&$skip=" + std::to_string(skip) +
         "&$top=" + std::to_string(top);
}

Result<std::vector<records::EmailSummary>> read_messages(const Settings& settings,
                                                         const AccountConfig& account,
                                                         const std::string& url,
                                                         std::optional<std::size_t> max_items) {
  auto token = graph_bearer_token(settings, account);
  if (!token.ok()) return token.failure();
  std::vector<records::EmailSummary> messages;
  // The callback appends in the order the items arrive; if the read fails, what was gathered so
  // far is dropped and only the failure is returned.
  Status read = read_graph_list(settings, token.value(), url, max_items,
                                [&](const nlohmann::json& item) { messages.push_back(summary_of(item)); });
  if (!read.ok()) return read.failure();
  return messages;
}

}  // namespace

Result<std::vector<records::FolderInfo>> list_graph_folders(const Settings& settings,
                                                             const AccountConfig& account) {
  auto token = graph_bearer_token(settings, account);
  if (!token.ok()) return token.failure();
  // The list starts with the virtual entries and the callback adds the mail folders behind them,
  // so their order comes from this line.
  std::vector<records::FolderInfo> folders = all_virtual_folder_entries();
  Status read = read_graph_list(settings, token.value(),
                                settings.graph_root + "/me/mailFolders?$select=displayName,id,totalItemCount",
                                std::nullopt,
                                [&](const nlohmann::json& item) { folders.push_back(folder_of(item)); });
  if (!read.ok()) return read.failure();
  return folders;
}

Result<std::vector<records::EmailSummary>> list_graph_messages(const Settings& settings,
                                                                const AccountConfig& account,
                                                                std::string_view folder,
                                                                std::uint32_t skip,
                                                                std::uint32_t top) {
  // The top value serves twice, as the page size in the URL and as the item limit of the read,
  // because a Graph answer can link to further pages.
  return read_messages(settings, account, messages_url(settings, folder, skip, top), top);
}

Result<std::vector<records::EmailSummary>> list_all_graph_messages(const Settings& settings,
                                                                    const AccountConfig& account,
                                                                    std::string_view folder) {
  // Here the top value sets only the page size; without an item limit the read is not held to the
  // first 1000 messages.
  return read_messages(settings, account, messages_url(settings, folder, 0, kLargestMessagePage),
                       std::nullopt);
}

Result<std::string> fetch_graph_raw_message(const Settings& settings,
                                            const AccountConfig& account,
                                            std::string_view message_id) {
  auto token = graph_bearer_token(settings, account);
  if (!token.ok()) return token.failure();
  http::Client client(service_http_options(settings));
  // The $value suffix asks Graph for the MIME source instead of the message's JSON form.
  auto answer = client.get_with_bearer(
      settings.graph_root + "/me/messages/" + http::percent_encode_segment(message_id) + "/$value",
      token.value());
  if (!answer.ok()) return answer.failure();
  if (!answer->is_success()) {
    // An error body need not be JSON; when it does not parse, the error text is made from the
    // status alone.
    auto body = answer->json();
    return answer->status_error(graph_error_text(answer->status, body.ok() ? &body.value() : nullptr));
  }
  return answer->bytes();
}

}  // namespace corvane::session
