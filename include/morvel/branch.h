// SPDX-License-Identifier: MIT
// Control-flow queries over single instructions.
//
// Addresses with bit 0 set are MIPS16 code: is_branch, is_conditional_branch,
// is_jr, is_jal and actual_branch_target_address hand such words to their
// MIPS16 twins. is_branch_likely and branch_target_address always read the
// word as MIPS32. Register values (kind target_register) and coprocessor
// conditions (kind target_cop_condition) are read through the TargetAccess
// hook; without one every value reads as 0.
//
// Thread safety: the queries read only their arguments and call the hook
// from the calling thread; any number of threads may call them at once.
// Every word is valid input: a word that is no such instruction gives 0.
#pragma once

#include <cstdint>

#include "morvel/export.h"
#include "morvel/target.h"

namespace morvel {

// 1 for every branch, jump and call: coprocessor branches, beq/bne, the
// REGIMM branches, blez/bgtz and their likely forms, j, jal, jalx, jr, jalr.
MORVEL_API int is_branch(uint32_t address, uint32_t word);
// 1 for the branch-likely forms (beql, bltzall, bc1fl, ...): the mnemonic
// begins with "b" and ends in "l" but not in "al".
MORVEL_API int is_branch_likely(uint32_t word);
// 1 for the conditional branches, coprocessor branches included.
MORVEL_API int is_conditional_branch(uint32_t address, uint32_t word);
// 1 for jr.
MORVEL_API int is_jr(uint32_t address, uint32_t word);
// 1 for jal, jalx and jalr (not for bltzal/bgezal, which are branches).
MORVEL_API int is_jal(uint32_t address, uint32_t word);
// The static target: for branches address + 4 + 4 * offset; for j and jal the
// region of the next word; for jalx the region of its own address, plus 1
// (MIPS16); for jr and jalr the rs register. 0 for any other word.
MORVEL_API uint32_t branch_target_address(uint32_t address, uint32_t word,
                                         const TargetAccess& target = {});
// Where execution continues: the target of a jump, or of a branch whose
// condition holds for the register values, else address + 8 (past the delay
// slot). Coprocessor branches read the condition of their coprocessor:
// bcNf/bcNfl are taken when it is 0, bcNt/bcNtl when it is not. 0 for a word
// that transfers no control.
MORVEL_API uint32_t actual_branch_target_address(uint32_t address, uint32_t word,
                                                 const TargetAccess& target = {});

// MIPS16 twins: `address` carries the mark in bit 0, `word` holds the
// halfword at the address in bits 31-16 and the next one in bits 15-0.
MORVEL_API int mips16_is_jal(uint32_t address, uint32_t word);                 // jal, jalx, jalr
MORVEL_API int mips16_is_jr(uint32_t address, uint32_t word);                  // jr ra, jr rx, jalr
MORVEL_API int mips16_is_branch(uint32_t address, uint32_t word);              // every branch, jump, call
MORVEL_API int mips16_is_conditional_branch(uint32_t address, uint32_t word);  // beqz, bnez, bteqz, btnez
// Branch targets keep the mark; jal targets are marked, jalx targets are not;
// jr/jalr give the register value. 0 for any other instruction.
MORVEL_API uint32_t mips16_branch_target_address(uint32_t address, uint32_t word,
                                                 const TargetAccess& target = {});
// As above, but a conditional branch whose condition fails gives the next
// instruction (address + 2, or + 4 behind an EXTEND prefix).
MORVEL_API uint32_t mips16_actual_branch_target_address(uint32_t address, uint32_t word,
                                                        const TargetAccess& target = {});
// Value of the general register that a 3-bit MIPS16 register field selects.
MORVEL_API int32_t mips16_gpr(uint32_t field, const TargetAccess& target = {});

}  // namespace morvel
