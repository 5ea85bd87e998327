// SPDX-License-Identifier: MIT
// Reading hexadecimal digits: the value of every character, single digits and
// digit pairs, and the data digits of a record, 32 at a time, on the
// decoder's hot path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/simd.h"
#if MORVEL_USE_SSE2
#include <emmintrin.h>
#endif

namespace morvel::text {

// Value of each character as a hexadecimal digit, or -1.
inline constexpr std::array<int8_t, 256> hex_values = [] {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  return t;
}();

// Value of the digit `c`, or -1.
inline int hex_digit(char c) { return hex_values[static_cast<unsigned char>(c)]; }

// The byte of the two digits at p[0], p[1], or -1 when either is no digit.
inline int hex_pair(const char* p) {
  const int hi = hex_digit(p[0]);
  const int lo = hex_digit(p[1]);
  return (hi | lo) < 0 ? -1 : hi << 4 | lo;
}

#if MORVEL_USE_SSE2
// The eight bytes of the sixteen digits at `p`, one in each 16-bit lane;
// `valid` keeps a zero byte for each character that is no digit.
inline __m128i hex_bytes16(const unsigned char* p, __m128i& valid) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Unsigned: a digit's value c - '0' is at most 9, a letter's (c | 0x20) -
  // 'a' at most 5; any other character wraps around to above both.
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  valid = _mm_and_si128(valid, _mm_or_si128(digit, letter));
  const __m128i nib = _mm_or_si128(_mm_and_si128(digit, d), _mm_and_si128(letter, _mm_add_epi8(l, _mm_set1_epi8(10))));
  // Each 16-bit lane holds the high digit in its low byte and the low digit above it.
  return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nib, _mm_set1_epi16(0x00ff)), 4), _mm_srli_epi16(nib, 8));
}

// The bytes of the 2n digits at `p` into `out` (n a multiple of eight), their
// sum added to `sum`. False when a character is no digit (`out` then holds
// no meaningful bytes).
inline bool decode_hex(const unsigned char* p, uint8_t* out, std::size_t n, unsigned& sum) {
  __m128i valid = _mm_set1_epi8(-1);
  __m128i sums = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_packus_epi16(hex_bytes16(p + 2 * i, valid), hex_bytes16(p + 2 * i + 16, valid));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  if (i < n) {
    const __m128i bytes = _mm_packus_epi16(hex_bytes16(p + 2 * i, valid), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums)) + static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  return _mm_movemask_epi8(valid) == 0xffff;
}
#endif

}  // namespace morvel::text
