#pragma once
// The lines the exporter sends (init, convert, done) and the status lines the
// converter answers with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ravelin {

struct ExportSettings {
  std::string format;
  std::string output_path;
  std::string folder_name = "Migration_Export";
  std::string naming_convention = "Subject_Date";
  bool combine_into_single_file = false;
  bool split_mbox = false;
  std::uint64_t split_size_bytes = 0;  // 0: no limit
};

// What the exporter knows of a message's state on the server, from the
// convert line's optional member "state":
//   {"flags":["\\Seen","\\Answered",...],"internalDate":<seconds since 1970, UTC>}
// Either member may be missing: then that part of the state is unknown.
struct MessageState {
  std::optional<std::vector<std::string>> flags;  // IMAP flags and keywords, as the server wrote them
  std::optional<std::int64_t> internal_date;      // when the server received the message

  bool has(std::string_view flag) const;  // compared without regard to case
};

struct InitLine {
  ExportSettings settings;
};
// Views into the line's buffer, valid while it is.
struct ConvertLine {
  std::string_view folder;
  std::string_view item;  // the decoded bytes of the item
  MessageState state;
};
// The done line; with the optional member "stopped": true the user stopped
// the export, so the folder in hand is not whole.
struct DoneLine {
  bool stopped = false;
};
// A message of the folder that the exporter passed over (its server sent
// no body for it): the folder's file lacks it.
struct PassedOverLine {
  std::string_view folder;
};
// A line that cannot be read; text says why.
struct BadLine {
  std::string text;
};

using InputLine = std::variant<InitLine, ConvertLine, DoneLine, PassedOverLine, BadLine>;

// Reads one line (without or with its line feed). The buffer is rewritten:
// texts are unescaped and the item decoded where they stand.
InputLine read_input_line(char* data, std::size_t size);

// Status lines, each ended by a line feed.
std::string ready_line();
std::string error_line(std::string_view message);
std::string warning_line(std::string_view message);
// Work done: the number of items written so far, so the exporter waits for
// a slow format as long as the items keep coming.
std::string progress_line(std::uint64_t items);

}  // namespace ravelin
