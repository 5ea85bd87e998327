// SPDX-License-Identifier: MIT
// Control-flow queries over single MIPS32 instruction words.
//
// Every query classifies the word by the operand format code of its opcode
// table row; only branch-likely detection goes by the mnemonic, because the
// "likely" forms are defined by their name. The public queries that take an
// address choose between these and their MIPS16 twins (disasm/disasm.cpp).
#include "morvel/branch.h"

#include <cstring>

#include "mips32/branch.h"
#include "mips32/distbl.h"
#include "mips32/fields.h"

namespace morvel {
namespace {

uint32_t format_of(uint32_t word) { return get_distbl(word)->format; }

using mips32::rs_field;
using mips32::rt_field;

int32_t read_gpr(const TargetAccess& target, uint32_t reg) {
  return read_target(target, target_register, reg, 0);
}

bool conditional(uint32_t f) {
  return f == fmt::cbranch || f == fmt::rs_rt_branch || f == fmt::rs_branch;
}

}  // namespace

int mips32::is_branch(uint32_t word) {
  switch (format_of(word)) {
    case fmt::cbranch:
    case fmt::rs_rt_branch:
    case fmt::rs_branch:
    case fmt::jump:
    case fmt::jalr:
    case fmt::jr:
    case fmt::jumpx:
    case fmt::jal:
      return 1;
  }
  return 0;
}

bool is_branch_likely(uint32_t word) {
  // "b...l", but not "...al": bltzal and bgezal link, they are not likely forms.
  const char* name = get_distbl(word)->name;
  const std::size_t n = std::strlen(name);
  return n >= 2 && name[0] == 'b' && name[n - 1] == 'l' && name[n - 2] != 'a';
}

int mips32::is_conditional_branch(uint32_t word) { return conditional(format_of(word)); }

int mips32::is_jr(uint32_t word) { return format_of(word) == fmt::jr; }

int mips32::is_jal(uint32_t word) {
  const uint32_t f = format_of(word);
  return f == fmt::jalr || f == fmt::jumpx || f == fmt::jal;
}

uint32_t branch_target_address(uint32_t address, uint32_t word, const TargetAccess& target) {
  switch (format_of(word)) {
    case fmt::cbranch:
    case fmt::rs_rt_branch:
    case fmt::rs_branch:
      return mips32::branch_target(address, word);
    case fmt::jump:
    case fmt::jal:
      // The jump executes from its delay slot: the region is that of the next word.
      return mips32::jump_target(address + 4, word);
    case fmt::jumpx:
      // jalx enters MIPS16 code, so its target carries the MIPS16 mark.
      return mips32::jump_target(address, word) + 1;
    case fmt::jalr:
    case fmt::jr:
      return static_cast<uint32_t>(read_gpr(target, rs_field(word)));
  }
  return 0;
}

uint32_t mips32::actual_branch_target_address(uint32_t address, uint32_t word, const TargetAccess& target) {
  const uint32_t taken = branch_target_address(address, word, target);
  const uint32_t f = format_of(word);
  if (!conditional(f)) return taken;
  // Not taken: the word after the delay slot (a branch-likely skips the slot).
  const uint32_t fall_through = address + 8;

  if (f == fmt::cbranch) {
    // Bits 26-27 name the coprocessor, bit 16 says whether the branch is
    // taken on a true (bcNt) or a false (bcNf) condition.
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
