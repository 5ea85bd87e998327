// SPDX-License-Identifier: MIT
// Number formatting for the hot paths: fixed-width and minimal hexadecimal and
// signed decimal, written into a character buffer without printf. Each
// function writes at `p` and returns the end of what it wrote.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/simd.h"
#if MORVEL_USE_SSE2
#include <emmintrin.h>
#endif

namespace morvel::text {

inline constexpr char hex_lower[] = "0123456789abcdef";
inline constexpr char hex_upper[] = "0123456789ABCDEF";

// "%0*x" with `digits` digits (1 to 8).
inline char* hex_fixed(char* p, uint32_t v, int digits, const char* alphabet = hex_lower) {
  for (int i = digits - 1; i >= 0; --i) {
    p[i] = alphabet[v & 0xf];
    v >>= 4;
  }
  return p + digits;
}

// The two digits of every byte value, in the digits of `alphabet`.
struct HexPairs {
  char pair[256][2];
  explicit constexpr HexPairs(const char* alphabet) : pair{} {
    for (int i = 0; i < 256; ++i) {
      pair[i][0] = alphabet[i >> 4];
      pair[i][1] = alphabet[i & 0xf];
    }
  }
};
inline constexpr HexPairs hex_pairs{hex_lower};        // "%02x"
inline constexpr HexPairs hex_pairs_upper{hex_upper};  // "%02X"

// Eight characters of `chars` (the first in memory in the lowest byte on a
// little-endian machine, in the highest on a big-endian one) shifted so that
// the last `keep` (1 to 8) of them come first; the vacated ones are zero
// bytes.
inline uint64_t keep_last_chars(uint64_t chars, int keep) {
  const int drop = 8 * (8 - keep);
  if constexpr (std::endian::native == std::endian::little) return chars >> drop;
  else return chars << drop;
}

#if MORVEL_USE_SSE2
// The hex digits of the low eight bytes of `bytes`, in their order: each
// byte's high nibble, then its low one.
inline __m128i hex_digits_of_bytes(__m128i bytes) {
  const __m128i low = _mm_set1_epi8(0x0f);
  const __m128i nib = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low),
                                        _mm_and_si128(bytes, low));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(nib, _mm_set1_epi8(9)),
                                       _mm_set1_epi8('a' - '0' - 10));
  return _mm_add_epi8(nib, _mm_add_epi8(_mm_set1_epi8('0'), letter));
}
#endif

// The eight digits of "%08x" of v as the eight bytes they occupy in memory.
// With SSE2 every nibble is split into a byte of its own and turned into its
// digit in one vector register; elsewhere the same is computed in one 64-bit
// register.
inline uint64_t hex8_chars(uint32_t v) {
#if MORVEL_USE_SSE2
  // Most significant byte first.
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(v)));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(hex_digits_of_bytes(bytes)));
#else
  uint64_t x = v;
  x = (x | x << 16) & 0x0000ffff0000ffffu;
  x = (x | x << 8) & 0x00ff00ff00ff00ffu;
  x = (x | x << 4) & 0x0f0f0f0f0f0f0f0fu;  // byte k: nibble k
  const uint64_t letter = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
  x += 0x3030303030303030u + letter * ('a' - '0' - 10);
  if constexpr (std::endian::native == std::endian::little) {
    // Most significant nibble first in memory: reverse the bytes.
    x = (x & 0x00000000ffffffffu) << 32 | x >> 32;
    x = (x & 0x0000ffff0000ffffu) << 16 | (x >> 16 & 0x0000ffff0000ffffu);
    x = (x & 0x00ff00ff00ff00ffu) << 8 | (x >> 8 & 0x00ff00ff00ff00ffu);
  }
  return x;
#endif
}

// "%08x"
inline char* hex8(char* p, uint32_t v) {
  const uint64_t chars = hex8_chars(v);
  std::memcpy(p, &chars, 8);
  return p + 8;
}

// Number of digits of "%x" of v.
inline int hex_digits(uint32_t v) { return (35 - std::countl_zero(v | 1)) / 4; }

// "%x" with room to spare: writes eight bytes at p, of which the digits are
// the first; returns the end of the digits. For buffers with 8 bytes of room.
inline char* hex_min_wide(char* p, uint32_t v) {
  const int n = hex_digits(v);
  const uint64_t chars = keep_last_chars(hex8_chars(v), n);
  std::memcpy(p, &chars, 8);
  return p + n;
}

