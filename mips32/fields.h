// SPDX-License-Identifier: MIT
// Fields of MIPS32 instruction words, shared by the formatter and the branch
// queries.
#pragma once

#include <cstdint>

namespace morvel::mips32 {

constexpr uint32_t rs_field(uint32_t word) { return (word >> 21) & 31; }
constexpr uint32_t rt_field(uint32_t word) { return (word >> 16) & 31; }
constexpr uint32_t rd_field(uint32_t word) { return (word >> 11) & 31; }
constexpr uint32_t sa_field(uint32_t word) { return (word >> 6) & 31; }
constexpr uint32_t imm_field(uint32_t word) { return word & 0xffff; }
constexpr int32_t simm_field(uint32_t word) { return static_cast<int16_t>(word & 0xffff); }

// Branch target: the word after the branch plus the offset, in words.
constexpr uint32_t branch_target(uint32_t address, uint32_t word) {
  return address + 4 + (static_cast<uint32_t>(simm_field(word)) << 2);
}

// j, jal and jalx keep the top four bits of an address and replace the rest
// with their 26-bit field, in words. Which address gives the region:
//  - the listing shows every jump in the region of its own address;
//  - the branch queries follow the processor, which jumps from the delay
//    slot: the region of address + 4 for j and jal; jalx is taken in the
//    region of its own address.
// The two differ only for a jump in the last word of a 256 MiB region.
constexpr uint32_t jump_target(uint32_t region_address, uint32_t word) {
  return ((word & 0x03ffffff) << 2) | (region_address & 0xf0000000);
}

}  // namespace morvel::mips32
