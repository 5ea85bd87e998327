// The MIPS16 opcode table and register maps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvel/disasm.h"

namespace morvel {

// 57 rows and a terminating row whose fields are all zero.
inline constexpr std::size_t dis16tbl_size = 58;
extern const DisEntry dis16tbl[dis16tbl_size];

extern const char* const gp16regs[8];
extern const signed char gp16regNum[8];
extern const char* const gp32regs[32];

// The 16-bit instruction a word carries: the second halfword behind an
// EXTEND prefix, else the first.
uint32_t mips16_insn(uint32_t word);
// 1 for a two-halfword form: EXTEND-prefixed, jal or jalx.
int mips16_is_32bit(uint32_t word);
// First row that fits mips16_insn(word), or null.
const DisEntry* mips16_lookup(uint32_t word);

}  // namespace morvel
