// Register names with their lengths, for the formatter's hot path.
#pragma once

#include <cstdint>

namespace morvel {

// A register name padded with NULs to 16 bytes, so that it can be copied in
// one fixed-size move, and its length.
struct RegText {
  char text[16];
  uint8_t length;
};

// The padded form of one of the built-in tables regs_sw, regs_hw, c1reg and
// c0reg; null for any other table (a client's own names).
const RegText* reg_texts(const char* const* table);

}  // namespace morvel
