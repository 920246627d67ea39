/*
 * Tests the encoder and decoder against fixed pairs, against each other over many lengths, and
 * against a slow encoder written here. Refusal is tested with misplaced padding and with bytes
 * outside the alphabet. The in-place decoder and the appending encoder must agree with the plain
 * ones.
 */
#include "platform/base64/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::base64 {
namespace {

TEST(Base64, RoundTripsAndRejectsBrokenText) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},    {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"\x01\xff\x10", "Af8Q"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.plain), c.encoded);
    EXPECT_EQ(decode(c.encoded), c.plain);
  }
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!", "Zm9v!A==", "Zm 9v", "=Zm9", "=Zg=", "Zm=vZm9v",
                          "Zm9vZm9\x80", "\xffm9vZm9v", "Zm9vZm9vZg=A"})
    EXPECT_FALSE(decode(bad)) << bad;
}

TEST(Base64, EveryByteAndLengthRoundTripsAndAppendsAfterText) {
  std::string bytes;
  // 7 is odd, so each run of 256 steps yields every byte value once; i / 256 shifts the next run
  // by one, so the runs differ.
  for (int i = 0; i < 770; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5},
                        std::size_t{255}, std::size_t{256}, std::size_t{257}, bytes.size()}) {
    const std::string plain = bytes.substr(0, n);
    const std::string text = encode(plain);
    // Each started group of three bytes gives four letters: 4 bytes make (4 + 2) / 3 * 4 = 8.
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(decode(text), plain) << n;
    std::string in_place = text;
    auto size = decode_in_place(in_place.data(), in_place.size());
    ASSERT_TRUE(size) << n;
    // The decoded bytes are shorter than the text, so only the first *size bytes of the buffer are
    // compared.
    EXPECT_EQ(in_place.substr(0, *size), plain) << n;
    std::string appended = "head:";
    append_encoded(appended, plain);
    EXPECT_EQ(appended, "head:" + text);
  }
}

// The encoding read six bits at a time, one bit after the other.
std::string encode_bit_by_bit(const std::string& bytes) {
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  const std::size_t bits = bytes.size() * 8;
  for (std::size_t at = 0; at < bits; at += 6) {
    int v = 0;
    for (std::size_t b = at; b < at + 6; ++b) {
      // Bits past the end read as zero. For "f" (01100110) the groups are 011001 = 25, "Z", and
      // 100000 = 32, "g"; padding then fills up to "Zg==".
      const int bit = b < bits ? (static_cast<unsigned char>(bytes[b / 8]) >> (7 - b % 8)) & 1 : 0;
      v = v * 2 + bit;
    }
    out += alphabet[v];
  }
  while (out.size() % 4 != 0) out += '=';
  return out;
}

TEST(Base64, LongTextsEncodeAsBitByBitAndAnyStrayByteIsRefused) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  for (std::size_t n = 0; n <= 64; ++n) {
    // The start moves with n, and n % 5 varies the length so that all three remainders by 3 occur.
    // The furthest end is 64 + 192 + 4 = 260, inside the 300 bytes, so substr never cuts a sample
    // short.
    const std::string plain = bytes.substr(n, n * 3 + n % 5);
    const std::string text = encode(plain);
    ASSERT_EQ(text, encode_bit_by_bit(plain)) << n;
    ASSERT_EQ(decode(text), plain) << n;
  }
  // 40 letters, no padding; "=" in the last place would be padding.
  const std::string text = encode(bytes.substr(0, 30));
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t at = 0; at + 1 < text.size(); ++at)
    for (int byte = 0; byte < 256; ++byte) {
      const char stray = static_cast<char>(byte);
      // Letters of the alphabet would still decode, so they are skipped; the other 192 values, "="
      // and NUL among them, must be refused at each tried place.
      if (alphabet.find(stray) != std::string::npos) continue;
      std::string broken = text;
      broken[at] = stray;
      EXPECT_FALSE(decode(broken)) << at << " " << byte;
    }
}

}  // namespace
}  // namespace corvane::base64
