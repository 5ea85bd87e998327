// SPDX-License-Identifier: MIT
// MIPS32 and MIPS16 instruction formatters.
//
// disasm() turns one 32-bit word at one address into one listing line; an
// address with either of its two low bits set is MIPS16 code and goes to
// dis16(). All state lives in the caller's DisasmContext, so several
// listings can be produced side by side.
//
// Thread safety: a DisasmContext is used by one thread at a time; contexts
// of their own may run in any number of threads, sharing one SymbolTable
// that no thread adds to meanwhile (see morvel/symtab.h). Every word and
// address is valid input.
//
// Exceptions: disasm, dis16 and mkcomment grow the caller's std::string and
// throw std::bad_alloc when memory for it runs out; nothing else. The room
// a line needs is fixed by the context (its symbols' longest name, its
// register names), so a string reused for the lines of one context grows
// at its first line only.
//
// The line. One listing line, without a line feed (the caller adds it), in
// columns counted from 0:
//
//   label     0-7: the address as 8 hex digits, bit 0 cleared, when there
//             is no symbol at or below it; else the symbol's name cut and
//             right-aligned to 12 characters (SymbolTable::label_width),
//             then seven spaces or the offset as "+0x%-4x": 19 characters
//             for offsets below 0x10000, up to 23 above.
//   word      10 characters: a space, the word as 8 hex digits, a space.
//             MIPS16 lines: " %04x     " of the halfword, or " %04x%04x "
//             of both halfwords of an extended instruction, jal or jalx.
//   mnemonic  padded with spaces to 8 characters (a mnemonic of 8 gets
//             none). MIPS32 "nop" (the word 0) ends the line, unpadded. A
//             halfword that is no MIPS16 instruction: ".half   %04x".
//   operands  separated by commas, without spaces; a branch or jump target
//             is a label (a name, then seven spaces or "+0x%-4x" of the
//             offset) or the address in hex without leading zeros.
//   comment   "# " and a value, from column 60, or right after a line that
//             is already 60 or longer; none for a value of 9 or less. A ".word"
//             line (a MIPS32 word that is no instruction) has its own:
//             six spaces and "# " after the word, then four characters.
//
// So with no symbol the word column is 8-17, the mnemonic 18-25 and the
// operands start at 26; under a label of 19 characters they are 19-28,
// 29-36 and 37:
//
//   0       8         18      26                                60
//   80001000 27bdffe8 addiu   sp,sp,0xffe8                      # -24
//   0                  19        29      37                     60
//           main+0x4    afbf0014 sw      ra,20(sp)              # 0x14
//   checksum_reg        5501     slti    a1,1
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "morvel/export.h"
#include "morvel/isa.h"
#include "morvel/symtab.h"
#include "morvel/target.h"

namespace morvel {

// One row of an opcode table: a word fits when (word & mask) == match.
struct DisEntry {
  const char* name;
  uint32_t mask;
  uint32_t match;
  uint32_t format;
};

// Register-name tables, indexed by a 5-bit register field.
MORVEL_API extern const char* const regs_sw[32];  // "zero", "at", ... "ra"
MORVEL_API extern const char* const regs_hw[32];  // "$0" ... "$31"
MORVEL_API extern const char* const c1reg[32];    // "$f0" ... "$f31"
MORVEL_API extern const char* const c0reg[32];    // "C0_INDEX", ...

struct DisasmContext {
  const SymbolTable* symbols = nullptr;     // null: no labels
  const char* const* regnames = nullptr;    // general registers; null: regs_sw
  const char* const* c0regNames = nullptr;  // coprocessor 0; null: c0reg
  const char* const* c1dRegNames = nullptr; // floating point; null: c1reg
  TargetAccess target;                      // read_target for ".word" bytes
  std::size_t label_hint = 0;               // cursor for ascending label lookups
  Isa isa = Isa::classic;                   // the opcode tables (morvel/isa.h)
};

// Replaces `line` with the listing line of `word` at `address` (the format
// above) and returns the address of the next instruction (address + 4 for
// MIPS32; for MIPS16 what dis16 returns).
MORVEL_API uint32_t disasm(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word);

// Appends the MIPS16 part of a listing line (hex column, mnemonic, operands,
// comment) to `line`, which already holds the label column. `word` holds the
// halfword at the address in bits 31-16 and the next one in bits 15-0.
// Returns address + 2 or address + 4.
MORVEL_API uint32_t dis16(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word);

// Comment formats of mkcomment.
enum class CommentFormat { decimal, hex, hex8 };  // "# %d", "# 0x%x", "# 0x%08lx"

// Pads `line` to column 60 and appends the comment, unless `value` taken as
// unsigned is 9 or less.
MORVEL_API void mkcomment(std::string& line, CommentFormat fmt, uint32_t value);

// 4 for a MIPS32 instruction (bit 0 of the address clear) or a two-halfword
// MIPS16 one, else 2.
MORVEL_API int instr_size(uint32_t address, uint32_t word);

// 1 when the first halfword of `word` is the MIPS16 EXTEND prefix.
MORVEL_API int mips16_is_extended(uint32_t word);

}  // namespace morvel
