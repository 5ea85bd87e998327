// SPDX-License-Identifier: MIT
// Control-flow queries over single instructions.
//
// Addresses with bit 0 set are MIPS16 code: is_branch, is_conditional_branch,
// is_jump_register, is_call and next_address read such words as MIPS16.
// is_branch_likely and branch_target_address always read the word as
// MIPS32. Register values (kind target_register) and coprocessor
// conditions (kind target_cop_condition) are read through the TargetAccess
// hook; without one every value reads as 0.
//
// Which to use: decode() of morvel/instruction.h answers all of these at once
// (flow, conditional, likely, delay slot, target, link) together with the
// operands and registers, and is the call to prefer for new code; these
// queries answer from the same classification of each word, so the two never
// disagree. next_address, which evaluates a branch's condition through the
// hook, has no counterpart there.
//
// Thread safety: the queries read only their arguments and call the hook
// from the calling thread; any number of threads may call them at once.
// Every word is valid input: a word that is no such instruction gives false
// or 0. Nothing here throws.
#pragma once

#include <cstdint>

#include "morvel/export.h"
#include "morvel/target.h"

namespace morvel {

// The code is given as in disasm.h: `address` with bit 0 set for MIPS16
// code, whose `word` holds the halfword at the address in bits 31-16 and the
// next one in bits 15-0 (see "The mode and the MIPS16 word" there).

// True for every branch, jump and call: coprocessor branches, beq/bne, the
// REGIMM branches, blez/bgtz and their likely forms, j, jal, jalx, jr, jalr;
// MIPS16 jal, jalx, jr, jalr and the branches.
MORVEL_API bool is_branch(uint32_t address, uint32_t word);
// True for the MIPS32 branch-likely forms (beql, bltzall, bc1fl, ...): the
// mnemonic begins with "b" and ends in "l" but not in "al". The word is
// always read as MIPS32.
MORVEL_API bool is_branch_likely(uint32_t word);
// True for the conditional branches, coprocessor branches included (MIPS16:
// beqz, bnez, bteqz, btnez).
MORVEL_API bool is_conditional_branch(uint32_t address, uint32_t word);
// True for a jump to a register that does not link: jr (MIPS16 also jr ra,
// jr rx and jalr, as the tool's design counts them).
MORVEL_API bool is_jump_register(uint32_t address, uint32_t word);
// True for a call: jal, jalx and jalr (not bltzal/bgezal, which are
// branches).
MORVEL_API bool is_call(uint32_t address, uint32_t word);
// The static target of a MIPS32 word: for branches address + 4 + 4 * offset;
// for j and jal the region of the next word; for jalx the region of its own
// address, plus 1 (MIPS16); for jr and jalr the rs register. 0 for any other
// word. For MIPS16 code see mips16_branch_target_address.
MORVEL_API uint32_t branch_target_address(uint32_t address, uint32_t word,
                                         const TargetAccess& target = {});
// Where execution continues: the target of a jump, or of a branch whose
// condition holds for the register values, else past the branch (MIPS32:
// address + 8, past the delay slot; MIPS16: the next instruction).
// Coprocessor branches read the condition of their coprocessor: bcNf/bcNfl
// are taken when it is 0, bcNt/bcNtl when it is not. 0 for a word that
// transfers no control.
MORVEL_API uint32_t next_address(uint32_t address, uint32_t word, const TargetAccess& target = {});

// The static target of MIPS16 code (`address` marked): branch targets keep
// the mark; jal targets are marked, jalx targets are not; jr/jalr give the
// register value. 0 for any other instruction.
MORVEL_API uint32_t mips16_branch_target_address(uint32_t address, uint32_t word,
                                                 const TargetAccess& target = {});
// Value of the general register that a 3-bit MIPS16 register field selects.
MORVEL_API int32_t mips16_gpr(uint32_t field, const TargetAccess& target = {});

}  // namespace morvel

// The names of earlier versions (is_jr, is_jal, actual_branch_target_address
// and the MIPS16 twins): morvel/classic_names.h.
#include "morvel/classic_names.h"
