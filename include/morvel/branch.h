// Control-flow queries over single instructions.
//
// Addresses with bit 0 set are MIPS16 code: the queries that take an address
// hand such words to their MIPS16 twins. Register values (and coprocessor
// conditions) are read through the TargetAccess hook; without one every
// register reads as 0.
#pragma once

#include <cstdint>

#include "morvel/target.h"

namespace morvel {

int is_branch(uint32_t address, uint32_t word);
int is_branch_likely(uint32_t word);
int is_conditional_branch(uint32_t address, uint32_t word);
int is_jr(uint32_t address, uint32_t word);
int is_jal(uint32_t address, uint32_t word);
uint32_t branch_target_address(uint32_t address, uint32_t word, const TargetAccess& target = {});
uint32_t actual_branch_target_address(uint32_t address, uint32_t word,
                                      const TargetAccess& target = {});

int mips16_is_jal(uint32_t address, uint32_t word);
int mips16_is_jr(uint32_t address, uint32_t word);
int mips16_is_branch(uint32_t address, uint32_t word);
int mips16_is_conditional_branch(uint32_t address, uint32_t word);
uint32_t mips16_branch_target_address(uint32_t address, uint32_t word,
                                      const TargetAccess& target = {});
uint32_t mips16_actual_branch_target_address(uint32_t address, uint32_t word,
                                             const TargetAccess& target = {});
// Value of the general register that a 3-bit MIPS16 register field selects.
int32_t mips16_gpr(uint32_t field, const TargetAccess& target = {});

}  // namespace morvel
