#pragma once
// The converter's line protocol: the init, convert and done lines we write to
// its standard input, and the status lines it writes to its standard output.
// Our lines are compact JSON with keys in ascending byte order, strings with
// only the escapes JSON requires, each ended by a single line feed.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imap_service/export/message_state.h"
#include "platform/result.h"
#include "records/filter_settings.h"

namespace corvane::exporting {

struct SidecarInitMessage {
  bool combine_into_single_file = false;
  std::string folder_name = "Migration_Export";
  std::string format;
  std::string naming_convention;
  std::string output_path;
  bool split_pst_mbox = false;
  std::uint64_t split_size_bytes = 0;
};

SidecarInitMessage init_message_for(const std::string& format, const std::string& output_path,
                                    const records::FilterSettings& filters);

// The init line with its line feed.
std::string init_line(const SidecarInitMessage& message);

// The convert line with its line feed, built whole (tests, small items).
// A message's known state travels as the optional member "state", after
// "folder": {"flags":[...],"internalDate":<seconds since 1970, UTC>}, each
// member only when known; without any, the line is the plain three-key line.
std::string convert_line(std::string_view item, std::string_view folder, const MessageState& state = {});

// Writes the convert line of one item in pieces of a bounded size, the item
// Base64-encoded on the way, so a large message is never held a second time
// as its encoded line. Stops at the first piece that `write` refuses and
// gives its error.
template <typename WriteFn>
Status write_convert_line(std::string_view item, std::string_view folder, const MessageState& state,
                          WriteFn&& write);

// The fixed done line: {"action": "done"} and a line feed (19 bytes).
inline constexpr std::string_view kDoneLine = "{\"action\": \"done\"}\n";
// The done line of an export the user stopped: the optional member
// "stopped" tells the converter that the folder in hand is not whole, so it
// names that file as incomplete. A converter that knows no such member reads
// the plain done line.
inline constexpr std::string_view kStoppedDoneLine = "{\"action\": \"done\", \"stopped\": true}\n";

// The line that tells the converter a message of `folder` was passed over
// (its server sent no body for it), in its place among the folder's convert
// lines: the file that holds the folder is named as incomplete.
std::string passed_over_line(std::string_view folder);

struct SidecarStatusLine {
  // Progress: the converter has written more (it says so while it works).
  enum class Status { Ready, Error, Warning, Progress };
  Status status;
  // A string message; any other JSON type counts as none.
  std::optional<std::string> message;
};

// Reads one line of the converter's standard output (its bytes, with or
// without the line terminator). Nothing when it is no status line: not one
// JSON object alone (JSON white space around it allowed), no string
// `status`, or a status other than "ready", "error", "warning" or "progress".
std::optional<SidecarStatusLine> parse_status_line(std::string_view line);

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string decode_converter_text(std::string_view bytes);

// ---- implementation of the template ----

// Bytes of the item encoded per piece (a multiple of 3, so the pieces join
// into one Base64 text without padding in between).
inline constexpr std::size_t kConvertPieceBytes = 3 * 16384;

std::string convert_line_head();
std::string convert_line_tail(std::string_view folder, const MessageState& state);
void append_base64(std::string& out, std::string_view bytes);

template <typename WriteFn>
Status write_convert_line(std::string_view item, std::string_view folder, const MessageState& state,
                          WriteFn&& write) {
  std::string piece = convert_line_head();
  // Room for the first piece and the line's end at once.
  piece.reserve(piece.size() + (std::min(item.size(), kConvertPieceBytes) + 2) / 3 * 4 + folder.size() + 256);
  while (!item.empty()) {
    const std::size_t n = std::min(item.size(), kConvertPieceBytes);
    append_base64(piece, item.substr(0, n));
    item.remove_prefix(n);
    if (item.empty()) break;
    if (Status s = write(std::string_view(piece)); !s) return s;
    piece.clear();
  }
  piece += convert_line_tail(folder, state);
  return write(std::string_view(piece));
}

}  // namespace corvane::exporting
