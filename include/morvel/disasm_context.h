// SPDX-License-Identifier: MIT
// The state of a disassembly that the caller owns: the symbols that label
// it, the register names it writes, the target hook and the instruction set.
// The formatters (morvel/disasm.h), the instructions as data
// (morvel/instruction.h) and both instruction sets take it.
//
// Thread safety: a DisasmContext is used by one thread at a time; contexts
// of their own may run in any number of threads, sharing one SymbolTable
// that no thread adds to meanwhile (see morvel/symtab.h).
#pragma once

#include <cstddef>

#include "morvel/export.h"
#include "morvel/isa.h"
#include "morvel/symtab.h"
#include "morvel/target.h"

namespace morvel {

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

// The forms of a line's comment (mkcomment, morvel/disasm.h).
enum class CommentFormat { decimal, hex, hex8 };  // "# %d", "# 0x%x", "# 0x%08lx"

}  // namespace morvel
