// SPDX-License-Identifier: MIT
// The MIPS16 opcode table, register maps and first-fit lookup, and the
// formatter of the part of a MIPS16 line after its label column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formatter/line.h"
#include "formatter/opcode_index.h"
#include "morvel/disasm_context.h"

namespace morvel {

// Operand format codes of dis16tbl rows (the `format` field).
namespace fmt16 {
inline constexpr uint32_t sw_ra = 0;        // ra,offset(sp)
inline constexpr uint32_t rx_sp_mem = 1;    // rx,offset(sp)
inline constexpr uint32_t half_mem = 2;     // ry,offset(rx), halfword scale
inline constexpr uint32_t word_mem = 3;     // ry,offset(rx), word scale
inline constexpr uint32_t rx_pc_mem = 4;    // rx,offset(pc)
inline constexpr uint32_t rx_simm = 5;      // rx,imm (signed 8-bit)
inline constexpr uint32_t rx_uimm = 6;      // rx,imm (unsigned 8-bit)
inline constexpr uint32_t rx_pc_imm = 7;    // rx,pc,imm
inline constexpr uint32_t rx_sp_imm = 8;    // rx,sp,imm
inline constexpr uint32_t ry_rx_imm = 9;    // ry,rx,imm (signed 4-bit)
inline constexpr uint32_t sp_imm = 10;      // sp,imm (signed 8-bit, scale 8)
inline constexpr uint32_t rz_rx_ry = 11;    // addu, subu
inline constexpr uint32_t r32_rz = 12;      // move to a 32-bit register
inline constexpr uint32_t ry_r32 = 13;      // move from a 32-bit register
inline constexpr uint32_t shift = 14;       // rx,ry,amount
inline constexpr uint32_t jal = 15;         // jump into MIPS16 code
inline constexpr uint32_t rx_ry = 16;       // two registers
inline constexpr uint32_t t_branch = 17;    // bteqz, btnez
inline constexpr uint32_t byte_mem = 24;    // ry,offset(rx), byte scale
inline constexpr uint32_t rx_only = 25;     // mfhi, mflo
inline constexpr uint32_t jr_ra = 26;       // "ra"
inline constexpr uint32_t jalr = 27;        // ra,rx
inline constexpr uint32_t branch = 28;      // b
inline constexpr uint32_t rx_branch = 29;   // beqz, bnez
inline constexpr uint32_t code = 30;        // break
inline constexpr uint32_t ry_rx = 31;       // variable shifts
inline constexpr uint32_t none = 33;        // nop
inline constexpr uint32_t jalx = 34;        // jump into MIPS32 code
inline constexpr uint32_t jr_rx = 35;       // jr rx
// The formats of the MIPS16e rows (dis16e).
inline constexpr uint32_t save = 36;        // [args,]frame size[,ra][,s0-s8 ranges][,statics]
inline constexpr uint32_t jalrc = 37;       // jalrc rx
}  // namespace fmt16

// 57 rows and a terminating row whose fields are all zero.
inline constexpr std::size_t dis16tbl_size = 58;
extern const DisEntry dis16tbl[dis16tbl_size];

extern const char* const gp16regs[8];
extern const signed char gp16regNum[8];
extern const char* const gp32regs[32];
// Their padded forms, for the formatter.
extern const std::array<RegText, 8> gp16reg_text;
extern const std::array<RegText, 32> gp32reg_text;

// The mnemonics of the rows of dis16tbl padded with spaces to 8 characters
// (not NUL-terminated; no mnemonic is longer).
extern const std::array<std::array<char, 8>, dis16tbl_size - 1> dis16_padded_names;
inline const char* dis16_padded_name(std::size_t row) { return dis16_padded_names[row].data(); }

// True when the first halfword of `word` is the EXTEND prefix (what
// mips16_is_extended answers, inline for the formatter).
inline bool mips16_extended(uint32_t word) { return (word >> 27) == 0x1e; }
// The 16-bit instruction a word carries: the second halfword behind an
// EXTEND prefix, else the first.
inline uint32_t mips16_insn(uint32_t word) { return mips16_extended(word) ? (word & 0xffff) : (word >> 16); }
// 1 for a two-halfword form: EXTEND-prefixed, jal or jalx.
inline int mips16_is_32bit(uint32_t word) {
  return mips16_extended(word) || (word >> 27) == 0x03 ? 1 : 0;
}
// The lookup key of an instruction: its major opcode (bits 15-11) and its
// low five bits, 10 bits.
constexpr uint32_t dis16_key(uint32_t insn) { return ((insn >> 11) & 0x1f) << 5 | (insn & 0x1f); }

// By key: the first row that every instruction with that key fits, or the
// terminator's index (dis16tbl_size - 1) where none fits any; opcodes::scan_row
// where the row depends on other bits.
extern const std::array<uint8_t, 1024> dis16_direct;

// Index of the first row that fits `insn`, in table order, found through an
// index of the rows that can fit an instruction of its key; the terminator's
// index when none does.
std::size_t dis16_scan(uint32_t insn);

// Index of the first row that fits mips16_insn(word), in table order; the
// terminator's index (dis16tbl_size - 1) when none does.
inline std::size_t dis16_row(uint32_t word) {
  const uint32_t insn = mips16_insn(word);
  const uint8_t r = dis16_direct[dis16_key(insn)];
  return r != opcodes::scan_row ? r : dis16_scan(insn);
}

// First row that fits mips16_insn(word), in table order, or null.
inline const DisEntry* mips16_lookup(uint32_t word) {
  const std::size_t r = dis16_row(word);
  return r < dis16tbl_size - 1 ? &dis16tbl[r] : nullptr;
}

// The MIPS16e table: the rows of MIPS16e that classic MIPS16 lacks, first,
// then every row of dis16tbl (MIPS16e keeps them all), then a terminator.
inline constexpr std::size_t dis16e_size = 10 + dis16tbl_size;
extern const std::array<DisEntry, dis16e_size> dis16e;
extern const std::array<uint8_t, 1024> dis16e_direct;
extern const std::array<std::array<char, 8>, dis16e_size - 1> dis16e_padded_names;
std::size_t dis16e_scan(uint32_t insn);
inline std::size_t dis16e_row(uint32_t word) {
  const uint32_t insn = mips16_insn(word);
  const uint8_t r = dis16e_direct[dis16_key(insn)];
  return r != opcodes::scan_row ? r : dis16e_scan(insn);
}
// First row of dis16e that fits mips16_insn(word), or null.
inline const DisEntry* mips16e_lookup(uint32_t word) {
  const std::size_t r = dis16e_row(word);
  return r < dis16e_size - 1 ? &dis16e[r] : nullptr;
}

// How an immediate is taken from an instruction: without a prefix, the low
// `width` bits of the instruction, sign-extended when `is_signed`, times the
// scale; behind an EXTEND prefix, the 16-bit prefix immediate (or the 15-bit
// short one) taken signed or unsigned, with no scale.
struct ImmMode {
  uint8_t width;
  bool is_signed;
  bool short_prefix;
  bool prefix_signed;
};

// The immediate of instruction `insn` (mips16_insn(word)) in `word`.
int32_t mips16_imm(uint32_t insn, uint32_t word, ImmMode mode, int32_t scale);

// The MIPS16 part of a listing line, as dis16 appends it, written at `p`: the
// line starts at `line` (the comment column counts from there) and has room
// for line_room(ctx) bytes from `p`. Returns the end; sets `next` to the
// address after the instruction.
char* write_mips16(const DisasmContext& ctx, const char* line, char* p, uint32_t address,
                   uint32_t word, uint32_t& next);

// The same by the MIPS16e table.
char* write_mips16e(const DisasmContext& ctx, const char* line, char* p, uint32_t address,
                    uint32_t word, uint32_t& next);

}  // namespace morvel
