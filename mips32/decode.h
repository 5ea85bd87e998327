// SPDX-License-Identifier: MIT
// MIPS32 words as data: the control flow, the operands and the registers of
// a word, by the row of its opcode table, for decode() (disasm/) and the
// branch queries (mips32/branch.cpp).
#pragma once

#include <cstdint>

#include "formatter/opcode_index.h"
#include "morvel/instruction_record.h"

namespace morvel::mips32 {

// Sets the control-flow fields of `out` (flow, conditional, likely,
// delay_slot, has_target, target, indirect, target_register, link) for
// `word` at `address` whose row is `row`; the others are left alone. The
// static target follows the processor (see jump_target in mips32/fields.h).
void classify(const DisEntry& row, uint32_t address, uint32_t word, Instruction& out);

// What decode_fields tells the text's extraction: the row's mnemonic and
// the column of the operands after the word column (8, or past a long
// mnemonic of the Release 2 table).
struct RowText {
  const char* name;
  uint32_t operand_column;
  bool data;
};

// Fills every field of `out` but the text, the address, the size and the
// mode, by the tables of `isa`: the control flow, the operands as values
// and the registers read and written. `out` must be a fresh record.
RowText decode_fields(Isa isa, uint32_t address, uint32_t word, Instruction& out);

}  // namespace morvel::mips32
