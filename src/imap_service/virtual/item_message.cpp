/*
 * Builds a multipart MIME message as one string: headers, a short text part, then the item in
 * base64 as an attachment, closed by the final boundary.
 */
#include "imap_service/virtual/item_message.h"

#include "platform/base64/base64.h"

namespace corvane::virtual_folders {

std::string build_virtual_item_message(std::string_view label, std::string item_text, std::string_view file_name,
                                       std::string_view folder_id) {
  const std::string encoded = base64::encode(item_text);
  // The plain text is no longer needed once encoded. clear alone keeps the capacity; shrink_to_fit
  // asks for it back before the output is allocated.
  item_text.clear();
  item_text.shrink_to_fit();

  std::string out;
  out.reserve(encoded.size() + encoded.size() / 38 + 512);
  auto line = [&out](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    out.append(a).append(b).append(c).append("\r\n");
  };
  line("Subject: ", label);
  line("X-Zentaro-Virtual-Type: ", folder_id);
  line("MIME-Version: 1.0");
  line("Content-Type: multipart/mixed; boundary=\"boundary_v1\"");
  line("");
  line("--boundary_v1");
  line("Content-Type: text/plain; charset=utf-8");
  line("");
  line("This is an exported ", label, " item.");
  line("");
  line("--boundary_v1");
  line("Content-Type: application/octet-stream; name=\"", file_name, "\"");
  line("Content-Transfer-Encoding: base64");
  line("Content-Disposition: attachment; filename=\"", file_name, "\"");
  line("");
  // Lines of 76 characters are the MIME limit for base64: 200 characters give lines of 76, 76 and
  // 48.
  for (std::size_t at = 0; at < encoded.size(); at += 76) line(std::string_view(encoded).substr(at, 76));
  out += "--boundary_v1--";
  return out;
}

}  // namespace corvane::virtual_folders
