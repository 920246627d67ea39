// libFuzzer target: arbitrary bytes parsed as a message, and its part tree
// walked as the message details and the attachment commands walk it: every
// part's type, its file-name and charset parameters, and its decoded body;
// the address and Date fields read as the converter reads them, and the
// Message-ID, which is never empty and never starts or ends with a blank.
// A text body converted to UTF-8 must be valid UTF-8 whatever came in, and
// so must the input mended as a whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/mime/message_id.h"
#include "platform/mime/mime_message.h"
#include "platform/utf8/utf8.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void require_utf8(const std::optional<std::string>& text, const char* what) {
  if (text && !corvane::utf8::is_valid(*text)) {
    std::fprintf(stderr, "%s is not valid UTF-8\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto id = corvane::mime::header_message_id(bytes)) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (id->empty() || blank(id->front()) || blank(id->back())) fault("the Message-ID is empty or not trimmed");
  }
  auto message = corvane::mime::MimeMessage::parse(bytes);
  if (!message) return 0;
  (void)message->header("Subject");
  for (auto field : {corvane::mime::AddressField::from, corvane::mime::AddressField::to, corvane::mime::AddressField::cc}) {
    (void)message->addresses(field);
    (void)message->address_text(field);
  }
  (void)message->date();
  if (auto head = corvane::mime::MimeMessage::parse_head(bytes)) (void)head->subject();
  std::vector<corvane::mime::MimePart> pending{message->root()};
  while (!pending.empty()) {
    corvane::mime::MimePart part = pending.back();
    pending.pop_back();
    (void)part.content_type();
    (void)part.disposition_param("filename");
    (void)part.content_type_param("name");
    (void)part.content_type_param("charset");
    (void)part.decoded_bytes();
    if (!part.is_container()) require_utf8(part.text_utf8(), "a text body converted to UTF-8");
    for (auto& child : part.children()) pending.push_back(child);
  }
  // Mending gives valid UTF-8, leaves a valid text as it is, and changes
  // nothing a second time.
  const std::string mended = corvane::utf8::mend(bytes);
  require_utf8(mended, "a text mended to UTF-8");
  if (corvane::utf8::is_valid(bytes) && mended != bytes) fault("mending changed a valid text");
  if (corvane::utf8::mend(mended) != mended) fault("mending a mended text changed it");
  return 0;
}
