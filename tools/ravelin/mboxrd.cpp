#include "mboxrd.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "message_headers.h"
#include "platform/ascii_case.h"

namespace ravelin {
namespace {

// Bytes gathered before they go to the file.
constexpr std::size_t kPieceBytes = 64 * 1024;

bool needs_quote(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return line.substr(i, 5) == "From ";
}

// A header line that carries state the entry writes itself.
bool is_state_header(std::string_view line) {
  static constexpr std::string_view names[] = {"status:", "x-status:", "x-mozilla-status:", "x-mozilla-status2:"};
  for (auto n : names)
    if (line.size() >= n.size() && corvane::ascii::iequals(line.substr(0, n.size()), n)) return true;
  return false;
}

// Hands the entry's message part to sink in pieces: LF line ends, the
// quoting of From_ lines, and (drop_state) the state headers left out.
template <typename Sink>
corvane::Status for_each_piece(std::string_view message, bool drop_state, Sink&& sink) {
  std::string out;
  out.reserve(kPieceBytes + 256);
  bool in_header = true;
  bool dropping = false;  // inside a dropped header and its folded lines
  const char* p = message.data();
  const char* const end = p + message.size();
  while (p != end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* line_end = nl ? nl : end;  // without the line feed
    const char* text_end = nl && line_end != p && line_end[-1] == '\r' ? line_end - 1 : line_end;
    const std::string_view line(p, static_cast<std::size_t>(text_end - p));
    bool keep = true;
    if (in_header) {
      if (line.empty()) {
        in_header = false;
        dropping = false;
      } else if (drop_state) {
        const bool folded = line[0] == ' ' || line[0] == '\t';
        if (!folded) dropping = is_state_header(line);
        keep = !dropping;
      }
    }
    if (keep) {
      if ((line.size() >= 5 && (line[0] == '>' || line[0] == 'F')) && needs_quote(line)) out.push_back('>');
      out.append(line);
      if (nl) out.push_back('\n');
      if (out.size() >= kPieceBytes) {
        if (auto s = sink(std::string_view(out)); !s) return s;
        out.clear();
      }
    }
    p = nl ? nl + 1 : end;
  }
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  out.push_back('\n');
  return sink(std::string_view(out));
}

}  // namespace

std::string mbox_from_line(std::string_view message, const MessageState& state) {
  // With the server's date of the message known, only the sender is read.
  std::optional<MessageHeaders> h;
  if (!state.internal_date) h = read_naming_headers(message);
  std::string sender;
  for (char c : h ? h->from_address : sender_address(message))
    sender.push_back(static_cast<unsigned char>(c) <= ' ' || c == 0x7F ? '_' : c);
  if (sender.empty()) sender = "MAILER-DAEMON";
  std::int64_t when = state.internal_date ? *state.internal_date
                      : h->date           ? h->date->unix_seconds
                                          : static_cast<std::int64_t>(std::time(nullptr));
  return "From " + sender + " " + asctime_utc(when) + "\n";
}

std::string mbox_state_headers(const MessageState& state) {
  if (!state.flags) return {};
  const bool seen = state.has("\\Seen"), answered = state.has("\\Answered"), flagged = state.has("\\Flagged");
  // "O": no longer new. \Recent only says which session saw the message
  // first; an archive's messages are all old.
  std::string out = seen ? "Status: RO\n" : "Status: O\n";
  std::string x;
  if (answered) x += 'A';
  if (flagged) x += 'F';
  if (state.has("\\Draft")) x += 'T';
  if (!x.empty()) out += "X-Status: " + x + "\n";
  unsigned mozilla = (seen ? 0x0001u : 0) | (answered ? 0x0002u : 0) | (flagged ? 0x0004u : 0) |
                     (state.has("$Forwarded") ? 0x1000u : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "X-Mozilla-Status: %04x\nX-Mozilla-Status2: 00000000\n", mozilla);
  return out + buf;
}

std::uint64_t mboxrd_entry_size(std::string_view from_line, std::string_view state_headers, std::string_view message) {
  std::uint64_t size = from_line.size() + state_headers.size();
  (void)for_each_piece(message, !state_headers.empty(), [&](std::string_view piece) -> corvane::Status {
    size += piece.size();
    return {};
  });
  return size;
}

corvane::Status write_mboxrd_entry(NewFile& file, std::string_view from_line, std::string_view state_headers,
                                   std::string_view message) {
  if (auto s = file.write(from_line); !s) return s;
  if (auto s = file.write(state_headers); !s) return s;
  return for_each_piece(message, !state_headers.empty(), [&](std::string_view piece) { return file.write(piece); });
}

}  // namespace ravelin
