// SPDX-License-Identifier: MIT
#include "writers/binary.h"

#include <algorithm>

namespace morvel {

void BinaryWriter::bytes(uint32_t address, const uint8_t* data, uint64_t n) {
  // The bytes that complete an unfinished word, then whole words in one
  // piece (reversed a block at a time under -l), then the start of the next.
  auto on_word = [this](uint32_t a) { word(a); };
  uint64_t i = words_.complete_word(address, data, n, on_word);
  if (const uint64_t whole = (n - i) & ~uint64_t{3}; whole > 0) {
    const uint8_t* const from = data + i;
    if (!order_.little) {
      out_.write(reinterpret_cast<const char*>(from), whole);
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
  if (!words_.aligned() || n < 4) {
    Writer::gap(address, n);
    return;
  }
  const uint64_t whole = n & ~uint64_t{3};
  out_.zeros(whole);  // zero words are the same in either byte order
  words_.took_words(whole, 0);
  if (whole < n) Writer::gap(address + static_cast<uint32_t>(whole), n - whole);
}

void BinaryWriter::end_file(uint32_t last) {
  words_.finish(last, [this](uint32_t a) { word(a); });
}

}  // namespace morvel
