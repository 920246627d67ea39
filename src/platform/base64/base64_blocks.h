#pragma once
// Base64 sixteen letters at a time with SSSE3 where the processor has it
// (checked once); the scalar code in base64.cpp does the rest of a text and
// everything on other processors. Inner to the base64 library.
#include <cstddef>

namespace corvane::base64::detail {

// Encodes whole blocks of 12 bytes from in into 16 letters each at out, as
// long as 16 bytes can be read (so at most size - 4 bytes); answers how many
// bytes it took (a multiple of 12; 0 without SSSE3).
std::size_t encode_blocks(const unsigned char* in, std::size_t size, char* out);

// Decodes blocks of 16 letters of the alphabet (no padding) from data on,
// within the first `size` bytes, writing 12 bytes a block from data on (16
// bytes are stored, so the output never passes the letters still to read);
// stops before the first block that holds anything else. Answers how many
// letters it took (a multiple of 16; 0 without SSSE3).
std::size_t decode_blocks(char* data, std::size_t size);

}  // namespace corvane::base64::detail
