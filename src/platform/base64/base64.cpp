#include "platform/base64/base64.h"

#include "platform/base64/base64_blocks.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace corvane::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}
constexpr std::array<std::uint8_t, 256> kValues = make_values();

std::uint8_t value_of(char c) { return kValues[static_cast<unsigned char>(c)]; }

// The two letters of every 12 bits, so three bytes take two look-ups.
constexpr std::array<std::array<char, 2>, 4096> make_pairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return pairs;
}
constexpr std::array<std::array<char, 2>, 4096> kPairs = make_pairs();

// The eight bytes from p on as one number, the first byte highest.
std::uint64_t big_endian_word(const unsigned char* p) {
  std::uint64_t n;
  std::memcpy(&n, p, sizeof n);
  if constexpr (std::endian::native == std::endian::little) n = __builtin_bswap64(n);
  return n;
}

// A letter's six bits already in their place of a group's 24 bits, for each
// of the four places; a byte outside the alphabet sets bit 31 instead.
constexpr std::uint32_t kNotLetter = 0x80000000u;
constexpr std::array<std::uint32_t, 256> make_placed(int shift) {
  std::array<std::uint32_t, 256> placed{};
  for (auto& v : placed) v = kNotLetter;
  for (std::uint32_t i = 0; i < 64; ++i) placed[static_cast<unsigned char>(kAlphabet[i])] = i << shift;
  return placed;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> kPlaced = {make_placed(18), make_placed(12), make_placed(6),
                                                                   make_placed(0)};

}  // namespace

void append_encoded(std::string& out, std::string_view in) {
  const std::size_t at = out.size();
  out.resize(at + (in.size() + 2) / 3 * 4);
  char* o = out.data() + at;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t i = detail::encode_blocks(p, in.size(), o);
  o += i / 3 * 4;
  // Six bytes a step from one load of eight: four look-ups of 12 bits.
  for (; i + 8 <= in.size(); i += 6, o += 8) {
    const std::uint64_t n = big_endian_word(p + i);
    std::memcpy(o, kPairs[(n >> 52) & 0xFFF].data(), 2);
    std::memcpy(o + 2, kPairs[(n >> 40) & 0xFFF].data(), 2);
    std::memcpy(o + 4, kPairs[(n >> 28) & 0xFFF].data(), 2);
    std::memcpy(o + 6, kPairs[(n >> 16) & 0xFFF].data(), 2);
  }
  for (; i + 3 <= in.size(); i += 3, o += 4) {
    const std::uint32_t n = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    std::memcpy(o, kPairs[n >> 12].data(), 2);
    std::memcpy(o + 2, kPairs[n & 0xFFF].data(), 2);
  }
  if (i < in.size()) {
    const bool two = i + 1 < in.size();
    const std::uint32_t n = (std::uint32_t{p[i]} << 16) | (two ? std::uint32_t{p[i + 1]} << 8 : 0);
    o[0] = kAlphabet[(n >> 18) & 63];
    o[1] = kAlphabet[(n >> 12) & 63];
    o[2] = two ? kAlphabet[(n >> 6) & 63] : '=';
    o[3] = '=';
  }
}

std::string encode(std::string_view in) {
  std::string out;
  append_encoded(out, in);
  return out;
}

std::optional<std::size_t> decode_in_place(char* data, std::size_t size) {
  if (size % 4 != 0) return std::nullopt;
  if (size == 0) return 0;
  // Every group but the last is four letters of the alphabet; the output
  // never overtakes the input (three bytes for four).
  const std::size_t last = size - 4;
  std::size_t i = detail::decode_blocks(data, last);
  std::size_t out = i / 4 * 3;
  const auto* in = reinterpret_cast<const unsigned char*>(data);
  for (; i < last; i += 4) {
    const std::uint32_t n = kPlaced[0][in[i]] | kPlaced[1][in[i + 1]] | kPlaced[2][in[i + 2]] | kPlaced[3][in[i + 3]];
    if (n & kNotLetter) return std::nullopt;
    data[out] = static_cast<char>(n >> 16);
    data[out + 1] = static_cast<char>((n >> 8) & 0xFF);
    data[out + 2] = static_cast<char>(n & 0xFF);
    out += 3;
  }
  // The last group may end in one or two "=", and nothing after them.
  std::uint8_t v[4];
  int pad = 0;
  for (int k = 0; k < 4; ++k) {
    const char ch = data[last + static_cast<std::size_t>(k)];
    if (ch == '=' && k >= 2) {
      ++pad;
      v[k] = 0;
      continue;
    }
    if (pad > 0) return std::nullopt;  // data after padding
    v[k] = value_of(ch);
    if (v[k] == kInvalid) return std::nullopt;
  }
  const std::uint32_t n =
      (std::uint32_t{v[0]} << 18) | (std::uint32_t{v[1]} << 12) | (std::uint32_t{v[2]} << 6) | v[3];
  data[out++] = static_cast<char>(n >> 16);
  if (pad < 2) data[out++] = static_cast<char>((n >> 8) & 0xFF);
  if (pad < 1) data[out++] = static_cast<char>(n & 0xFF);
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  std::string out(text);
  auto n = decode_in_place(out.data(), out.size());
  if (!n) return std::nullopt;
  out.resize(*n);
  return out;
}

}  // namespace corvane::base64
