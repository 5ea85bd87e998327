// SPDX-License-Identifier: MIT
// A checksum computed over bytes that come in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvel/edit.h"

namespace morvel {

class ChecksumState {
 public:
  explicit ChecksumState(Checksum kind);
  void feed(const uint8_t* p, std::size_t n);
  // `n` bytes of the value `byte`.
  void feed_fill(uint8_t byte, uint64_t n);
  uint32_t value() const;

 private:
  Checksum kind_;
  uint32_t value_;
};

}  // namespace morvel
