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
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "morvel/export.h"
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
};

// Replaces `line` with the listing line of `word` at `address` and returns the
// address of the next instruction (address + 4 for MIPS32; for MIPS16 what
// dis16 returns).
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
