// SPDX-License-Identifier: MIT
// Fuzz target: the MIPS32 formatter (by either instruction set) and the
// MIPS32 branch queries on arbitrary words at arbitrary word addresses.
//
// Input: a configuration byte, a hook seed, symbols, then (address, word)
// pairs. Each word is formatted twice, with a context kept over the whole
// input (its label cursor moves) and with a fresh one; the lines must agree.
// The branch queries must be consistent with each other.
#include <cstdint>
#include <string>

#include "fuzz_disasm_common.h"

namespace {

using fuzzdis::fail;

void check_branches(uint32_t address, uint32_t word, const morvel::TargetAccess& t) {
  int b = morvel::is_branch(address, word);
  int c = morvel::is_conditional_branch(address, word);
  int jr = morvel::is_jr(address, word);
  int jal = morvel::is_jal(address, word);
  int likely = morvel::is_branch_likely(word);
  for (int v : {b, c, jr, jal, likely})
    if (v != 0 && v != 1) fail("a classifying query answered neither 0 nor 1", address, word);
  if ((c || jr || jal) && !b) fail("conditional branch, jr or jal that is no branch", address, word);
  uint32_t target = morvel::branch_target_address(address, word, t);
  uint32_t actual = morvel::actual_branch_target_address(address, word, t);
  if (!b && (target != 0 || actual != 0)) fail("a target for a word that is no branch", address, word);
  if (!c && actual != target) fail("unconditional transfer with two targets", address, word);
  if (c && actual != target && actual != address + 8)
    fail("conditional branch continues neither at its target nor after its slot", address, word);
  if (morvel::branch_target_address(address, word, t) != target ||
      morvel::actual_branch_target_address(address, word, t) != actual)
    fail("branch queries not repeatable", address, word);
  // Without a hook every register reads as 0.
  (void)morvel::actual_branch_target_address(address, word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzdis::Reader in{data, data + size};
  uint8_t config = in.u8();
  fuzzdis::HookState hs{in.u32()};
  uint32_t near = in.u32() & ~3u;
  morvel::SymbolTable symtab;
  if (config & 16) fuzzdis::read_symbols(in, symtab, near);

  morvel::DisasmContext kept;
  kept.symbols = (config & 16) ? &symtab : nullptr;
  kept.regnames = fuzzdis::pick_names(config, morvel::regs_sw, morvel::regs_hw);
  kept.c0regNames = fuzzdis::pick_names(config >> 2, morvel::c0reg, morvel::regs_hw);
  kept.c1dRegNames = (config & 32) ? morvel::c1reg : nullptr;
  if (config & 64) kept.target = {fuzzdis::hook, &hs};
  // The instruction set from the top bit of the hook seed (its other bits
  // vary the register values).
  kept.isa = (hs.seed >> 31) != 0 ? morvel::Isa::mips32r2 : morvel::Isa::classic;

  std::string line, fresh_line;
  uint32_t address = near;
  while (in.more(4)) {
    uint32_t word = in.u32();
    // Mostly ascending addresses, as in a listing; sometimes a jump anywhere.
    if (in.more(5) && (in.u8() & 7) == 0) address = in.u32() & ~3u;
    uint32_t next = morvel::disasm(kept, line, address, word);
    if (next != address + 4) fail("disasm did not return address + 4", address, word);
    fuzzdis::check_line(line, address, word);
    morvel::DisasmContext fresh = kept;
    fresh.label_hint = 0;
    morvel::disasm(fresh, fresh_line, address, word);
    if (fresh_line != line) fail("line depends on the label cursor", address, word);
    if (morvel::instr_size(address, word) != 4) fail("instr_size of a MIPS32 word is not 4", address, word);
    check_branches(address | (config & 128 ? 2u : 0u), word, kept.target);
    address = next;
  }
  return 0;
}
