// SPDX-License-Identifier: MIT
// The MIPS32 branch queries, which the public ones of morvel/branch.h call
// for MIPS32 code, and the condition tests of the conditional branches.
#pragma once

#include <array>
#include <cstdint>

#include "morvel/target.h"

namespace morvel {

namespace mips32 {
// As the public queries of the same names answer for MIPS32 code.
int is_branch(uint32_t word);
int is_conditional_branch(uint32_t word);
int is_jr(uint32_t word);
int is_jal(uint32_t word);
uint32_t actual_branch_target_address(uint32_t address, uint32_t word, const TargetAccess& target);
}  // namespace mips32

// A branch condition over the values of the rs and the rt register.
using BranchTest = bool (*)(int32_t rs, int32_t rt);

// Indexed by opcode bits 26-28: 4 to 7 serve beq, bne, blez, bgtz and their
// branch-likely forms; 1 and 2 the REGIMM branches (2 when rt is odd).
// Empty entries (null) have no test; such a branch falls through.
inline constexpr std::array<BranchTest, 8> brcondtbl = {
    // index: test
    nullptr,                                      // 0: none
    [](int32_t rs, int32_t) { return rs < 0; },   // 1: bltz, bltzl, bltzal, bltzall
    [](int32_t rs, int32_t) { return rs >= 0; },  // 2: bgez, bgezl, bgezal, bgezall
    nullptr,                                      // 3: none
    [](int32_t rs, int32_t rt) { return rs == rt; },  // 4: beq, beql
    [](int32_t rs, int32_t rt) { return rs != rt; },  // 5: bne, bnel
    [](int32_t rs, int32_t) { return rs <= 0; },  // 6: blez, blezl
    [](int32_t rs, int32_t) { return rs > 0; },   // 7: bgtz, bgtzl
};

}  // namespace morvel
