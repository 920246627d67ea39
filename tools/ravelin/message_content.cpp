#include "message_content.h"

#include <set>

#include "file_names.h"
#include "html_text.h"
#include "message_headers.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

std::string extension_for(const std::string& type) {
  if (type == "message/rfc822") return ".eml";
  if (type == "text/plain") return ".txt";
  if (type == "text/html") return ".html";
  if (type == "application/pdf") return ".pdf";
  if (type.starts_with("image/")) return "." + type.substr(6);
  return ".bin";
}

// A name not yet used in this message: "a.txt", "a (1).txt", ...
std::string unique_in(std::set<std::string>& used, const std::string& name) {
  std::size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  std::string candidate = name;
  for (unsigned n = 1; used.count(candidate); ++n) candidate = stem + " (" + std::to_string(n) + ")" + ext;
  used.insert(candidate);
  return candidate;
}

void collect(const corvane::mime::MimePart& part, MessageContent& out, std::set<std::string>& used) {
  const std::string type = part.content_type();
  auto children = part.children();
  if (type.starts_with("multipart/")) {
    for (const auto& c : children) collect(c, out, used);
    return;
  }
  std::optional<std::string> name = part.disposition_param("filename");
  if (!name) name = part.content_type_param("name");
  // A text part is the body unless it is named as a file to save; one that
  // its sender's program marked inline is shown inline, name or not.
  const bool body_part = !name || part.disposition() == "inline";
  if (body_part && type == "text/plain" && !out.text) {
    out.text = part.text_utf8().value_or(corvane::utf8::mend(part.decoded_bytes().value_or("")));
    return;
  }
  if (body_part && type == "text/html" && !out.html) {
    out.html = part.text_utf8().value_or(corvane::utf8::mend(part.decoded_bytes().value_or("")));
    return;
  }
  std::string base = name ? *name : "attachment " + std::to_string(out.attachments.size() + 1) + extension_for(type);
  // Only the last component of a name counts: "..\\..\\x.bat" is x.bat.
  std::size_t cut = base.find_last_of("/\\");
  if (cut != std::string::npos) base = base.substr(cut + 1);
  std::string safe = sanitize_component(base, "attachment" + extension_for(type), 200);
  out.attachments.push_back(Attachment{unique_in(used, safe), type, part});
}

}  // namespace

namespace {

bool is_header_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') ++i;
  if (i == 0) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && line[i] == ':';
}

// Where the body begins in a message whose header block ends without the
// empty line: at its first line that is no header field (nor the folded
// rest of one). npos when the header block is ended properly or the message
// is all header.
std::size_t body_without_empty_line(std::string_view bytes) {
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t nl = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::string_view::npos;
    const bool folded = start > 0 && (line[0] == ' ' || line[0] == '\t');
    if (!folded && !is_header_line(line) && !(start == 0 && line.starts_with("From "))) return start;
    if (nl == std::string_view::npos) return std::string_view::npos;
    start = nl + 1;
  }
  return std::string_view::npos;
}

}  // namespace

MessageContent read_message_content(std::string_view bytes) {
  MessageContent content;
  // A MIME reader would take such a body's lines for broken header fields
  // and drop them: the empty line is put where it belongs.
  std::string mended;
  if (std::size_t body = body_without_empty_line(bytes); body != std::string_view::npos) {
    const bool crlf = body >= 2 && bytes[body - 2] == '\r';
    mended.reserve(bytes.size() + 2);
    mended.append(bytes.substr(0, body)).append(crlf ? "\r\n" : "\n").append(bytes.substr(body));
    bytes = mended;
  }
  auto parsed = corvane::mime::MimeMessage::parse(bytes);
  if (!parsed) {
    content.text = corvane::utf8::mend(bytes);
    return content;
  }
  content.message.emplace(std::move(*parsed));
  std::set<std::string> used;
  collect(content.message->root(), content, used);
  return content;
}

std::string readable_text(const MessageContent& content) {
  std::string text = content.text ? *content.text : content.html ? html_to_text(*content.html) : std::string();
  // Line ends as text files have them here.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

}  // namespace ravelin
