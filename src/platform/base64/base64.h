#pragma once
// Base64 with the standard alphabet and "=" padding, without line breaks.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::base64 {

std::string encode(std::string_view bytes);
// Appends the encoding of the bytes to out.
void append_encoded(std::string& out, std::string_view bytes);
// Strict: only the alphabet, correct padding, length a multiple of four.
std::optional<std::string> decode(std::string_view text);
// The same over the text's own bytes: the decoded bytes are written from
// data on; answers their count, or none when the text is not Base64 (the
// bytes are then left in no particular state).
std::optional<std::size_t> decode_in_place(char* data, std::size_t size);

}  // namespace corvane::base64
