/*
 * Builds the JSON lines sent to the converter and parses the status lines it sends back. A convert
 * line is made of a head, Base64 pieces and a tail, which the header's write_convert_line puts
 * together in that order. Replies are mended to valid UTF-8 before parsing, and a line that does
 * not fit the protocol gives nullopt rather than an error.
 */
#include "imap_service/export/converter_protocol.h"

#include <nlohmann/json.hpp>

#include "platform/base64/base64.h"
#include "platform/http/http_client.h"
#include "platform/json/nesting.h"
#include "platform/json/writer.h"
#include "platform/utf8/utf8.h"

namespace corvane::exporting {

// folder_name is not set here, so the init line carries the struct's default.
SidecarInitMessage init_message_for(const std::string& format, const std::string& output_path,
                                    const records::FilterSettings& filters) {
  SidecarInitMessage m;
  m.combine_into_single_file = filters.combine_into_single_file;
  m.format = format;
  m.naming_convention = filters.naming_convention;
  m.output_path = output_path;
  m.split_pst_mbox = filters.split_pst_mbox;
  m.split_size_bytes = filters.split_size_bytes;
  return m;
}

std::string init_line(const SidecarInitMessage& m) {
  std::string out;
  json::Writer w(out, json::Form::Compact);
  w.begin_object();
  // Keys go out in the order of these calls, so a new one belongs at its place in byte order.
  w.key("action");
  w.string("init");
  w.key("combineIntoSingleFile");
  w.boolean(m.combine_into_single_file);
  w.key("folderName");
  w.string(m.folder_name);
  w.key("format");
  w.string(m.format);
  w.key("namingConvention");
  w.string(m.naming_convention);
  w.key("outputPath");
  w.string(m.output_path);
  w.key("splitPstMbox");
  w.boolean(m.split_pst_mbox);
  w.key("splitSizeBytes");
  w.unsigned_number(m.split_size_bytes);
  w.end_object();
  out.push_back('\n');
  return out;
}

std::string passed_over_line(std::string_view folder) {
  std::string out = "{\"action\":\"passedOver\",\"folder\":";
  json::append_quoted(out, folder);
  out += "}\n";
  return out;
}

// Ends inside an open string. Base64 has no quote or backslash, so the pieces follow unescaped
// until the tail closes the string.
std::string convert_line_head() { return "{\"action\":\"convert\",\"emlBase64\":\""; }

std::string convert_line_tail(std::string_view folder, const MessageState& state) {
  std::string out = "\",\"folder\":";
  json::append_quoted(out, folder);
  // A known but empty flag list still writes "flags":[], which keeps it distinct from unknown
  // flags.
  if (state.flags || state.internal_date) {
    out += ",\"state\":{";
    if (state.flags) {
      out += "\"flags\":[";
      for (std::size_t i = 0; i < state.flags->size(); ++i) {
        if (i > 0) out.push_back(',');
        json::append_quoted(out, (*state.flags)[i]);
      }
      out += "]";
    }
    if (state.internal_date) {
      if (state.flags) out.push_back(',');
      out += "\"internalDate\":" + std::to_string(*state.internal_date);
    }
    out += "}";
  }
  out += "}\n";
  return out;
}

void append_base64(std::string& out, std::string_view bytes) { base64::append_encoded(out, bytes); }

// An item of 100000 bytes is encoded as 49152, 49152 and 1696 bytes; only the last, one byte over
// a multiple of 3, ends in padding. An empty item gives an empty emlBase64 string.
std::string convert_line(std::string_view item, std::string_view folder, const MessageState& state) {
  std::string line;
  (void)write_convert_line(item, folder, state, [&](std::string_view piece) -> Status {
    // This sink accepts every piece, so the discarded status cannot hide a failure.
    line.append(piece);
    return {};
  });
  return line;
}

std::string decode_converter_text(std::string_view bytes) { return utf8::mend(bytes); }

std::optional<SidecarStatusLine> parse_status_line(std::string_view line) {
  // A byte-order mark is not JSON white space (the parser would skip it).
  if (line.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  // The parser skips exactly JSON's white space around the value and refuses
  // anything else around it.
  const auto parsed = json::parse_document(decode_converter_text(line));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& value = *parsed;
  const auto status = value.find("status");
  if (status == value.end() || !status->is_string()) return std::nullopt;
  SidecarStatusLine out{};
  // Refers into parsed, which lives until the return; the is_string test above keeps get_ref from
  // throwing.
  const std::string& s = status->get_ref<const std::string&>();
  if (s == "ready") {
    out.status = SidecarStatusLine::Status::Ready;
  } else if (s == "error") {
    out.status = SidecarStatusLine::Status::Error;
  } else if (s == "warning") {
    out.status = SidecarStatusLine::Status::Warning;
  } else if (s == "progress") {
    out.status = SidecarStatusLine::Status::Progress;
  } else {
    return std::nullopt;
  }
  const auto message = value.find("message");
  // A message of another type is dropped, but the status line still counts.
  if (message != value.end() && message->is_string()) out.message = message->get<std::string>();
  return out;
}

}  // namespace corvane::exporting
