// SPDX-License-Identifier: MIT
#include "writers/writer.h"

#include <algorithm>

namespace morvel {

void Writer::gap(uint32_t address, uint64_t n) {
  static constexpr uint8_t zeros[1 << 16] = {};
  while (n > 0) {
    // Pieces of at most 65536 zeros: a gap of 70000 becomes bytes() calls of 65536 and 4464.
    const uint64_t k = std::min<uint64_t>(n, sizeof zeros);
    bytes(address, zeros, k);
    address += static_cast<uint32_t>(k);
    n -= k;
  }
}

}  // namespace morvel
