#include "imap_service/session/message_details.h"

#include "imap_service/session/imap_connect.h"
#include "imap_service/session/graph_requests.h"
#include "imap_service/session/mail_provider.h"
#include "platform/imap/quoting.h"

namespace corvane::session {

void collect_mail_parts(const mime::MimePart& part, std::optional<std::string>& html,
                        std::optional<std::string>& text, std::vector<records::AttachmentInfo>& attachments) {
  const std::string type = part.content_type();
  if (type == "text/plain" && !text) {
    text = part.text_utf8().value_or("");
  } else if (type == "text/html" && !html) {
    html = part.text_utf8().value_or("");
  } else {
    std::optional<std::string> name = part.disposition_param("filename");
    if (!name && (type.rfind("image/", 0) == 0 || type.rfind("application/", 0) == 0))
      name = part.content_type_param("name").value_or("unnamed_attachment");
    if (name) {
      auto bytes = part.decoded_bytes();
      attachments.push_back(
          records::AttachmentInfo{mime::to_valid_utf8(*name), type, bytes ? bytes->size() : std::uint64_t{0}});
    }
  }
  for (const auto& child : part.children()) collect_mail_parts(child, html, text, attachments);
}

Result<records::EmailDetails> details_of_message(std::string_view raw) {
  auto message = mime::MimeMessage::parse(raw);
  if (!message.ok()) return message.failure();
  records::EmailDetails details;
  collect_mail_parts(message->root(), details.body_html, details.body_text, details.attachments);
  return details;
}

Result<const imap::FetchRecord*> record_with_message(const std::vector<imap::FetchRecord>& records) {
  if (records.empty()) return make_error("Message not found");
  for (const auto& r : records)
    if (r.message) return &r;
  return make_error("No body found");
}

Result<std::string> fetch_whole_message(imap::ImapSession& session, const std::string& folder,
                                        const std::string& uid) {
  auto info = session.select(folder);
  if (!info.ok()) return info.failure();
  if (uid.empty()) return make_error("Message not found");
  if (auto s = imap::check_page_uid_set(uid); !s.ok()) return s.failure();
  auto records = session.uid_fetch(uid, "RFC822");
  if (!records.ok()) return records.failure();
  auto record = record_with_message(*records);
  if (!record.ok()) return record.failure();
  return *(*record)->message;
}

Result<records::EmailDetails> fetch_email_details(const AccountConfig& account, const Settings& settings,
                                                  const BrowseRoads& roads, const std::string& folder,
                                                  const std::string& uid) {
  if (is_virtual_folder(folder)) {
    if (!roads.virtual_item_details) return make_error("Virtual folders are not available in this build");
    return roads.virtual_item_details(settings, account, folder, uid);
  }
  if (uses_graph_road(account)) {
    if (!roads.graph_raw_message) return make_error("Microsoft Graph mail is not available in this build");
    auto raw = roads.graph_raw_message(settings, account, uid);
    if (!raw.ok()) return raw.failure();
    return details_of_message(*raw);
  }
  auto session = open_session(account, settings);
  if (!session.ok()) return session.failure();
  auto raw = fetch_whole_message(**session, folder, uid);
  if (!raw.ok()) return raw.failure();
  auto details = details_of_message(*raw);
  if (!details.ok()) return details;
  if (auto out = logout(**session); !out.ok()) return out.failure();
  return details;
}

}  // namespace corvane::session
