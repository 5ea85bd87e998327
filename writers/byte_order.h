// SPDX-License-Identifier: MIT
// The byte order of the word path. Words are assembled big-endian, the
// earliest byte highest; -l reverses the bytes of every word before it goes
// out. MIPS16 code is read a halfword at a time, so there -l reverses the
// two bytes of each halfword instead.
#pragma once

#include <bit>
#include <cstdint>

namespace morvel {

// Exchanges the two bytes of `half`.
inline void byte_swap(uint16_t& half) { half = static_cast<uint16_t>(half << 8 | half >> 8); }

// Reverses the four bytes of `word` (a b c d becomes d c b a): the bytes of
// each half exchanged, and the halves exchanged.
inline void word_swap(uint32_t& word) {
  uint16_t hi = static_cast<uint16_t>(word >> 16);
  uint16_t lo = static_cast<uint16_t>(word);
  byte_swap(hi);
  byte_swap(lo);
  word = uint32_t{lo} << 16 | hi;
}

// The big-endian word at `p`.
inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The -l rule, for one run.
struct ByteOrder {
  bool little = false;  // -l

  // A word as it goes out.
  uint32_t word(uint32_t w) const {
    if (little) word_swap(w);
    return w;
  }
  // Two halfwords of MIPS16 code as the formatter reads them.
  uint32_t halfwords(uint32_t w) const { return little ? std::rotl(word(w), 16) : w; }
};

}  // namespace morvel
