// SPDX-License-Identifier: MIT
// Control-flow queries over single MIPS32 instruction words.
//
// Every query answers from the control-flow fields that decode() fills
// (mips32::classify, mips32/decode.cpp), so the queries and the records
// cannot disagree. The public queries that take an address choose between
// these and their MIPS16 twins (disasm/disasm.cpp).
#include "morvel/branch.h"

#include "mips32/branch.h"
#include "mips32/decode.h"
#include "mips32/distbl.h"
#include "mips32/fields.h"

namespace morvel {
namespace {

// The row of a word: the classic table's, or, for a word that is no
// instruction there, the Release 2 table's, so that the queries know the
// control transfers of Release 2 (jr.hb, jalr.hb, the bc1 branches on a
// condition code other than 0) without changing an answer for a classic
// instruction.
const DisEntry& row_of(uint32_t word) {
  const DisEntry* e = get_distbl(word);
  return e->format != fmt::dataword ? *e : distbl_r2[distbl_r2_row(word)];
}

// The control-flow fields of the word's record.
Instruction control(uint32_t address, uint32_t word) {
  Instruction r;
  mips32::classify(row_of(word), address, word, r);
  return r;
}

bool transfers(Flow f) { return f == Flow::branch || f == Flow::jump || f == Flow::call || f == Flow::ret; }

using mips32::rs_field;
using mips32::rt_field;

int32_t read_gpr(const TargetAccess& target, uint32_t reg) {
  return read_target(target, target_register, reg, 0);
}

bool conditional(const Instruction& r) { return r.conditional && r.flow == Flow::branch; }

uint32_t target_of(const Instruction& r, const TargetAccess& target) {
  if (r.has_target) return r.target;
  if (r.indirect) return static_cast<uint32_t>(read_gpr(target, r.target_register));
  return 0;
}

}  // namespace

int mips32::is_branch(uint32_t word) { return transfers(control(0, word).flow) ? 1 : 0; }

bool is_branch_likely(uint32_t word) { return control(0, word).likely; }

int mips32::is_conditional_branch(uint32_t word) { return conditional(control(0, word)) ? 1 : 0; }

int mips32::is_jr(uint32_t word) {
  const Instruction r = control(0, word);
  return r.indirect && r.flow != Flow::call ? 1 : 0;
}

int mips32::is_jal(uint32_t word) { return control(0, word).flow == Flow::call ? 1 : 0; }

uint32_t branch_target_address(uint32_t address, uint32_t word, const TargetAccess& target) {
  return target_of(control(address, word), target);
}

uint32_t mips32::actual_branch_target_address(uint32_t address, uint32_t word, const TargetAccess& target) {
  const Instruction r = control(address, word);
  const uint32_t taken = target_of(r, target);
  if (!conditional(r)) return taken;
  // Not taken: the word after the delay slot (a branch-likely skips the slot).
  const uint32_t fall_through = address + 8;

  if ((word >> 26 & 0x3c) == 0x10) {
    // A coprocessor branch: bits 26-27 name the coprocessor, bit 16 says
    // whether the branch is taken on a true (bcNt) or a false (bcNf)
    // condition.
    const uint32_t cop = (word >> 26) & 3;
    const bool condition = read_target(target, target_cop_condition, cop, 0) != 0;
    const bool on_true = (word & 0x00010000) != 0;
    return condition == on_true ? taken : fall_through;
  }

  uint32_t index = (word >> 26) & 7;
  if (index == 1 && (word & 0x00010000) != 0) index = 2;  // REGIMM: odd rt selects ">= 0"
  const BranchTest test = brcondtbl[index];
  if (test == nullptr) return fall_through;
  const int32_t rt = read_gpr(target, rt_field(word));
  const int32_t rs = read_gpr(target, rs_field(word));
  return test(rs, rt) ? taken : fall_through;
}

}  // namespace morvel
