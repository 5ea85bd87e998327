// SPDX-License-Identifier: MIT
// Fuzz target: the MIPS16 formatter (with the EXTEND prefix, jal and jalx)
// and the MIPS16 branch queries on arbitrary words at arbitrary addresses.
//
// Input: a configuration byte, a hook seed, symbols, then words. The address
// steps as the listing does (by the length dis16 reports); each word is
// formatted through disasm at the MIPS16 address and through dis16 alone,
// and the branch queries must be consistent with each other and with their
// MIPS32 entry points.
#include <cstdint>
#include <string>

#include "fuzz_disasm_common.h"

namespace {

using fuzzdis::fail;

void check_branches(uint32_t address, uint32_t word, const morvel::TargetAccess& t) {
  int b = morvel::mips16_is_branch(address, word);
  int c = morvel::mips16_is_conditional_branch(address, word);
  int jr = morvel::mips16_is_jr(address, word);
  int jal = morvel::mips16_is_jal(address, word);
  for (int v : {b, c, jr, jal})
    if (v != 0 && v != 1) fail("a classifying query answered neither 0 nor 1", address, word);
  if ((c || jr || jal) && !b) fail("conditional branch, jr or jal that is no branch", address, word);
  uint32_t target = morvel::mips16_branch_target_address(address, word, t);
  uint32_t actual = morvel::mips16_actual_branch_target_address(address, word, t);
  if (!b && (target != 0 || actual != 0)) fail("a target for a word that is no branch", address, word);
  if (!c && actual != target) fail("unconditional transfer with two targets", address, word);
  uint32_t fall = address + (morvel::mips16_is_extended(word) ? 4u : 2u);
  if (c && actual != target && actual != fall)
    fail("conditional branch continues neither at its target nor after it", address, word);
  if ((address & 1) != 0) {
    // The MIPS32 entry points hand MIPS16 addresses over unchanged.
    if (morvel::is_branch(address, word) != b || morvel::is_conditional_branch(address, word) != c ||
        morvel::is_jr(address, word) != jr || morvel::is_jal(address, word) != jal ||
        morvel::actual_branch_target_address(address, word, t) != actual)
      fail("MIPS32 query disagrees with its MIPS16 twin", address, word);
  }
  int ext = morvel::mips16_is_extended(word);
  if (ext != ((word >> 27) == 0x1E ? 1 : 0)) fail("mips16_is_extended", address, word);
  for (int r = 0; r < 8; ++r) (void)morvel::mips16_gpr(static_cast<uint32_t>(r), t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzdis::Reader in{data, data + size};
  uint8_t config = in.u8();
  fuzzdis::HookState hs{in.u32()};
  uint32_t near = in.u32() | 1u;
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

  std::string line, fresh_line, part;
  uint32_t address = near;
  while (in.more(4)) {
    uint32_t word = in.u32();
    if (in.more(5) && (in.u8() & 7) == 0) {
      // MIPS16 addresses carry the mark in bit 0; bit 1 is arbitrary.
      address = in.u32() | 1u;
    }
    uint32_t next = morvel::disasm(kept, line, address, word);
    int size16 = morvel::instr_size(address, word);
    if (size16 != 2 && size16 != 4) fail("instr_size neither 2 nor 4", address, word);
    if ((address & 1) && next != address + static_cast<uint32_t>(size16))
      fail("disasm result disagrees with instr_size", address, word);
    if (next != address + 2 && next != address + 4) fail("dis16 length neither 2 nor 4", address, word);
    fuzzdis::check_line(line, address, word);
    morvel::DisasmContext fresh = kept;
    fresh.label_hint = 0;
    morvel::disasm(fresh, fresh_line, address, word);
    if (fresh_line != line) fail("line depends on the label cursor", address, word);
    // dis16 only appends to what it is given.
    part = "prefix ";
    uint32_t next16 = morvel::dis16(fresh, part, address, word);
    if (part.compare(0, 7, "prefix ") != 0) fail("dis16 changed the label column", address, word);
    if (next16 != next) fail("dis16 and disasm disagree on the length", address, word);
    check_branches(address, word, kept.target);
    // The listing goes on with the next halfword; bring the second halfword
    // forward as the conversion pass does.
    address = next;
  }
  return 0;
}
