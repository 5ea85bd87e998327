// SPDX-License-Identifier: MIT
#include "mips16/fields.h"

#include "morvel/disasm.h"

namespace morvel {

namespace {

using mips16::bits;
using mips16::sign_extend;

// E bits 4-0 -> 15-11, E bits 10-5 -> 10-5, I bits 4-0 -> 4-0.
constexpr uint32_t prefix_imm(uint32_t e, uint32_t insn) {
  return bits(e, 4, 0) << 11 | bits(e, 10, 5) << 5 | bits(insn, 4, 0);
}

// E bits 3-0 -> 14-11, E bits 10-4 -> 10-4, I bits 3-0 -> 3-0.
constexpr uint32_t short_prefix_imm(uint32_t e, uint32_t insn) {
  return bits(e, 3, 0) << 11 | bits(e, 10, 4) << 4 | bits(insn, 3, 0);
}

}  // namespace

int32_t mips16_imm(uint32_t insn, uint32_t word, ImmMode mode, int32_t scale) {
  if (mips16_extended(word)) {
    uint32_t e = word >> 16;
    int width = mode.short_prefix ? 15 : 16;
    uint32_t v = mode.short_prefix ? short_prefix_imm(e, insn) : prefix_imm(e, insn);
    return mode.prefix_signed ? sign_extend(v, width) : static_cast<int32_t>(v);
  }
  uint32_t v = bits(insn, mode.width - 1, 0);
  int32_t value = mode.is_signed ? sign_extend(v, mode.width) : static_cast<int32_t>(v);
  return static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(scale));
}

uint32_t mips16::branch_target(uint32_t address, uint32_t word, uint32_t format) {
  const ImmMode mode = format == fmt16::branch ? branch_offset : cond_branch_offset;
  const int32_t offset = mips16_imm(mips16_insn(word), word, mode, 1);
  return address + branch_length(word) + static_cast<uint32_t>(offset) * 2;
}

}  // namespace morvel
