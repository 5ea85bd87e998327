// SPDX-License-Identifier: MIT
// The MIPS32 opcode table, its first-fit lookup, and the formatter of the
// part of a MIPS32 line after its label column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "formatter/opcode_index.h"
#include "morvel/disasm_context.h"

namespace morvel {

// Operand format codes of distbl rows (DisEntry::format). The operands are
// comma-separated; G = general register, C = coprocessor-0 register,
// F = floating-point register, N = "$n" (regs_hw) register name.
namespace fmt {
inline constexpr uint32_t rd_rs_rt = 0;      // G(rd),G(rs),G(rt)
inline constexpr uint32_t rt_rs_uimm = 1;    // G(rt),G(rs),uimm
inline constexpr uint32_t cbranch = 2;       // branch (bcNf, bcNt, ...)
inline constexpr uint32_t rs_rt_branch = 3;  // G(rs),G(rt),branch
inline constexpr uint32_t rs_branch = 4;     // G(rs),branch
inline constexpr uint32_t none = 5;          // no operands
inline constexpr uint32_t rt_rd = 6;         // G(rt),G(rd)
inline constexpr uint32_t cofun = 7;         // 0x%x of bits 0-24
inline constexpr uint32_t rs_rt = 8;         // G(rs),G(rt)
inline constexpr uint32_t jump = 9;          // jump target ("j")
inline constexpr uint32_t jalr = 10;         // G(rd),G(rs); G(rs) alone when rd is 31
inline constexpr uint32_t rs = 11;           // G(rs) (mthi, mtlo)
inline constexpr uint32_t rd_rt_sa = 12;     // G(rd),G(rt),shamt
inline constexpr uint32_t rt_mem = 13;       // G(rt),mem
inline constexpr uint32_t rt_uimm = 14;      // G(rt),uimm
inline constexpr uint32_t rd = 15;           // G(rd)
inline constexpr uint32_t rd_rt_rs = 16;     // G(rd),G(rt),G(rs)
inline constexpr uint32_t rt_rs_simm = 17;   // G(rt),G(rs),simm
inline constexpr uint32_t jr = 19;           // G(rs) ("jr")
inline constexpr uint32_t rt_c0 = 20;        // G(rt),C(rd)
inline constexpr uint32_t rt_f = 21;         // G(rt),F(rd)
inline constexpr uint32_t rt_n = 22;         // G(rt),N(rd)
inline constexpr uint32_t rt_fcr = 23;       // G(rt),N(rd) (cfc1, ctc1)
inline constexpr uint32_t c0_mem = 24;       // C(rt),mem
inline constexpr uint32_t f_mem = 25;        // F(rt),mem
inline constexpr uint32_t n_mem = 26;        // N(rt),mem
inline constexpr uint32_t dataword = 27;     // ".word": hex word and its four characters
inline constexpr uint32_t fd_fs_ft = 28;     // F(fd),F(fs),F(ft)
inline constexpr uint32_t fd_fs = 29;        // F(fd),F(fs)
inline constexpr uint32_t fs_ft = 30;        // F(fs),F(ft)
inline constexpr uint32_t code10 = 33;       // %d of bits 16-25
inline constexpr uint32_t rs_simm = 34;      // G(rs),simm
inline constexpr uint32_t cacheop_mem = 35;  // rt as a number,mem
inline constexpr uint32_t rd_rs = 36;        // G(rd),G(rs)
inline constexpr uint32_t mem = 37;          // mem
inline constexpr uint32_t jumpx = 38;        // jump target into MIPS16 code ("jalx")
inline constexpr uint32_t jal = 39;          // jump target ("jal")
inline constexpr uint32_t rs_n = 40;         // G(rs),N(rd)
inline constexpr uint32_t code20 = 41;       // %d of bits 6-25
// The formats of the Release 2 rows (distbl_r2); "$fccN" is the condition
// code N of the floating-point unit.
inline constexpr uint32_t rd_rs_cc = 42;     // G(rd),G(rs),$fcc(bits 18-20)
inline constexpr uint32_t fd_fs_cc = 43;     // F(fd),F(fs),$fcc(bits 18-20)
inline constexpr uint32_t fd_fs_rt = 44;     // F(fd),F(fs),G(rt)
inline constexpr uint32_t fs_ft_cc = 45;     // $fcc(bits 8-10), when not 0, then F(fs),F(ft)
inline constexpr uint32_t cbranch_cc = 46;   // $fcc(bits 18-20), when not 0, then branch
inline constexpr uint32_t ext = 47;          // G(rt),G(rs),pos,size (0x%x): pos bits 6-10, size bits 11-15 + 1
inline constexpr uint32_t ins = 48;          // G(rt),G(rs),pos,size: size bits 11-15 - pos + 1
inline constexpr uint32_t stype = 49;        // 0x%x of bits 6-10, none when 0 (sync)
inline constexpr uint32_t code19 = 50;       // 0x%x of bits 6-24, none when 0 (wait)
inline constexpr uint32_t rt_opt = 51;       // G(rt), none when rt is 0 (di, ei)
inline constexpr uint32_t rt_c0_sel = 52;    // G(rt),N(rd),sel (bits 0-2)
inline constexpr uint32_t fd_fr_fs_ft = 53;  // F(fd),F(fr),F(fs),F(ft): fr bits 21-25, fd bits 6-10
inline constexpr uint32_t fd_index = 54;     // F(fd),G(index)(G(base)): fd bits 6-10
inline constexpr uint32_t fs_index = 55;     // F(fs),G(index)(G(base)): fs bits 11-15
inline constexpr uint32_t hint_index = 56;   // 0x%x of bits 11-15,G(index)(G(base)) (prefx)
inline constexpr uint32_t rd_rt = 57;        // G(rd),G(rt)
}  // namespace fmt

// Whether a row of `format` shows more than its word: a branch or jump
// target (from the instruction's own address, named by the symbols), or
// the characters of a .word read from the target. The text of a row of any
// other format is the same for its word wherever it stands.
constexpr bool format_shows_address(uint32_t format) {
  switch (format) {
    case fmt::cbranch:
    case fmt::rs_rt_branch:
    case fmt::rs_branch:
    case fmt::jump:
    case fmt::jal:
    case fmt::jumpx:
    case fmt::dataword:
    case fmt::cbranch_cc:
      return true;
    default:
      return false;
  }
}

// Number of rows of distbl; the last is the catch-all ".word".
inline constexpr std::size_t distbl_size = 202;
extern const DisEntry distbl[distbl_size];

// The lookup key of a word: its opcode (bits 26-31) and function field
// (bits 0-5), 12 bits.
constexpr uint32_t distbl_key(uint32_t word) { return ((word >> 20) & 0xfc0) | (word & 0x3f); }

// By key: the row that every word with that key fits first, where there is
// one; opcodes::scan_row where the row depends on other bits.
extern const std::array<uint8_t, 4096> distbl_direct;

// First row of distbl, in table order, that the word fits, through tables
// built at compile time: for the keys distbl_direct leaves to it, the row by
// one more 5-bit field of the word where that field settles it, else the
// rows that can fit a word with the word's key, in table order, compared
// one by one.
std::size_t distbl_scan(uint32_t word);

// Index of the first row of distbl, in table order, that the word fits.
inline std::size_t distbl_row(uint32_t word) {
  const uint8_t r = distbl_direct[distbl_key(word)];
  return r != opcodes::scan_row ? r : distbl_scan(word);
}

// The same row itself. Never null.
inline const DisEntry* get_distbl(uint32_t word) { return &distbl[distbl_row(word)]; }

// The mnemonics padded with spaces to 8 characters (not NUL-terminated).
extern const std::array<std::array<char, 8>, distbl_size> distbl_padded_names;
inline const char* distbl_padded_name(std::size_t row) { return distbl_padded_names[row].data(); }

// The Release 2 table (mips32/distbl_r2.cpp): its own rows first, then the
// rows of distbl that keep their meaning in Release 2, in distbl's order.
// Its lookup is that of distbl without the second level: a direct table by
// key, then the scan of the key's rows.
inline constexpr std::size_t distbl_r2_size = 252;
extern const std::array<DisEntry, distbl_r2_size> distbl_r2;
// The row numbers of its index: a byte while the table has fewer than 255
// rows, else 16 bits (as opcodes::RowNumber chooses); the largest marks a
// key left to the scan.
using R2Row = std::conditional_t<(distbl_r2_size < 0xff), uint8_t, uint16_t>;
inline constexpr R2Row distbl_r2_scan_row = static_cast<R2Row>(~R2Row{0});
extern const std::array<R2Row, 4096> distbl_r2_direct;
std::size_t distbl_r2_scan(uint32_t word);
inline std::size_t distbl_r2_row(uint32_t word) {
  const R2Row r = distbl_r2_direct[distbl_key(word)];
  return r != distbl_r2_scan_row ? r : distbl_r2_scan(word);
}

// A mnemonic of the Release 2 table padded with spaces to 16 characters,
// and where the operands start: 8, or past a mnemonic of 8 or more and one
// space for the rows of its own (distbl's rows keep their text).
struct PaddedName {
  std::array<char, 16> text;
  uint8_t advance;
};
extern const std::array<PaddedName, distbl_r2_size> distbl_r2_padded_names;

namespace mips32 {

// The word column, mnemonic and operands of `word` at `address` (a word
// address), written at `p`, the end of the label column of the line that
// starts at `line`, with room for line_room(ctx) bytes. `ctx` names its
// register tables. Returns the end of the line; sets `next` to address + 4.
char* write_after_label(DisasmContext& ctx, const char* line, char* p, uint32_t address, uint32_t word,
                        uint32_t& next);

// The same line with the address as its label column, written at `line`;
// `next` is the caller's to set.
char* write_unlabelled(DisasmContext& ctx, char* line, uint32_t address, uint32_t word);

// write_after_label by the Release 2 table.
char* write_after_label_r2(DisasmContext& ctx, const char* line, char* p, uint32_t address, uint32_t word,
                           uint32_t& next);

}  // namespace mips32

}  // namespace morvel
