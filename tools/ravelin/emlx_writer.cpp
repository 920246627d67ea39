/*
 * Writes each message as its byte count, its unchanged bytes and a property list built from its
 * headers and mailbox state. EmlxWriter supplies only the content of a file, in write_message; the
 * naming convention and the extension go to PerMessageWriter. emlx_property_list reads the
 * headers, settles the two dates and adds the entries through entry, with the flag word coming
 * from emlx_flags.
 */
#include "emlx_writer.h"

#include <optional>

#include "html_text.h"
#include "message_headers.h"
#include "per_message_writer.h"

namespace ravelin {
namespace {

class EmlxWriter : public PerMessageWriter {
 public:
  EmlxWriter(fs::path root, std::string naming) : PerMessageWriter(std::move(root), std::move(naming), ".emlx") {}

 protected:
  corvane::Status write_message(NewFile& file, std::string_view item, const MessageState& state, const fs::path&,
                                std::string&) override {
    // The count covers the message alone, not this line or the property list, so a reader can tell
    // where the list begins: a 1200-byte message starts with "1200" and its list follows 1200
    // bytes after the line break.
    if (auto w = file.write(std::to_string(item.size()) + "\n"); !w) return w;
    if (auto w = file.write(item); !w) return w;
    return file.write(emlx_property_list(item, state));
  }
};

// Nothing is escaped here: key must be free of markup, and value_xml must be a complete element
// whose text the caller has escaped.
void entry(std::string& out, const char* key, const std::string& value_xml) {
  out += "\t<key>";
  out += key;
  out += "</key>\n\t" + value_xml + "\n";
}

}  // namespace

// Apple Mail's flag bits.
std::uint32_t emlx_flags(const MessageState& state) {
  // A message that is read and flagged gives 1 + 16 = 17; one with none of these marks gives 0,
  // which is still written to the list.
  std::uint32_t flags = 0;
  if (state.has("\\Seen")) flags |= 1u << 0;
  if (state.has("\\Answered")) flags |= 1u << 2;
  if (state.has("\\Flagged")) flags |= 1u << 4;
  if (state.has("\\Draft")) flags |= 1u << 6;
  if (state.has("$Forwarded")) flags |= 1u << 8;
  return flags;
}

std::string emlx_property_list(std::string_view message, const MessageState& state) {
  MessageHeaders h = read_message_headers(message);
  // A date that is not known is left out, never made up.
  std::optional<std::int64_t> sent;
  if (h.date) sent = h.date->unix_seconds;
  // The optional itself is tested, not its value, so an internal date of 0 counts as known. With
  // neither date, both entries are missing.
  const std::optional<std::int64_t> received = state.internal_date ? state.internal_date : sent;
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  if (received) entry(out, "date-received", "<integer>" + std::to_string(*received) + "</integer>");
  if (sent) entry(out, "date-sent", "<integer>" + std::to_string(*sent) + "</integer>");
  entry(out, "flags", "<integer>" + std::to_string(emlx_flags(state)) + "</integer>");
  // Header text may hold "<" or "&", which would break the XML if written as it is.
  entry(out, "sender", "<string>" + escape_html(h.from) + "</string>");
  entry(out, "subject", "<string>" + escape_html(h.subject) + "</string>");
  entry(out, "to", "<string>" + escape_html(h.to) + "</string>");
  out += "</dict>\n</plist>\n";
  return out;
}

std::unique_ptr<FormatWriter> make_emlx_writer(const std::filesystem::path& root, std::string naming_convention) {
  return std::make_unique<EmlxWriter>(root, std::move(naming_convention));
}

}  // namespace ravelin
