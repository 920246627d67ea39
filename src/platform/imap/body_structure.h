#pragma once
// A message's BODYSTRUCTURE as a tree.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/imap/response.h"
#include "platform/result.h"

namespace corvane::imap {

using Params = std::vector<std::pair<std::string, std::string>>;  // names lower case

struct BodyStructure {
  std::string type;     // lower case, e.g. "text", "multipart"
  std::string subtype;  // lower case, e.g. "plain", "mixed"
  Params params;
  std::optional<std::string> id, description;
  std::string encoding;  // lower case; empty for multiparts
  std::uint64_t size = 0;
  std::optional<std::string> disposition;  // lower case, e.g. "attachment"
  Params disposition_params;
  std::vector<BodyStructure> parts;  // multipart members, or the body of a message/rfc822
  // Every other text the part carries, in the order sent: the envelope of an
  // attached message, the MD5 value, languages, location and any further
  // extension data.
  std::vector<std::string> other_texts;

  bool is_multipart() const { return type == "multipart"; }
  std::optional<std::string> param(std::string_view name) const;
  std::optional<std::string> disposition_param(std::string_view name) const;
};

Result<BodyStructure> parse_body_structure(const Value& v);

}  // namespace corvane::imap
