// SPDX-License-Identifier: MIT
// Lists a few words with symbol labels and asks where two jumps and a
// branch go, with the register values of this program's own target.
#include <morvel/morvel.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Registers {
  std::array<int32_t, 32> gpr{};
};

// The target hook: general registers (kind 2) from Registers, everything else 0.
int32_t read_registers(void* user, int kind, uint32_t where, int /*size*/) {
  const auto& regs = *static_cast<const Registers*>(user);
  return kind == morvel::target_register && where < 32 ? regs.gpr[where] : 0;
}

}  // namespace

int main() {
  morvel::SymbolTable symbols;
  symbols.newsym("main", 0x80001000);
  symbols.newsym("checksum_region", 0x80001234);
  symbols.newsym("tiny", 0x80002001);  // odd: a MIPS16 routine

  morvel::DisasmContext ctx;
  ctx.symbols = &symbols;
  std::string line;
  const uint32_t words[] = {0x27bdffe8, 0x0c00048d, 0x1440fffd, 0x03e00008};
  uint32_t address = 0x80001000;
  for (uint32_t word : words) {
    address = morvel::disasm(ctx, line, address, word);
    std::printf("%s\n", line.c_str());
  }
  // MIPS16 code: the address carries the mark in bit 0.
  const uint32_t next = morvel::disasm(ctx, line, 0x80002001, 0x6a640000);
  std::printf("%s\n", line.c_str());
  std::printf("next %08x, size %d\n", next, morvel::instr_size(0x80002001, 0x6a640000));

  Registers regs;
  regs.gpr[2] = 5;           // v0
  regs.gpr[31] = 0x80002001; // ra
  const morvel::TargetAccess target{&read_registers, &regs};
  std::printf("jal %d -> %08x\n", morvel::is_jal(0x80001004, 0x0c00048d),
              morvel::actual_branch_target_address(0x80001004, 0x0c00048d, target));
  std::printf("bne %d -> %08x, without hook %08x\n", morvel::is_conditional_branch(0x80001008, 0x1440fffd),
              morvel::actual_branch_target_address(0x80001008, 0x1440fffd, target),
              morvel::actual_branch_target_address(0x80001008, 0x1440fffd));
  std::printf("jr %d -> %08x\n", morvel::is_jr(0x8000100c, 0x03e00008),
              morvel::actual_branch_target_address(0x8000100c, 0x03e00008, target));
  return 0;
}
