// SPDX-License-Identifier: MIT
#include "mips16/fields.h"

#include "morvel/disasm.h"

namespace morvel {

int32_t mips16_imm(uint32_t insn, uint32_t word, ImmMode mode, int32_t scale) {
  return mips16::imm(insn, word, mode, scale);
}

uint32_t mips16::branch_target(uint32_t address, uint32_t word, uint32_t format) {
  // The choice matters only without an EXTEND prefix, where the offset field is 11 or 8 bits wide.
  const ImmMode mode = format == fmt16::branch ? branch_offset : cond_branch_offset;
  const int32_t offset = mips16::imm(mips16_insn(word), word, mode, 1);
  // Unsigned arithmetic lets a negative offset wrap: unextended at 0x1000, offset -3 gives 0x1002
  // - 6 = 0xffc.
  return address + branch_length(word) + static_cast<uint32_t>(offset) * 2;
}

}  // namespace morvel
