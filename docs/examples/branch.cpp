// SPDX-License-Identifier: MIT
// Where does a branch go? The static target, and where execution continues
// for the register values of this program's own target, read through the
// hook.
#include <morvel/morvel.h>

#include <array>
#include <cstdio>

namespace {

struct Cpu {
  std::array<int32_t, 32> gpr{};
};

// The target hook: general registers from Cpu; every other read is 0.
int32_t read_cpu(void* user, int kind, uint32_t where, int /*size*/) {
  const Cpu& cpu = *static_cast<const Cpu*>(user);
  return kind == morvel::target_register && where < 32 ? cpu.gpr[where] : 0;
}

}  // namespace

int main() {
  const uint32_t pc = 0x80001008;
  const uint32_t bne = 0x1440fffd;  // bne v0,zero,pc-8
  Cpu cpu;
  const morvel::TargetAccess target{&read_cpu, &cpu};

  std::printf("branch %d, conditional %d, target %08x\n", morvel::is_branch(pc, bne),
              morvel::is_conditional_branch(pc, bne), morvel::branch_target_address(pc, bne));
  cpu.gpr[2] = 0;  // v0 == zero: not taken, on past the delay slot
  std::printf("v0=0: continues at %08x\n", morvel::next_address(pc, bne, target));
  cpu.gpr[2] = 7;  // taken
  std::printf("v0=7: continues at %08x\n", morvel::next_address(pc, bne, target));

  const uint32_t jr_ra = 0x03e00008;
  cpu.gpr[31] = static_cast<int32_t>(0x80002001);  // a MIPS16 return address
  std::printf("jr ra: %08x\n", morvel::next_address(pc + 4, jr_ra, target));
  return 0;
}
