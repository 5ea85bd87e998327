// SPDX-License-Identifier: MIT
// Control-flow queries over single MIPS16 instructions.
//
// The address carries the MIPS16 mark in bit 0; the word holds the halfword
// at the address in bits 31-16 and the next one in bits 15-0. Each query
// answers from the control-flow fields that decode() fills.
#include "morvel/branch.h"
#include "morvel/target.h"

#include "mips16/decode16.h"
#include "mips16/dis16tbl.h"
#include "mips16/fields.h"

namespace morvel {
namespace {

// The control-flow fields of the instruction's record (mips16::classify,
// mips16/decode16.cpp), by its classic row or, for one that is no classic
// MIPS16 instruction, its MIPS16e row: so jrc and jalrc count as jr and
// jalr (they only have no delay slot), and no classic answer changes. An
// instruction that no row fits transfers no control.
Instruction control(uint32_t address, uint32_t word) {
  Instruction r;
  const DisEntry* row = mips16_lookup(word);
  if (row == nullptr) row = mips16e_lookup(word);
  if (row != nullptr) mips16::classify(*row, address, word, r);
  return r;
}

constexpr uint32_t reg_t8 = 24;  // written by cmp/slt, tested by bteqz/btnez

using mips16::branch_length;
using mips16::rx_field;

int32_t read_gpr(const TargetAccess& target, uint32_t reg) {
  return read_target(target, target_register, reg, 0);
}

}  // namespace

int32_t mips16_gpr(uint32_t field, const TargetAccess& target) {
  return read_gpr(target, static_cast<uint32_t>(gp16regNum[field & 7]));
}

bool mips16_is_jal(uint32_t address, uint32_t word) { return control(address, word).flow == Flow::call; }

// As the tool's design counts them: every jump to a register, jalr too.
bool mips16_is_jr(uint32_t address, uint32_t word) { return control(address, word).indirect; }

bool mips16_is_branch(uint32_t address, uint32_t word) {
  const Flow f = control(address, word).flow;
  return f == Flow::branch || f == Flow::jump || f == Flow::call || f == Flow::ret;
}

bool mips16_is_conditional_branch(uint32_t address, uint32_t word) {
  return control(address, word).conditional;
}

uint32_t mips16_branch_target_address(uint32_t address, uint32_t word, const TargetAccess& target) {
  const Instruction r = control(address, word);
  if (r.has_target) return r.target;
  if (r.indirect) return static_cast<uint32_t>(read_gpr(target, r.target_register));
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
