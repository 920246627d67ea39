#include "platform/base64/base64_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVANE_BASE64_SSSE3 1
#endif

namespace corvane::base64::detail {

#ifdef CORVANE_BASE64_SSSE3
namespace {

bool have_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// The six-bit values of twelve bytes, one a byte: each group of three bytes
// is spread over four lanes (bytes 1 0 2 1 of the group), and the four
// values are cut out of each 32-bit lane with two multiplications.
__attribute__((target("ssse3"))) __m128i split_into_sixes(__m128i in) {
  in = _mm_shuffle_epi8(in, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
  const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
  const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
  const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
  const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
  return _mm_or_si128(t1, t3);
}

// Six-bit values to letters: each value's range (A-Z, a-z, 0-9, +, /) picks
// the offset that is added to it.
__attribute__((target("ssse3"))) __m128i letters_of(__m128i sixes) {
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  // 0..51 to 0, 52..61 to 1..10, 62 to 11, 63 to 12; then 0..25 to 13.
  __m128i range = _mm_subs_epu8(sixes, _mm_set1_epi8(51));
  const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), sixes);
  range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
  return _mm_add_epi8(_mm_shuffle_epi8(offsets, range), sixes);
}

__attribute__((target("ssse3"))) std::size_t encode_blocks_ssse3(const unsigned char* in, std::size_t size,
                                                                  char* out) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 12, out += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), letters_of(split_into_sixes(bytes)));
  }
  return i;
}

// Letters to six-bit values, refusing any byte outside the alphabet: the
// low and high nibble of each byte each pick a set of classes, and a byte is
// a letter when the two sets share none; its high nibble (and whether it is
// '/') then picks the offset to add.
__attribute__((target("ssse3"))) bool sixes_of(__m128i letters, __m128i& sixes) {
  const __m128i low_classes =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i high_classes =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i mask_2f = _mm_set1_epi8(0x2F);
  const __m128i high = _mm_and_si128(_mm_srli_epi32(letters, 4), mask_2f);
  const __m128i low = _mm_and_si128(letters, mask_2f);
  const __m128i shared = _mm_and_si128(_mm_shuffle_epi8(low_classes, low), _mm_shuffle_epi8(high_classes, high));
  if (_mm_movemask_epi8(_mm_cmpgt_epi8(shared, _mm_setzero_si128())) != 0) return false;
  const __m128i is_slash = _mm_cmpeq_epi8(letters, mask_2f);
  sixes = _mm_add_epi8(letters, _mm_shuffle_epi8(offsets, _mm_add_epi8(is_slash, high)));
  return true;
}

// Sixteen six-bit values to twelve bytes (at the front of the result).
__attribute__((target("ssse3"))) __m128i join_sixes(__m128i sixes) {
  const __m128i pairs = _mm_maddubs_epi16(sixes, _mm_set1_epi32(0x01400140));
  const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  return _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

__attribute__((target("ssse3"))) std::size_t decode_blocks_ssse3(char* data, std::size_t size) {
  std::size_t i = 0, out = 0;
  for (; i + 16 <= size; i += 16, out += 12) {
    __m128i sixes;
    if (!sixes_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), sixes)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + out), join_sixes(sixes));
  }
  return i;
}

}  // namespace

std::size_t encode_blocks(const unsigned char* in, std::size_t size, char* out) {
  return have_ssse3() ? encode_blocks_ssse3(in, size, out) : 0;
}

std::size_t decode_blocks(char* data, std::size_t size) { return have_ssse3() ? decode_blocks_ssse3(data, size) : 0; }

#else

std::size_t encode_blocks(const unsigned char*, std::size_t, char*) { return 0; }
std::size_t decode_blocks(char*, std::size_t) { return 0; }

#endif

}  // namespace corvane::base64::detail
