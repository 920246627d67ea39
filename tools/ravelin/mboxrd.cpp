#include "mboxrd.h"

#include <ctime>

#include "message_headers.h"

namespace ravelin {
namespace {

bool needs_quote(std::string_view message, std::size_t line_start) {
  std::size_t i = line_start;
  while (i < message.size() && message[i] == '>') ++i;
  return message.substr(i, 5) == "From ";
}

// Calls on_quote(offset) for the start of every line that needs a ">".
template <typename F>
void for_each_quoted_line(std::string_view message, F on_quote) {
  for (std::size_t start = 0; start < message.size();) {
    if (needs_quote(message, start)) on_quote(start);
    std::size_t nl = message.find('\n', start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

std::size_t ending_bytes(std::string_view message) {
  return (message.empty() || message.back() != '\n') ? 2 : 1;
}

}  // namespace

std::string mbox_from_line(std::string_view message) {
  MessageHeaders h = read_message_headers(message);
  std::string sender;
  for (char c : h.from_address)
    sender.push_back(static_cast<unsigned char>(c) <= ' ' || c == 0x7F ? '_' : c);
  if (sender.empty()) sender = "MAILER-DAEMON";
  std::int64_t when = h.date ? h.date->unix_seconds : static_cast<std::int64_t>(std::time(nullptr));
  return "From " + sender + " " + asctime_utc(when) + "\n";
}

std::uint64_t mboxrd_entry_size(std::string_view from_line, std::string_view message) {
  std::uint64_t quotes = 0;
  for_each_quoted_line(message, [&](std::size_t) { ++quotes; });
  return from_line.size() + message.size() + quotes + ending_bytes(message);
}

corvane::Status write_mboxrd_entry(NewFile& file, std::string_view from_line, std::string_view message) {
  if (auto s = file.write(from_line); !s) return s;
  std::size_t written = 0;
  corvane::Status status;
  for_each_quoted_line(message, [&](std::size_t at) {
    if (!status) return;
    status = file.write(message.substr(written, at - written));
    if (status) status = file.write(">");
    written = at;
  });
  if (!status) return status;
  if (auto s = file.write(message.substr(written)); !s) return s;
  return file.write(ending_bytes(message) == 2 ? "\n\n" : "\n");
}

}  // namespace ravelin
