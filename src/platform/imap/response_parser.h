#pragma once
// IMAP response parser. It does no I/O: it is fed bytes as they arrive and
// answers one complete response at a time, "need more data", or an error.
// Literals of any size (up to the limit) are framed without rescanning, so a
// large message arriving in small pieces costs linear time.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imap/response.h"
#include "platform/result.h"

namespace corvane::imap {

struct ParserLimits {
  // Bytes of one response outside its message literals (a long SEARCH answer
  // or a deep BODYSTRUCTURE fits easily). Literals anywhere else (a folder
  // name in LIST or STATUS, a header section, an envelope text) count here.
  std::size_t max_line_bytes = 8u << 20;
  // Size of one literal where a FETCH answer carries a message or a part of
  // it: RFC822, RFC822.TEXT, BODY[...] and BINARY[...] other than header and
  // MIME sections; the sum of them where one answer carries several parts.
  // No provider stores a message this large (the most generous take about
  // 150 MB), so a bigger announcement is refused before anything is
  // allocated for it.
  std::uint64_t max_literal_bytes = std::uint64_t{1} << 30;
  // Nesting of parenthesised lists.
  int max_depth = 100;
};

class ResponseParser {
 public:
  explicit ResponseParser(ParserLimits limits = {}) : limits_(limits) {}

  void feed(std::string_view bytes);
  // Inside a literal: the room for the rest of it, as many bytes as the
  // server announced and has not sent yet, which a reader may fill straight
  // from the connection (then literal_filled with how many it wrote, from
  // the front) instead of feeding them. Empty outside a literal.
  std::span<char> literal_room();
  void literal_filled(std::size_t n);

  // The next complete response; nullopt when more bytes are needed; an error
  // when the bytes are not an IMAP response (the parser is then unusable).
  Result<std::optional<Response>> next();

  // Bytes fed but not yet returned as part of a response.
  std::size_t pending() const;
  // Bytes the line buffer holds room for (it shrinks after a large response).
  std::size_t buffer_capacity() const { return buf_.capacity(); }
  // Bytes of the last response returned, outside its message literals.
  std::size_t last_text_bytes() const { return last_text_bytes_; }

 private:
  Result<bool> frame();  // true when buf_[0, frame_end_) is one response
  void reset_frame();

  ParserLimits limits_;
  std::string buf_;
  // Framing state of the response at the front of buf_.
  std::size_t scan_ = 0;          // where to look for the next line end
  std::size_t text_bytes_ = 0;    // bytes outside literals so far
  std::uint64_t message_bytes_ = 0;  // bytes of message literals so far
  bool first_line_seen_ = false;
  bool literals_allowed_ = true;  // false for status and continuation lines
  bool fetch_ = false;            // an untagged FETCH, where message literals may come
  std::size_t frame_end_ = 0;
  // Literals of the response at the front, each read straight into its own
  // text (never into buf_), so a message body is held once and moved into
  // the parsed response; buf_ keeps only the lines around them.
  std::vector<std::string> literals_;
  std::uint64_t literal_left_ = 0;  // bytes at the end of literals_.back() still to come
  std::size_t last_text_bytes_ = 0;
};

// Parses one framed response (its lines with their literals). Exposed for
// tests and the fuzz target.
Result<Response> parse_response(std::string_view framed, int max_depth = 100);
// The same for lines whose literal contents are given apart, in order; each
// literal's text is moved into the response.
Result<Response> parse_response(std::string_view lines, std::vector<std::string>& literals, int max_depth);

// True when the text before a literal marker of a FETCH answer ends with an
// item that carries a message or a part of it ("BODY[1]<0>", "RFC822"), not
// a header section ("RFC822.HEADER", "BODY[HEADER.FIELDS (TO)]", "BODY[2.MIME]").
bool message_item_before(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The flags of a PERMANENTFLAGS response code, as a status response keeps
// it ("PERMANENTFLAGS (\Seen \Deleted $Label1 \*)"), in order; "\*" among
// them says the folder takes any new keyword. Nothing for another code, or
// one whose list is not one parenthesised list of flags.
std::optional<std::vector<std::string>> permanent_flags_of(std::string_view code);

}  // namespace corvane::imap