// "%08x" of `first` at p and of `second` at p + gap (at least 8), in one
// go: with SSE2 the sixteen digits are computed in one register.
inline void hex8_two(char* p, uint32_t first, uint32_t second, std::size_t gap) {
#if MORVEL_USE_SSE2
  // The sixteen nibbles of both numbers at once, most significant first.
  const uint64_t be = uint64_t{__builtin_bswap32(second)} << 32 | __builtin_bswap32(first);
  const __m128i nib = hex_digits_of_bytes(_mm_cvtsi64_si128(static_cast<long long>(be)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), nib);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + gap), _mm_unpackhi_epi64(nib, nib));
#else
  hex8(p, first);
  hex8(p + gap, second);
#endif
}

// The sum of n bytes, modulo 2^32 (sixteen at a time where vectors are).
inline uint32_t byte_sum(const uint8_t* p, std::size_t n) {
  uint64_t sum = 0;
  std::size_t i = 0;
#if MORVEL_USE_SSE2
  __m128i acc = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), _mm_setzero_si128()));
  sum = static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
  for (; i < n; ++i) sum += p[i];
  return static_cast<uint32_t>(sum);
}

// Length of a dump line "%08x: %08x\n": 8 + 2 + 8 + 1.
inline constexpr std::size_t dump_line_size = 19;

// "%08x: %08x\n", the dump_line_size characters of a dump line.
inline char* dump_line(char* p, uint32_t address, uint32_t word) {
  hex8_two(p, address, word, 10);
  p[8] = ':';
  p[9] = ' ';
  p[18] = '\n';
  return p + dump_line_size;
}

// "%x": no leading zeros.
inline char* hex_min(char* p, uint32_t v) {
  int digits = 1;
  for (uint32_t t = v >> 4; t != 0; t >>= 4) ++digits;
  return hex_fixed(p, v, digits);
}

// "%u"
inline char* dec_unsigned(char* p, uint64_t v) {
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = tmp[--n];
  return p;
}

// "%d"
inline char* dec(char* p, int64_t v) {
  if (v < 0) {
    *p++ = '-';
    return dec_unsigned(p, 0 - static_cast<uint64_t>(v));
  }
  return dec_unsigned(p, static_cast<uint64_t>(v));
}

// "%-4x" of every even number below 0x1000: its digits, then spaces to four
// characters. The offsets in labels are mostly small and even (code comes
// in words and halfwords); copying theirs from here costs less than
// computing them.
inline constexpr std::array<std::array<char, 4>, 2048> even_offset_digits = [] {
  std::array<std::array<char, 4>, 2048> table{};
  for (uint32_t i = 0; i < table.size(); ++i) {
    const uint32_t v = i * 2;
    const int n = v >= 0x100 ? 3 : v >= 0x10 ? 2 : 1;
    auto& text = table[i];
    text = {' ', ' ', ' ', ' '};
    for (int k = 0; k < n; ++k) text[static_cast<std::size_t>(k)] = hex_lower[v >> (4 * (n - 1 - k)) & 15];
  }
  return table;
}();

// "%-4x" of a label's offset: the digits, then spaces up to four characters.
// Writes up to 8 bytes at `p`; returns the end.
inline char* offset_digits(char* p, uint32_t offset) {
  if ((offset & 0xfffff001u) == 0) {
    std::memcpy(p, even_offset_digits[offset >> 1].data(), 4);
    return p + 4;
  }
  char* const end = hex_min_wide(p, offset);
  if (end - p >= 4) return end;
  std::memcpy(end, "    ", 4);
  return p + 4;
}

// The piece after a name in a symbol label: seven spaces for offset 0, else
// "+0x%-4x" of the offset (at most 11 characters). Returns its end; writes up
// to 11 bytes at `p` whatever the length.
inline char* label_offset(char* p, uint32_t offset) {
  if (offset == 0) {
    std::memcpy(p, "       ", 7);
    return p + 7;
  }
  std::memcpy(p, "+0x", 3);
  return offset_digits(p + 3, offset);
}

