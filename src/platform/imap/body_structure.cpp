/*
 * Turns the parsed value of a BODYSTRUCTURE into a tree by recursion. A list that starts with a
 * list is a multipart, and its leading lists are the child parts; any other list is a single part
 * with fields at fixed positions. Fields the tree has no member for are gathered as plain texts,
 * and the params helpers lower the names that the lookups later compare.
 */
#include "platform/imap/body_structure.h"

#include <cctype>

#include "platform/ascii_case.h"

namespace corvane::imap {
namespace {

Params params_of(const Value& v) {
  Params out;
  if (!v.is_list()) return out;
  // Names and values alternate: four items make two pairs, and an odd last item is dropped. A
  // value without text becomes an empty string.
  for (std::size_t i = 0; i + 1 < v.items.size(); i += 2) {
    auto k = v.items[i].as_text();
    auto val = v.items[i + 1].as_text();
    if (k) out.emplace_back(ascii::lower(*k), val.value_or(""));
  }
  return out;
}

void disposition_of(const Value& v, BodyStructure& b) {
  if (!v.is_list() || v.items.empty()) return;
  if (auto t = v.items[0].as_text()) b.disposition = ascii::lower(*t);
  if (v.items.size() > 1) b.disposition_params = params_of(v.items[1]);
}

// Every atom and string of a value, lists entered.
void collect_texts(const Value& v, std::vector<std::string>& out) {
  if (v.is_list()) {
    for (const auto& item : v.items) collect_texts(item, out);
  } else if (auto t = v.as_text()) {
    out.push_back(*t);
  }
}

// The first match wins, and name must be given in lower case because the stored names are.
std::optional<std::string> find(const Params& p, std::string_view name) {
  for (const auto& [k, v] : p)
    if (k == name) return v;
  return std::nullopt;
}

Result<BodyStructure> parse(const Value& v, int depth) {
  // The input comes from a server, so the recursion is bounded to protect the call stack.
  if (depth > 50) return make_error("Unable to parse response: body structure nested too deeply");
  if (!v.is_list() || v.items.empty()) return make_error("Unable to parse response: malformed body structure");
  BodyStructure b;
  const auto& it = v.items;
  if (it[0].is_list()) {
    b.type = "multipart";
    std::size_t i = 0;
    for (; i < it.size() && it[i].is_list(); ++i) {
      auto part = parse(it[i], depth + 1);
      if (!part.ok()) return part;
      b.parts.push_back(std::move(*part));
    }
    if (i < it.size()) b.subtype = ascii::lower(it[i].as_text().value_or(""));
    if (i + 1 < it.size()) b.params = params_of(it[i + 1]);
    if (i + 2 < it.size()) disposition_of(it[i + 2], b);
    for (std::size_t k = i + 3; k < it.size(); ++k) collect_texts(it[k], b.other_texts);  // language, location, ...
    return b;
  }
  // The seven basic fields are required, so the indices 0 to 6 below need no further check.
  if (it.size() < 7) return make_error("Unable to parse response: malformed body structure");
  b.type = ascii::lower(it[0].as_text().value_or(""));
  b.subtype = ascii::lower(it[1].as_text().value_or(""));
  b.params = params_of(it[2]);
  b.id = it[3].as_text();
  b.description = it[4].as_text();
  b.encoding = ascii::lower(it[5].as_text().value_or(""));
  b.size = it[6].as_number().value_or(0);
  std::size_t ext = 7;
  if (b.type == "text") {
    // A text part has its line count at index 7, so its extension data starts at 8.
    ext = 8;  // lines
  } else if (b.type == "message" && b.subtype == "rfc822" && it.size() >= 10) {
    collect_texts(it[7], b.other_texts);  // the envelope
    auto inner = parse(it[8], depth + 1);
    // An attached message whose structure cannot be parsed is left out, without failing the
    // message around it.
    if (inner.ok()) b.parts.push_back(std::move(*inner));
    ext = 10;  // envelope, body, lines
  }
  // Extension data: MD5, disposition, language, location, then any more.
  if (ext < it.size()) collect_texts(it[ext], b.other_texts);
  if (ext + 1 < it.size()) disposition_of(it[ext + 1], b);
  for (std::size_t k = ext + 2; k < it.size(); ++k) collect_texts(it[k], b.other_texts);
  return b;
}

}  // namespace

std::optional<std::string> BodyStructure::param(std::string_view name) const { return find(params, name); }
std::optional<std::string> BodyStructure::disposition_param(std::string_view name) const {
  return find(disposition_params, name);
}

Result<BodyStructure> parse_body_structure(const Value& v) { return parse(v, 0); }

}  // namespace corvane::imap
