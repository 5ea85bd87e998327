// Fast download format: a printable stream for a target monitor. Every three
// bytes of the image become four characters of a 64-character alphabet, runs
// of zero groups are compressed, and short "/X" records carry addresses,
// symbols, a checksum and the end of a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "writers/output.h"

namespace morvel {

// Alphabet character of the low six bits of `value`.
char b2a(uint32_t value);

class FastEncoder {
 public:
  // `cflag`: write "/C" checksum records.
  FastEncoder(Output& out, bool cflag) : out_(out), cflag_(cflag) {}

  void send(std::string_view unit);
  void send12(std::string_view letters, uint32_t value);
  void send24(uint32_t value);
  void fastSend(uint8_t byte);
  void fastSend(const uint8_t* bytes, std::size_t n);
  void fastFlush();
  void txaddr(uint32_t address);
  void txchksum();
  void txeof(uint32_t address);
  void txsym(uint32_t value, std::string_view name);

 private:
  Output& out_;
  bool cflag_;
  uint32_t bdat_ = 0;
  unsigned bdat_cnt_ = 0;
  int zcnt_ = 0;
  uint32_t chksum_ = 0;
  int blksz_ = 0;
};

}  // namespace morvel
