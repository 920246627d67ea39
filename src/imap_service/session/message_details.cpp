/*
 * Fetches one message and turns it into bodies and an attachment list. fetch_email_details picks
 * the source (virtual folder, Graph or IMAP); the last two yield raw MIME bytes, which
 * details_of_message parses and collect_mail_parts walks into the result. The IMAP road opens a
 * session of its own, and fetch_whole_message must select the folder there before it can fetch by
 * UID.
 */
#include "imap_service/session/message_details.h"

#include "imap_service/session/imap_connect.h"
#include "imap_service/session/graph_requests.h"
#include "imap_service/session/mail_provider.h"
#include "platform/imap/quoting.h"
#include "platform/utf8/utf8.h"

namespace corvane::session {

void collect_mail_parts(const mime::MimePart& part, std::optional<std::string>& html,
                        std::optional<std::string>& text, std::vector<records::AttachmentInfo>& attachments) {
  const std::string type = part.content_type();
  // Once a slot is filled, a later part of that type falls to the last branch and is listed only
  // if it has a filename. A part whose text cannot be decoded still fills its slot, with an empty
  // string.
  if (type == "text/plain" && !text) {
    text = part.text_utf8().value_or("");
  } else if (type == "text/html" && !html) {
    html = part.text_utf8().value_or("");
  } else {
    std::optional<std::string> name = part.disposition_param("filename");
    if (!name && (type.rfind("image/", 0) == 0 || type.rfind("application/", 0) == 0))
      name = part.content_type_param("name").value_or("unnamed_attachment");
    // Asked last, so a disposition filename or the image and application rule wins. A part that
    // still has no name, such as a multipart container, is not listed, but its children are walked
    // all the same.
    if (!name) name = attached_message_name(part);
    if (name) {
      // Counted as it is decoded: a large attachment is never held twice.
      attachments.push_back(
          records::AttachmentInfo{utf8::mend(*name), type, part.decoded_size().value_or(0)});
    }
  }
  for (const auto& child : part.children()) collect_mail_parts(child, html, text, attachments);
}

std::optional<std::string> attached_message_name(const mime::MimePart& part) {
  auto subject = part.attached_message_subject();
  if (!subject || part.disposition_param("filename")) return std::nullopt;
  if (auto name = part.content_type_param("name")) return name;
  return file_name_of_subject(*subject);
}

// Works byte by byte on mended UTF-8. For example "Re: Q1/Q2 " becomes "Re_ Q1_Q2.eml": the colon
// and slash are replaced and the trailing blank is never written.
std::string file_name_of_subject(const std::string& subject) {
  constexpr std::size_t kMaxBytes = 200;
  std::string name;
  bool blank = false;
  for (char c : utf8::mend(subject)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    // A blank run is only remembered until the next character arrives, so runs at the start or end
    // write nothing.
    if (blank && !name.empty()) name.push_back(' ');
    blank = false;
    const bool refused = u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    name.push_back(refused ? '_' : c);
  }
  if (name.size() > kMaxBytes) {
    // name[cut] is the first byte dropped. While it is a continuation byte the cut would split a
    // character, so it moves back: 199 ASCII bytes followed by a two-byte character are cut to
    // 199, not 200.
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  // Trimming follows the cut because the cut can leave a blank or dot at the end.
  const auto kept = [](char c) { return c != ' ' && c != '.'; };
  while (!name.empty() && !kept(name.back())) name.pop_back();
  std::size_t start = 0;
  while (start < name.size() && !kept(name[start])) ++start;
  name.erase(0, start);
  return (name.empty() ? std::string("No Subject") : name) + ".eml";
}

Result<records::EmailDetails> details_of_message(std::string raw) {
  auto message = mime::MimeMessage::parse_owned(std::move(raw));
  if (!message.ok()) return message.failure();
  records::EmailDetails details;
  collect_mail_parts(message->root(), details.body_html, details.body_text, details.attachments);
  return details;
}

Result<std::string> fetch_whole_message(imap::ImapSession& session, const std::string& folder,
                                        const std::string& uid) {
  // The folder is selected before the uid is looked at, so a folder that cannot be opened is the
  // error reported even when the uid is empty or malformed.
  auto info = session.select(folder);
  if (!info.ok()) return info.failure();
  if (uid.empty()) return make_error("Message not found");
  if (auto s = imap::check_page_uid_set(uid); !s.ok()) return s.failure();
  bool any_record = false;
  std::optional<std::string> message;
  // Returning success for every record lets the answer be read to its end. Only the first message
  // is moved out; any_record tells an empty answer from records without a body.
  auto fetched = session.uid_fetch_each(uid, "RFC822", [&](imap::FetchRecord&& record) -> Status {
    any_record = true;
    if (!message && record.message) message = std::move(record.message);
    return {};
  });
  if (!fetched.ok()) return fetched.failure();
  if (!any_record) return make_error("Message not found");
  if (!message) return make_error("No body found");
  return std::move(*message);
}

Result<records::EmailDetails> fetch_email_details(const AccountConfig& account, const Settings& settings,
                                                  const BrowseRoads& roads, const std::string& folder,
                                                  const std::string& uid) {
  // Tested before the Graph rule, so a virtual folder of a Graph account takes the virtual road
  // too. On the Graph road the uid alone names the message and folder is not used.
  if (is_virtual_folder(folder)) {
    if (!roads.virtual_item_details) return make_error("Virtual folders are not available in this build");
    return roads.virtual_item_details(settings, account, folder, uid);
  }
  if (uses_graph_road(account)) {
    if (!roads.graph_raw_message) return make_error("Microsoft Graph mail is not available in this build");
    auto raw = roads.graph_raw_message(settings, account, uid);
    if (!raw.ok()) return raw.failure();
    return details_of_message(std::move(*raw));
  }
  auto session = open_session(account, settings);
  if (!session.ok()) return session.failure();
  auto raw = fetch_whole_message(**session, folder, uid);
  if (!raw.ok()) return raw.failure();
  auto details = details_of_message(std::move(*raw));
  if (!details.ok()) return details;
  // The details are handed out only when LOGOUT succeeds as well.
  if (auto out = logout(**session); !out.ok()) return out.failure();
  return details;
}

}  // namespace corvane::session
