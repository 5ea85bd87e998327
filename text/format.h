// Number formatting for the hot paths: fixed-width and minimal hexadecimal and
// signed decimal, written into a character buffer without printf. Each
// function writes at `p` and returns the end of what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>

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

// "%08x"
inline char* hex8(char* p, uint32_t v) {
  for (int i = 3; i >= 0; --i) {
    p[2 * i] = hex_pairs.pair[v & 0xff][0];
    p[2 * i + 1] = hex_pairs.pair[v & 0xff][1];
    v >>= 8;
  }
  return p + 8;
}

// Length of a dump line "%08x: %08x\n": 8 + 2 + 8 + 1.
inline constexpr std::size_t dump_line_size = 19;

// "%08x: %08x\n", the dump_line_size characters of a dump line.
inline char* dump_line(char* p, uint32_t address, uint32_t word) {
#if MORVEL_USE_SSE2
  // The sixteen nibbles of both numbers at once, most significant first.
  const uint64_t be = uint64_t{__builtin_bswap32(word)} << 32 | __builtin_bswap32(address);
  const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(be));
  const __m128i low = _mm_set1_epi8(0x0f);
  __m128i nib = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low),
                                  _mm_and_si128(bytes, low));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(nib, _mm_set1_epi8(9)),
                                       _mm_set1_epi8('a' - '0' - 10));
  nib = _mm_add_epi8(nib, _mm_add_epi8(_mm_set1_epi8('0'), letter));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), nib);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 10), _mm_unpackhi_epi64(nib, nib));
#else
  hex8(p, address);
  hex8(p + 10, word);
#endif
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

}  // namespace morvel::text
