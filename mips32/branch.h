// SPDX-License-Identifier: MIT
// Condition tests of the MIPS32 conditional branches.
#pragma once

#include <array>
#include <cstdint>

namespace morvel {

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
