/*
 * Follows one direction of a connection as a small state machine: inside a literal it skips bytes
 * by count, otherwise it gathers a line until its newline. Each finished line goes to line_ended,
 * which names the unit, looks for a literal at the line's end and emits the events. State is kept
 * between calls, so a line or literal may be split anywhere.
 */
#include "imap_command_reader.h"

#include <algorithm>
#include <cctype>

namespace corvane::testing {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The word of `line` that starts at `at` (up to a space or the end), and
// the offset past it and the space after it.
std::string_view word_at(std::string_view line, std::size_t& at) {
  if (at >= line.size()) return {};
  const std::size_t space = line.find(' ', at);
  const std::size_t end = space == std::string_view::npos ? line.size() : space;
  std::string_view w = line.substr(at, end - at);
  at = space == std::string_view::npos ? line.size() : space + 1;
  return w;
}

struct LiteralMark {
  bool found = false;
  bool synchronising = false;
  std::uint64_t size = 0;
};

// "{n}", "{n+}" or "{n-}" at the end of a line.
LiteralMark literal_at_end(std::string_view line) {
  LiteralMark m;
  if (line.empty() || line.back() != '}') return m;
  // Searching from the right finds the mark's own brace, whatever stands before it: "a1 APPEND
  // INBOX ~{310+}" gives size 310, not synchronising.
  const std::size_t open = line.rfind('{');
  if (open == std::string_view::npos) return m;
  std::string_view inside = line.substr(open + 1, line.size() - open - 2);
  bool sent_at_once = false;
  if (!inside.empty() && (inside.back() == '+' || inside.back() == '-')) {
    sent_at_once = true;
    inside.remove_suffix(1);
  }
  // Nineteen digits at most still fit in 64 bits, so the sum below cannot overflow.
  if (inside.empty() || inside.size() > 19) return m;
  std::uint64_t n = 0;
  for (char c : inside) {
    if (c < '0' || c > '9') return m;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  m.found = true;
  m.synchronising = !sent_at_once;
  m.size = n;
  return m;
}

}  // namespace

std::vector<ImapUnitEvent> ImapCommandReader::read(std::string_view bytes) {
  std::vector<ImapUnitEvent> out;
  while (!bytes.empty()) {
    // Literal bytes are counted but not stored, and newlines in them end no line. A literal longer
    // than this piece goes on in the next call.
    if (literal_left_ > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(literal_left_, bytes.size()));
      literal_left_ -= n;
      offset_ += n;
      bytes.remove_prefix(n);
      continue;
    }
    const std::size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      line_.append(bytes);
      offset_ += bytes.size();
      break;
    }
    line_.append(bytes.substr(0, newline));
    offset_ += newline + 1;
    bytes.remove_prefix(newline + 1);
    // Done on the joined line, so a "\r" and "\n" that came in different pieces are still handled.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    line_ended(out);
  }
  return out;
}

void ImapCommandReader::line_ended(std::vector<ImapUnitEvent>& out) {
  if (in_first_line_) {
    std::size_t at = 0;
    unit_.tag = std::string(word_at(line_, at));
    unit_.name = upper(std::string(word_at(line_, at)));
    if (unit_.name == "UID") {
      const std::string_view next = word_at(line_, at);
      if (!next.empty() && next.front() != '{') unit_.name += " " + upper(std::string(next));
    }
  }
  const LiteralMark literal = literal_at_end(line_);
  line_.clear();
  // Added before Named is emitted, so the proxy can judge an APPEND by its first literal's size at
  // that event.
  if (literal.found) unit_.literal_list.push_back({literal.size, literal.synchronising});
  if (in_first_line_) {
    in_first_line_ = false;
    out.push_back({ImapUnitEvent::Kind::Named, offset_, unit_});
  }
  if (literal.found) {
    ++unit_.literals;
    if (literal.synchronising) {
      ++unit_.synchronising;
      out.push_back({ImapUnitEvent::Kind::AwaitsServer, offset_, unit_});
    }
    // The unit stays open and in_first_line_ stays false, so the line after the literal continues
    // it without changing tag or name. That holds for "{0}" too, where no bytes are skipped.
    literal_left_ = literal.size;
    return;
  }
  unit_.end = offset_;
  out.push_back({ImapUnitEvent::Kind::Ended, offset_, unit_});
  unit_ = ImapUnit{};
  unit_.begin = offset_;
  in_first_line_ = true;
}

// Call it right after AwaitsServer, before more bytes are read; offset_ then stands just past the
// "{n}" line, where the next command begins.
void ImapCommandReader::literal_refused() {
  literal_left_ = 0;
  line_.clear();
  unit_ = ImapUnit{};
  unit_.begin = offset_;
  in_first_line_ = true;
}

std::vector<ImapUnit> units_in(const std::vector<std::string>& pieces) {
  ImapCommandReader reader;
  std::vector<ImapUnit> out;
  for (const auto& piece : pieces)
    for (auto& e : reader.read(piece))
      if (e.kind == ImapUnitEvent::Kind::Ended) out.push_back(std::move(e.unit));
  return out;
}

}  // namespace corvane::testing
