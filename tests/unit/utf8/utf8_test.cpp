/*
 * Checks that broken UTF-8 is repaired by one fixed rule and that the reading functions follow it
 * too. mend and is_valid run over a table of cases, decode_at over the scalar values that append
 * encodes, and read_at over a mixed text that must come out as mend has it. Random texts are then
 * compared with the JSON library's own replacement. If the rule changes, mend and read_at have to
 * change together.
 */
#include "platform/utf8/utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace corvane::utf8 {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string hex(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += "0123456789ABCDEF"[c >> 4], out += "0123456789ABCDEF"[c & 15], out += ' ';
  return out;
}

// A run that is the start of a valid sequence gets one U+FFFD as a whole; other stray bytes get
// one each. F0 9F 98 is such a start and gives one. In E0 80 AF the 80 cannot follow E0, which
// needs A0 to BF there, so the three bytes give three.
TEST(Mend, OneReplacementPerMaximalIllFormedSubsequence) {
  struct Case {
    const char* what;
    // A literal has to be split after a hex escape when the next character is itself a hex digit,
    // or the escape would swallow it, as b after \xFF. Text with a NUL inside needs its length
    // given, or it would end there.
    std::string in, out;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII", "plain", "plain"},
      {"two bytes", "\xC3\xBC", "\xC3\xBC"},
      {"NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"Latin-1 byte", "a\xFF" "b", "a" + R + "b"},
      {"lone continuation byte", "\x80", R},
      {"continuation bytes, one each", "a\x80\xBF" "z", "a" + R + R + "z"},
      {"two-byte sequence cut short", "\xC3", R},
      {"three-byte sequence cut short", "\xE2\x82", R},
      {"four-byte sequence cut short", "\xF0\x9F\x98", R},
      {"cut short before ASCII", "\xF0\x9F\x98" "A", R + "A"},
      {"cut short before a sequence", "\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},
      {"lead byte before a sequence", "\xE2\xC3\xA9", R + "\xC3\xA9"},
      {"overlong two bytes (C0)", "\xC0\xAF", R + R},
      {"overlong two bytes (C1)", "\xC1\xBF", R + R},
      {"overlong three bytes", "\xE0\x80\xAF", R + R + R},
      {"overlong three bytes, highest", "\xE0\x9F\xBF", R + R + R},
      {"overlong four bytes", "\xF0\x80\x80\xAF", R + R + R + R},
      {"overlong four bytes, highest", "\xF0\x8F\xBF\xBF", R + R + R + R},
      {"lowest surrogate", "\xED\xA0\x80", R + R + R},
      {"highest surrogate", "\xED\xBF\xBF", R + R + R},
      {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", times(6, R)},
      {"past U+10FFFF after F4", "\xF4\x90\x80\x80", R + R + R + R},
      {"F5 lead", "\xF5\x80\x80\x80", R + R + R + R},
      {"five-byte form", "\xF8\x88\x80\x80\x80", times(5, R)},
      {"FE FF", "\xFE\xFF", R + R},
      {"U+0800", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"U+D7FF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"U+E000", "\xEE\x80\x80", "\xEE\x80\x80"},
      {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {"U+10000", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"U+FFFD itself", R, R},
      // The example Unicode gives for the recommended practice.
      {"mixed", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) {
    const std::string mended = mend(c.in);
    EXPECT_EQ(mended, c.out) << c.what;
    EXPECT_TRUE(is_valid(mended)) << c.what;
    // Text is valid exactly when mend has nothing to change in it.
    EXPECT_EQ(is_valid(c.in), c.in == c.out) << c.what;
    EXPECT_EQ(mend(mended), mended) << c.what;
  }
}

TEST(Decode, EveryScalarValueRoundTripsAndNoOtherDecodes) {
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // D800 to DFFF are surrogates and not scalar values, so the loop jumps from D7FF to E000.
    if (cp == 0xD800) cp = 0xE000;
    std::string encoded;
    append(encoded, cp);
    const auto seq = decode_at(encoded, 0);
    ASSERT_TRUE(seq) << cp;
    ASSERT_EQ(seq->code_point, cp);
    ASSERT_EQ(seq->length, encoded.size()) << cp;
  }
  for (std::string s : {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"})
    EXPECT_FALSE(decode_at(s, 0)) << s;
}

// Reading character by character steps as mend does: U+FFFD over the whole
// broken run, so a reader and a mended copy count the same characters.
TEST(Decode, ReadingStepsOverABrokenRunAsOneReplacement) {
  const std::string text = "\xF0\x9F\x98" "a\xE2\x82\xAC\xED\xA0\x80\xC3";
  std::vector<std::pair<std::uint32_t, std::size_t>> read;
  // i moves on by the reported length, so read_at must report at least 1 even for a broken byte,
  // or the loop would never end.
  for (std::size_t i = 0; i < text.size();) {
    const Sequence ch = read_at(text, i);
    read.emplace_back(ch.code_point, ch.length);
    i += ch.length;
  }
  const std::vector<std::pair<std::uint32_t, std::size_t>> expected = {
      {0xFFFD, 3}, {'a', 1}, {0x20AC, 3}, {0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}};
  EXPECT_EQ(read, expected);
  std::string again;
  for (const auto& [cp, length] : read) append(again, cp);
  EXPECT_EQ(again, mend(text));
}

// Random texts of the bytes where sequences go wrong, against an independent
// implementation of the same rule: nlohmann's writer with its replacing error
// handler (none of the bytes is escaped by it).
TEST(Mend, AgreesWithAnIndependentMenderOnRandomBytes) {
  static const unsigned char alphabet[] = {'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                           0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4,
                                           0xF5, 0xFF};
  // The fixed seed gives the same texts on every run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 random(20240229);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), length(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string in;
    for (std::size_t n = length(random); n > 0; --n) in.push_back(static_cast<char>(alphabet[pick(random)]));
    // With ensure_ascii false, valid multi-byte characters stay as raw bytes. The dump is a quoted
    // JSON string, so the next line cuts off the two quotes; an empty text leaves an empty string.
    std::string expected = nlohmann::json(in).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    expected = expected.substr(1, expected.size() - 2);
    const std::string mended = mend(in);
    ASSERT_EQ(mended, expected) << hex(in);
    ASSERT_TRUE(is_valid(mended));
    ASSERT_EQ(mend(mended), mended);
  }
}

}  // namespace
}  // namespace corvane::utf8
