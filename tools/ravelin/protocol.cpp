/*
 * Reads the exporter's JSON lines into InputLine values and builds the status lines sent back.
 * read_input_line parses a line within the caller's buffer and chooses by its "action"; a line it
 * cannot use becomes a BadLine with the reason. Folder names and the decoded item remain views
 * into that buffer, while the settings and the message state hold their own copies and may outlive
 * it.
 */
#include "protocol.h"

#include <charconv>
#include <optional>

#include "flat_json.h"
#include "platform/ascii_case.h"
#include "platform/base64/base64.h"
#include "platform/json/writer.h"

namespace ravelin {
namespace {

// A member of another kind counts as missing, so a number given as "format" is reported as no
// format.
std::optional<std::string_view> text_member(const FlatObject& o, std::string_view key) {
  const FlatValue* v = find_member(o, key);
  if (v == nullptr || v->kind != FlatValue::Kind::Text) return std::nullopt;
  return v->text;
}

// Only the JSON literal true counts; the text "true" or the number 1 gives false.
bool bool_member(const FlatObject& o, std::string_view key) {
  const FlatValue* v = find_member(o, key);
  return v != nullptr && v->kind == FlatValue::Kind::True;
}

// Gives 0 for a member that is missing, negative, fractional or too large. For the split size, 0
// means no limit.
std::uint64_t unsigned_member(const FlatObject& o, std::string_view key) {
  const FlatValue* v = find_member(o, key);
  if (v == nullptr || v->kind != FlatValue::Kind::Number) return 0;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v->text.data(), v->text.data() + v->text.size(), n);
  // The conversion stops at the first character it cannot use: "1.5" yields 1 with the end at the
  // dot, and only the comparison of the ends turns it down.
  if (ec != std::errc() || end != v->text.data() + v->text.size()) return 0;
  return n;
}

InputLine read_init(const FlatObject& o) {
  InitLine init;
  ExportSettings& s = init.settings;
  auto format = text_member(o, "format");
  auto output = text_member(o, "outputPath");
  if (!format || format->empty()) return BadLine{"The init line names no format"};
  if (!output || output->empty()) return BadLine{"The init line names no output folder"};
  // The system would read such a path only up to the NUL: another folder.
  if (output->find('\0') != std::string_view::npos)
    return BadLine{"The output folder of the init line holds a NUL character; no folder has such a name"};
  s.format = *format;
  s.output_path = *output;
  // A missing or empty name leaves the default that ExportSettings sets.
  if (auto name = text_member(o, "folderName"); name && !name->empty()) s.folder_name = *name;
  if (auto naming = text_member(o, "namingConvention"); naming && !naming->empty()) s.naming_convention = *naming;
  s.combine_into_single_file = bool_member(o, "combineIntoSingleFile");
  s.split_mbox = bool_member(o, "splitPstMbox");
  s.split_size_bytes = unsigned_member(o, "splitSizeBytes");
  return init;
}

// The convert line's "state" member; a member of another form is no state.
MessageState read_state(const FlatObject& o) {
  MessageState state;
  const FlatValue* v = find_member(o, "state");
  if (v == nullptr || v->kind != FlatValue::Kind::Nested) return state;
  // The nested text is a view into the line's buffer and is read in place.
  auto object = parse_flat_object(const_cast<char*>(v->text.data()), v->text.size());
  if (!object) return state;
  if (const FlatValue* flags = find_member(*object, "flags"); flags && flags->kind == FlatValue::Kind::Nested) {
    if (auto values = parse_flat_array(const_cast<char*>(flags->text.data()), flags->text.size())) {
      std::vector<std::string> names;
      for (const auto& f : *values)
        if (f.kind == FlatValue::Kind::Text) names.emplace_back(f.text);
      // An empty array still sets flags: the message is then known to have none, which differs
      // from flags that were not sent. Entries that are not texts are left out.
      state.flags = std::move(names);
    }
  }
  // The number is signed, so dates before 1970 are kept. A fraction or an overflow leaves the date
  // unknown.
  if (const FlatValue* date = find_member(*object, "internalDate"); date && date->kind == FlatValue::Kind::Number) {
    std::int64_t seconds = 0;
    auto [end, ec] = std::from_chars(date->text.data(), date->text.data() + date->text.size(), seconds);
    if (ec == std::errc() && end == date->text.data() + date->text.size()) state.internal_date = seconds;
  }
  return state;
}

// Only the message is escaped. The status is written as it stands, so it must hold nothing that
// JSON would need escaped.
void append_status(std::string& out, std::string_view status, std::string_view message) {
  out += "{\"message\":";
  corvane::json::append_quoted(out, message);
  out += ",\"status\":\"";
  out += status;
  out += "\"}\n";
}

}  // namespace

InputLine read_input_line(char* data, std::size_t size) {
  auto object = parse_flat_object(data, size);
  if (!object) return BadLine{"A line from the exporter is not a JSON object"};
  auto action = text_member(*object, "action");
  if (!action) return BadLine{"A line from the exporter has no action"};
  if (*action == "init") return read_init(*object);
  // Without the member "stopped" the export counts as complete.
  if (*action == "done") return DoneLine{bool_member(*object, "stopped")};
  if (*action == "passedOver") return PassedOverLine{text_member(*object, "folder").value_or(std::string_view())};
  if (*action == "convert") {
    auto encoded = text_member(*object, "emlBase64");
    if (!encoded) return BadLine{"A convert line carries no item"};
    auto folder = text_member(*object, "folder");
    // The texts are views into data; the item is decoded where it stands.
    char* begin = const_cast<char*>(encoded->data());
    // Four Base64 characters give at most three bytes, so the decoded item fits over its own text.
    // From here on the encoded form is gone.
    auto decoded = corvane::base64::decode_in_place(begin, encoded->size());
    if (!decoded) return BadLine{"A convert line carries an item that is not Base64"};
    // A missing folder is passed on as an empty name and is not an error, unlike a missing item.
    return ConvertLine{folder.value_or(std::string_view()), std::string_view(begin, *decoded), read_state(*object)};
  }
  return BadLine{"A line from the exporter has the unknown action " + std::string(*action)};
}

// Unknown flags also answer false, so a caller that must tell "not set" from "not known" has to
// look at flags itself.
bool MessageState::has(std::string_view flag) const {
  if (!flags) return false;
  for (const auto& f : *flags)
    if (corvane::ascii::iequals(f, flag)) return true;
  return false;
}

std::string ready_line() { return "{\"status\":\"ready\"}\n"; }

std::string error_line(std::string_view message) {
  std::string out;
  append_status(out, "error", message);
  return out;
}

std::string warning_line(std::string_view message) {
  std::string out;
  append_status(out, "warning", message);
  return out;
}

std::string progress_line(std::uint64_t items) {
  return "{\"items\":" + std::to_string(items) + ",\"status\":\"progress\"}\n";
}

}  // namespace ravelin
