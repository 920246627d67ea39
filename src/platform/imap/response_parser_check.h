#pragma once
// A property of the response parser that its unit test and its fuzz target
// both check on mangled answers: a server's bytes may arrive in any pieces,
// so the responses the parser returns, in their order, and how it stops (an
// error text, or bytes still waiting) must not depend on where the pieces
// were cut.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imap/response_parser.h"

namespace corvane::imap {

namespace check_detail {

inline void describe(const Value& v, std::string& out) {
  switch (v.kind) {
    case Value::Kind::Nil: out += "NIL"; break;
    case Value::Kind::Atom: out += "a:" + std::to_string(v.text.size()) + ":" + v.text; break;
    case Value::Kind::String:
      out += (v.literal ? "l:" : "s:") + std::to_string(v.text.size()) + ":" + v.text;
      break;
    case Value::Kind::List:
      out += "(";
      for (const auto& item : v.items) {
        describe(item, out);
        out += " ";
      }
      out += ")";
      break;
  }
}

inline std::string describe(const Response& r) {
  std::string out = std::to_string(static_cast<int>(r.kind)) + "|" + r.tag + "|" + r.status + "|" + r.code + "|" +
                    r.text + "|" + (r.number ? std::to_string(*r.number) : "-") + "|" + r.name + "|" +
                    r.continuation + "|";
  for (const auto& a : r.args) {
    describe(a, out);
    out += " ";
  }
  return out;
}

}  // namespace check_detail

// What the parser makes of the bytes fed in the pieces that end at the cuts
// (ascending offsets; the rest follows as a last piece): one line per
// response, then the error or the count of bytes still pending.
inline std::vector<std::string> parse_transcript(std::string_view bytes, const std::vector<std::size_t>& cuts,
                                                 ParserLimits limits) {
  std::vector<std::string> out;
  ResponseParser parser(limits);
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (std::size_t end : ends) {
    if (end < from || end > bytes.size()) continue;
    parser.feed(bytes.substr(from, end - from));
    from = end;
    for (;;) {
      auto r = parser.next();
      if (!r.ok()) {
        out.push_back("error: " + r.error());
        return out;
      }
      if (!*r) break;
      out.push_back(check_detail::describe(**r));
    }
  }
  out.push_back("pending " + std::to_string(parser.pending()));
  return out;
}

// A description of the fault when the bytes fed in pieces give another
// transcript than the bytes fed whole; none when they agree.
inline std::optional<std::string> split_fault(std::string_view bytes, const std::vector<std::size_t>& cuts,
                                              ParserLimits limits) {
  const auto whole = parse_transcript(bytes, {}, limits);
  const auto pieces = parse_transcript(bytes, cuts, limits);
  if (whole == pieces) return std::nullopt;
  std::string why = "fed whole:\n";
  for (const auto& line : whole) why += "  " + line + "\n";
  why += "fed in pieces:\n";
  for (const auto& line : pieces) why += "  " + line + "\n";
  return why;
}

}  // namespace corvane::imap
