// libFuzzer target: arbitrary bytes parsed as a message, and its part tree
// walked as the message details and the attachment commands walk it: every
// part's type, its file-name and charset parameters, and its decoded body;
// the address and Date fields read as the converter reads them.
// A text body converted to UTF-8 must be valid UTF-8 whatever came in.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/mime/mime_message.h"
#include "platform/utf8/utf8.h"

namespace {

void require_utf8(const std::optional<std::string>& text, const char* what) {
  if (text && !corvane::utf8::is_valid(*text)) {
    std::fprintf(stderr, "%s is not valid UTF-8\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto message = corvane::mime::MimeMessage::parse(bytes);
  if (!message) return 0;
  (void)message->header("Subject");
  (void)message->untrimmed_header("From");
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
  require_utf8(corvane::mime::to_valid_utf8(bytes), "a text mended to UTF-8");
  return 0;
}
