// SPDX-License-Identifier: MIT
// Control-flow queries over single MIPS16 instructions.
//
// The address carries the MIPS16 mark in bit 0; the word holds the halfword
// at the address in bits 31-16 and the next one in bits 15-0. Each query
// classifies the instruction by the format code of its dis16tbl row; an
// instruction that no row fits is no branch and has no target.
#include "morvel/branch.h"
#include "morvel/disasm.h"

#include "mips16/dis16tbl.h"
#include "mips16/fields.h"

namespace morvel {
namespace {

// The format of the word's row; 0 (a format no branch uses) when none fits.
uint32_t format_of(uint32_t word) {
  const DisEntry* row = mips16_lookup(word);
  return row != nullptr ? row->format : 0;
}

constexpr uint32_t reg_t8 = 24;  // written by cmp/slt, tested by bteqz/btnez
constexpr uint32_t reg_ra = 31;

using mips16::branch_length;
using mips16::rx_field;

int32_t read_gpr(const TargetAccess& target, uint32_t reg) {
  return read_target(target, target_register, reg, 0);
}

}  // namespace

int32_t mips16_gpr(uint32_t field, const TargetAccess& target) {
  return read_gpr(target, static_cast<uint32_t>(gp16regNum[field & 7]));
}

bool mips16_is_jal(uint32_t, uint32_t word) {
  const uint32_t f = format_of(word);
  return f == fmt16::jal || f == fmt16::jalr || f == fmt16::jalx;
}

bool mips16_is_jr(uint32_t, uint32_t word) {
  const uint32_t f = format_of(word);
  return f == fmt16::jr_ra || f == fmt16::jalr || f == fmt16::jr_rx;
}

bool mips16_is_branch(uint32_t, uint32_t word) {
  switch (format_of(word)) {
    case fmt16::jal:
    case fmt16::t_branch:
    case fmt16::jr_ra:
    case fmt16::jalr:
    case fmt16::branch:
    case fmt16::rx_branch:
    case fmt16::jalx:
    case fmt16::jr_rx:
      return 1;
  }
  return 0;
}

bool mips16_is_conditional_branch(uint32_t, uint32_t word) {
  const uint32_t f = format_of(word);
  return f == fmt16::t_branch || f == fmt16::rx_branch;
}

uint32_t mips16_branch_target_address(uint32_t address, uint32_t word, const TargetAccess& target) {
  const uint32_t insn = mips16_insn(word);
  const uint32_t f = format_of(word);
  switch (f) {
    case fmt16::branch:
    case fmt16::t_branch:
    case fmt16::rx_branch:
      // The address keeps its mark, so the target is marked as well.
      return mips16::branch_target(address, word, f);
    case fmt16::jal:
      return mips16::jump_target(address, word) | 1;
    case fmt16::jalx:  // into MIPS32 code: unmarked
      return mips16::jump_target(address, word);
    case fmt16::jr_ra:
      return static_cast<uint32_t>(read_gpr(target, reg_ra));
    case fmt16::jalr:
    case fmt16::jr_rx:
      return static_cast<uint32_t>(mips16_gpr(rx_field(insn), target));
  }
  return 0;
}

uint32_t mips16_actual_branch_target_address(uint32_t address, uint32_t word,
                                             const TargetAccess& target) {
  const uint32_t taken = mips16_branch_target_address(address, word, target);
  if (!mips16_is_conditional_branch(address, word)) return taken;
  // MIPS16 branches have no delay slot: not taken means the next instruction.
  const uint32_t fall_through = address + branch_length(word);
  const uint32_t insn = mips16_insn(word);
  bool go;
  if ((insn & 0xf800) == 0x2000) {         // beqz rx
    go = mips16_gpr(rx_field(insn), target) == 0;
  } else if ((insn & 0xf800) == 0x2800) {  // bnez rx
    go = mips16_gpr(rx_field(insn), target) != 0;
  } else if ((insn & 0xff00) == 0x6000) {  // bteqz
    go = read_gpr(target, reg_t8) == 0;
  } else {                                 // btnez
    go = read_gpr(target, reg_t8) != 0;
  }
  return go ? taken : fall_through;
}

}  // namespace morvel
