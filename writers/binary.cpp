// SPDX-License-Identifier: MIT
#include "writers/binary.h"

#include <algorithm>

namespace morvel {

void BinaryWriter::bytes(uint32_t address, const uint8_t* data, uint64_t n) {
  if (skip_ > 0) {
    const uint64_t k = pass_over(address, n);
    if (k == n) return;
    data += k;
    n -= k;
  }
  fill_to(address);
  put_zeros();
  any_ = true;
  next_ = uint64_t{address} + n;
  // The bytes that complete an unfinished word, then whole words in one
  // piece (reversed a block at a time under -l), then the start of the next.
  auto on_word = [this](uint32_t a) { word(a); };
  uint64_t i = words_.complete_word(address, data, n, on_word);
  if (const uint64_t whole = (n - i) & ~uint64_t{3}; whole > 0) {
    const uint8_t* const from = data + i;
    if (!order_.little) {
      // Long stretches (the image's joined records) go out as they are.
      out_.pass(reinterpret_cast<const char*>(from), whole);
    } else {
      constexpr uint64_t block = 4096;
      for (uint64_t k = 0; k < whole;) {
        const uint64_t m = std::min(block, whole - k);
        char* p = out_.room(m);
        for (uint64_t j = 0; j < m; j += 4) {
          const uint32_t w = order_.word(load_be32(from + k + j));
          p[j] = static_cast<char>(w >> 24);
          p[j + 1] = static_cast<char>(w >> 16);
          p[j + 2] = static_cast<char>(w >> 8);
          p[j + 3] = static_cast<char>(w);
        }
        out_.commit(m);
        k += m;
      }
    }
    words_.took_words(whole, load_be32(from + whole - 4));
    i += whole;
  }
  words_.feed(address + static_cast<uint32_t>(i), data + i, n - i, on_word);
}

void BinaryWriter::gap(uint32_t address, uint64_t n) {
  if (skip_ > 0) {
    const uint64_t k = pass_over(address, n);
    if (k == n) return;
    n -= k;
  }
  fill_to(address);
  any_ = true;
  next_ = uint64_t{address} + n;  // the bytes() calls below lie before it
  zero_fill(address, n);
}

// A filling writer's zeros up to `address`, from the end of what went out
// last; next_ moves first, as zero_fill() may hand its last bytes to
// bytes().
void BinaryWriter::fill_to(uint32_t address) {
  if (!fill_ || !any_ || address <= next_) return;
  const uint64_t from = next_;
  next_ = address;
  zero_fill(static_cast<uint32_t>(from), address - from);
}

void BinaryWriter::zero_fill(uint32_t address, uint64_t n) {
  // An unfinished word that holds only zeros so far is a zero word with
  // the gap's first bytes, and joins the zero words of the gap; one with
  // other bytes is completed through the register (under -l it is turned
  // round). Then the whole zero words, the same in either byte order, go
  // out in one piece, which makes a long gap a hole of the output file;
  // the rest starts the next word.
  uint64_t i = 0;         // bytes of the gap taken
  uint64_t joined = 0;    // of them, those that complete a zero word
  uint64_t zero_out = 0;  // zero bytes to write
  if (const unsigned held = words_.unfinished(); held > 0) {
    if (n >= 4 - held && words_.unfinished_zero()) {
      i = joined = 4 - held;
      zero_out = 4;
    } else {
      static constexpr uint8_t none[3] = {};
      i = words_.complete_word(address, none, std::min<uint64_t>(n, sizeof none), [this](uint32_t a) { word(a); });
    }
  }
  const uint64_t whole = (n - i) & ~uint64_t{3};
  zero_out += whole;
  if (zero_out > 0) {
    zeros_ += zero_out;
    words_.took_words(joined + whole, 0);
  }
  i += whole;
  if (i < n) Writer::gap(address + static_cast<uint32_t>(i), n - i);
}

// Of a call of n bytes at `address`, how many of the first skip() passes
// over; `address` moves past them.
uint64_t BinaryWriter::pass_over(uint32_t& address, uint64_t n) {
  const uint64_t k = std::min(skip_, n);
  skip_ -= k;
  address += static_cast<uint32_t>(k);
  return k;
}

void BinaryWriter::end_file(uint32_t last) {
  words_.finish(last, [this](uint32_t a) { word(a); });
  put_zeros();
}

}  // namespace morvel
