// The MIPS32 opcode table and its first-fit lookup.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvel/disasm.h"

namespace morvel {

// Number of rows of distbl; the last is the catch-all ".word".
inline constexpr std::size_t distbl_size = 202;
extern const DisEntry distbl[distbl_size];

// First row of distbl, in table order, that the word fits. Never null.
const DisEntry* get_distbl(uint32_t word);

}  // namespace morvel