// Number of decimal digits of v (1 for 0): the estimate from its bit length,
// floor(log10(2^bits)), is the count or one less.
inline int dec_digits(uint32_t v) {
  static constexpr uint32_t below[10] = {0,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};
  const int estimate = ((32 - std::countl_zero(v | 1)) * 1233) >> 12;
  return estimate + (v >= below[estimate]);
}

// The eight decimal digits of v (below 10^8, with leading zeros) as the
// eight bytes they occupy in memory, computed in one register: v split into
// two halves of four digits in 32-bit lanes, each into two pairs in 16-bit
// lanes, each pair into its two digits in bytes. The divisions by 100 and by
// 10 are multiplications exact for lanes below 10^4 and 10^2.
inline uint64_t dec8_chars(uint32_t v) {
  const uint64_t hi = v / 10000;
  const uint64_t lo = v % 10000;
  uint64_t x;
  if constexpr (std::endian::native == std::endian::little) x = hi | lo << 32;  // first in memory lowest
  else x = lo | hi << 32;
  const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007f0000007fu;
  const uint64_t rest = x - hundreds * 100;
  if constexpr (std::endian::native == std::endian::little) x = hundreds | rest << 16;
  else x = rest | hundreds << 16;
  const uint64_t tens = ((x * 103) >> 10) & 0x000f000f000f000fu;
  const uint64_t ones = x - tens * 10;
  if constexpr (std::endian::native == std::endian::little) x = tens | ones << 8;
  else x = ones | tens << 8;
  return x + 0x3030303030303030u;
}

// The decimal digit values (0 to 9, not characters) of every number below
// 1000 (three, with leading zeros) and below 100 (two), each entry's digits
// placed so that dec5_digits can put them side by side with one shift each:
// the first digit in the entry's first byte in memory.
struct DecimalDigits {
  uint32_t three[1000];
  uint16_t two[100];
  constexpr DecimalDigits() : three{}, two{} {
    const bool little = std::endian::native == std::endian::little;
    for (uint32_t i = 0; i < 1000; ++i) {
      const uint32_t d0 = i / 100, d1 = i / 10 % 10, d2 = i % 10;
      three[i] = little ? (d0 | d1 << 8 | d2 << 16) : (d0 << 16 | d1 << 8 | d2);
    }
    for (uint32_t i = 0; i < 100; ++i)
      two[i] = static_cast<uint16_t>(little ? (i / 10 | (i % 10) << 8) : ((i / 10) << 8 | i % 10));
  }
};
inline constexpr DecimalDigits decimal_digits{};

// The five decimal digit values of v (below 10^5, with leading zeros) in the
// last five of eight bytes in memory; the first three are zero.
inline uint64_t dec5_digits(uint32_t v) {
  const uint32_t q = v / 100;
  const uint64_t three = decimal_digits.three[q];
  const uint64_t two = decimal_digits.two[v - q * 100];
  if constexpr (std::endian::native == std::endian::little) return three << 24 | two << 48;
  else return three << 16 | two;
}

// Number of leading zero digits, that is of leading zero bytes in memory, of
// the digit values `digits`; at most 7, so that 0 keeps its one digit.
inline int leading_zero_digits(uint64_t digits) {
  if constexpr (std::endian::native == std::endian::little)
    return std::countr_zero(digits | uint64_t{1} << 56) >> 3;
  else return std::countl_zero(digits | 1) >> 3;
}

// "%d" with room to spare: writes up to nine bytes at p (a sign and eight
// digit places) for values of fewer than nine digits, as many as the digits
// otherwise; returns the end of the number. For buffers with 12 bytes of
// room. Values below 10^5, those of most instruction fields, take the
// shortest path: their digits from two tables, the leading zeros counted
// and shifted out.
inline char* dec_wide(char* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0 - u;
  }
  if (u < 100000) {
    const uint64_t digits = dec5_digits(u);
    const int zeros = leading_zero_digits(digits);
    const uint64_t chars = keep_last_chars(digits + 0x3030303030303030u, 8 - zeros);
    std::memcpy(p, &chars, 8);
    return p + (8 - zeros);
  }
  if (u >= 100000000) return dec_unsigned(p, u);
  const int n = dec_digits(u);
  const uint64_t chars = keep_last_chars(dec8_chars(u), n);
  std::memcpy(p, &chars, 8);
  return p + n;
}

}  // namespace morvel::text
