// SPDX-License-Identifier: MIT
// Fields of MIPS16 instructions, shared by the formatter and the branch
// queries: bit fields, the EXTEND-prefixed immediates, the jump field of
// jal/jalx and the branch and jump targets.
#pragma once

#include <cstdint>

#include "mips16/dis16tbl.h"

namespace morvel::mips16 {

// Bits hi..lo of v.
constexpr uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

constexpr int32_t sign_extend(uint32_t v, int width) {
  const uint32_t sign = 1u << (width - 1);
  return static_cast<int32_t>((v ^ sign) - sign);
}

// E bits 4-0 -> 15-11, E bits 10-5 -> 10-5, I bits 4-0 -> 4-0.
constexpr uint32_t prefix_imm(uint32_t e, uint32_t insn) {
  return bits(e, 4, 0) << 11 | bits(e, 10, 5) << 5 | bits(insn, 4, 0);
}

// E bits 3-0 -> 14-11, E bits 10-4 -> 10-4, I bits 3-0 -> 3-0.
constexpr uint32_t short_prefix_imm(uint32_t e, uint32_t insn) {
  return bits(e, 3, 0) << 11 | bits(e, 10, 4) << 4 | bits(insn, 3, 0);
}

// What mips16_imm answers, inline for the formatter, where the mode and
// scale are constants of each format.
inline int32_t imm(uint32_t insn, uint32_t word, ImmMode mode, int32_t scale) {
  if (mips16_extended(word)) {
    const uint32_t e = word >> 16;
    const int width = mode.short_prefix ? 15 : 16;
    const uint32_t v = mode.short_prefix ? short_prefix_imm(e, insn) : prefix_imm(e, insn);
    return mode.prefix_signed ? sign_extend(v, width) : static_cast<int32_t>(v);
  }
  const uint32_t v = bits(insn, mode.width - 1, 0);
  const int32_t value = mode.is_signed ? sign_extend(v, mode.width) : static_cast<int32_t>(v);
  return static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(scale));
}

// Immediate modes by operand format (see ImmMode).
//                                         width signed short  prefix signed
inline constexpr ImmMode imm_u8_ps{8, false, false, true};    // offsets from sp, pc
inline constexpr ImmMode imm_u5_ps{5, false, false, true};    // offsets from rx
inline constexpr ImmMode imm_s8_pu{8, true, false, false};    // addiu rx / sp, cmp, slti
inline constexpr ImmMode imm_u8_pu{8, false, false, false};   // li, addiu pc / sp source
inline constexpr ImmMode imm_s4_sps{4, true, true, true};     // addiu ry,rx

// The amount of sll, srl, sra: behind a prefix the prefix's sa field (0 to
// 31); alone I bits 4-2, where 0 stands for 8.
inline uint32_t shift_amount(uint32_t insn, uint32_t word) {
  if (mips16_extended(word)) return bits(word >> 16, 10, 6);
  const uint32_t amount = bits(insn, 4, 2);
  return amount == 0 ? 8 : amount;
}

// The fields of MIPS16e save and restore. Without a prefix only ra, s0, s1
// and a frame size of 8 to 128 (a field of 0 standing for 128); behind one,
// more s registers (the prefix's xsregs: s2 up to s8), the prefix's
// arguments and statics (aregs), and the frame size's high bits.
struct SaveFields {
  uint32_t frame;    // bytes
  uint32_t args;     // a0 up to a<args-1> saved as arguments
  uint32_t statics;  // a<4-statics> up to a3 saved as statics
  uint32_t sregs;    // bit n: s<n> (s8 is register 30)
  bool ra;
};
constexpr SaveFields save_fields(uint32_t insn, uint32_t word, bool extended) {
  SaveFields f{bits(insn, 3, 0), 0, 0, (insn & 0x20 ? 1u : 0u) | (insn & 0x10 ? 2u : 0u), (insn & 0x40) != 0};
  if (extended) {
    const uint32_t prefix = word >> 16;
    f.frame |= bits(prefix, 7, 4) << 4;
    const uint32_t aregs = bits(prefix, 3, 0);
    if (aregs == 14) f.args = 4;
    else if (aregs == 11) f.statics = 4;
    else {
      f.args = aregs >> 2;
      f.statics = aregs & 3;
    }
    f.sregs |= ((1u << bits(prefix, 10, 8)) - 1) << 2;
  } else if (f.frame == 0) {
    f.frame = 16;
  }
  f.frame *= 8;
  return f;
}

// The 3-bit register fields rx (I bits 10-8) and ry (I bits 7-5).
constexpr uint32_t rx_field(uint32_t insn) { return bits(insn, 10, 8); }
constexpr uint32_t ry_field(uint32_t insn) { return bits(insn, 7, 5); }

// The 26-bit jump field of jal and jalx: H1 bits 4-0 -> 25-21, H1 bits 9-5
// -> 20-16, H2 -> 15-0.
constexpr uint32_t jump_field(uint32_t word) {
  const uint32_t h1 = word >> 16;
  return bits(h1, 4, 0) << 21 | bits(h1, 9, 5) << 16 | (word & 0xffff);
}

// Branch offsets in halfwords: I bits 10-0 (b) or 7-0 (the conditional
// branches), signed, or behind an EXTEND prefix the signed 16-bit prefix
// immediate.
//                                       width signed short  prefix signed
inline constexpr ImmMode branch_offset{11, true, false, true};
inline constexpr ImmMode cond_branch_offset{8, true, false, true};

// Length of a branch: 4 behind an EXTEND prefix, else 2 (jal and jalx are
// long too, but they have no PC-relative offset).
inline uint32_t branch_length(uint32_t word) { return mips16_extended(word) ? 4 : 2; }

// Target of the PC-relative branch (b, beqz, bnez, bteqz, btnez) `word` at
// `address`: the halfword after the instruction (4 bytes behind an EXTEND
// prefix, else 2) plus twice the offset. Bit 0 of `address`, the MIPS16 mark,
// is kept.
uint32_t branch_target(uint32_t address, uint32_t word, uint32_t format);

// Target of jal or jalx at `address`: the jump field in words within the
// 256 MiB region of the instruction, without the MIPS16 mark.
constexpr uint32_t jump_target(uint32_t address, uint32_t word) {
  return (address & 0xf0000000u) | jump_field(word) << 2;
}

}  // namespace morvel::mips16
