// SPDX-License-Identifier: MIT
// MIPS16 instructions as data: the control flow, the operands and the
// registers of an instruction, by the row of its opcode table, for
// decode() (disasm/) and the branch queries (mips16/branch16.cpp).
#pragma once

#include <cstdint>

#include "formatter/opcode_index.h"
#include "morvel/instruction_record.h"

namespace morvel::mips16 {

// Sets the control-flow fields of `out` for the instruction of `word` at
// `address` (its MIPS16 mark set or not) whose row is `row`; the others are
// left alone. Targets are marked as mips16_branch_target_address marks
// them.
void classify(const DisEntry& row, uint32_t address, uint32_t word, Instruction& out);

// Fills every field of `out` but the text, the address, the size and the
// mode by the tables of `isa` (dis16tbl, or dis16e for Release 2); returns
// the row's mnemonic, or null for a halfword that no row fits (".half").
// `out` must be a fresh record.
const char* decode_fields(Isa isa, uint32_t address, uint32_t word, Instruction& out);

}  // namespace morvel::mips16
