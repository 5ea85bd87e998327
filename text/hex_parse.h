// SPDX-License-Identifier: MIT
// Reading hexadecimal digits: the value of every character, single digits and
// digit pairs, and sixteen digits at once on the decoder's hot path.
#pragma once

#include <array>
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
// Eight bytes from the sixteen digits at `p`; adds them to `sum`. False when
// a character is no digit (`out` then holds no meaningful bytes).
inline bool decode_hex16(const unsigned char* p, uint8_t* out, unsigned& sum) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));  // signed compares on unsigned bytes
  auto in_range = [&](__m128i v, char lo, char hi) {
    __m128i x = _mm_xor_si128(v, bias);
    __m128i l = _mm_set1_epi8(static_cast<char>(lo ^ 0x80));
    __m128i h = _mm_set1_epi8(static_cast<char>(hi ^ 0x80));
    return _mm_andnot_si128(_mm_or_si128(_mm_cmplt_epi8(x, l), _mm_cmpgt_epi8(x, h)), _mm_set1_epi8(-1));
  };
  const __m128i digit = in_range(c, '0', '9');
  const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
  const __m128i letter = in_range(lower, 'a', 'f');
  if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xffff) return false;
  // Digit values: c - '0' for digits, (c | 0x20) - 'a' + 10 for letters.
  const __m128i dv = _mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0')));
  const __m128i lv = _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10)));
  const __m128i nib = _mm_or_si128(dv, lv);
  // Each 16-bit lane holds the high digit in its low byte and the low digit above it.
  const __m128i hi = _mm_slli_epi16(_mm_and_si128(nib, _mm_set1_epi16(0x00ff)), 4);
  const __m128i lo = _mm_srli_epi16(nib, 8);
  const __m128i bytes = _mm_packus_epi16(_mm_or_si128(hi, lo), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  sum += static_cast<unsigned>(_mm_cvtsi128_si32(_mm_sad_epu8(bytes, _mm_setzero_si128())));
  return true;
}
#endif

}  // namespace morvel::text
