// SPDX-License-Identifier: MIT
// Register names with their lengths, for the formatter's hot path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morvel/disasm.h"

namespace morvel {

// A register name padded with NULs to 16 bytes, so that it can be copied in
// one fixed-size move, and its length.
struct RegText {
  char text[16];
  uint8_t length;
};

// The padded form of a table of names, each shorter than 16 characters.
template <std::size_t N>
constexpr std::array<RegText, N> pad_names(const char* const (&names)[N]) {
  std::array<RegText, N> r{};
  for (std::size_t i = 0; i < N; ++i) {
    std::string_view n = names[i];
    if (n.size() >= sizeof r[i].text) throw "register name too long";  // not a constant: fails to compile
    for (std::size_t k = 0; k < n.size(); ++k) r[i].text[k] = n[k];
    r[i].length = static_cast<uint8_t>(n.size());
  }
  return r;
}

// The padded forms of the built-in tables.
extern const std::array<RegText, 32> regs_sw_text;
extern const std::array<RegText, 32> regs_hw_text;
extern const std::array<RegText, 32> c1reg_text;
extern const std::array<RegText, 32> c0reg_text;

// The padded form of one of the built-in tables regs_sw, regs_hw, c1reg and
// c0reg; null for any other table (a client's own names).
inline const RegText* reg_texts(const char* const* table) {
  if (table == regs_sw) return regs_sw_text.data();
  if (table == c0reg) return c0reg_text.data();
  if (table == c1reg) return c1reg_text.data();
  if (table == regs_hw) return regs_hw_text.data();
  return nullptr;
}

}  // namespace morvel
