// SPDX-License-Identifier: MIT
// Instructions as data: every call site of an image and where it goes, the
// routines main calls, and the stores relative to sp, from the records of
// morvel/instruction.h, the mode following the symbols as in the listing.
#include <morvel/morvel.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const morvel::LoadResult loaded = morvel::load_srecords(argv[1]);
  if (loaded.status != morvel::LoadStatus::ok) return 1;
  const morvel::SymbolTable& symbols = loaded.symbols;

  morvel::DisasmContext ctx;
  ctx.symbols = &symbols;
  std::set<std::string> called_by_main;
  const uint32_t main_start = symbols.find("main")->value;
  const uint32_t main_end = symbols.find("table")->value;  // the symbol after main
  for (const morvel::AddressRange& r : loaded.image.address_ranges()) {
    std::vector<uint8_t> code(r.length);
    loaded.image.read(r.start, code.data(), code.size());
    morvel::InstructionIterator it(ctx, code.data(), code.size(), r.start, morvel::Mode::mips32,
                                   morvel::Endian::big, morvel::ModeRule::by_symbols);
    morvel::Instruction insn;
    while (it.next(insn)) {
      if (insn.flow == morvel::Flow::call && insn.has_target) {
        // op_str shows the target as the listing does: by its label.
        std::printf("%08x %-6s %-16s %08x%s\n", insn.address, insn.mnemonic, insn.op_str, insn.target & ~1u,
                    (insn.target & 1) != 0 ? " (MIPS16)" : "");
        if (insn.address >= main_start && insn.address < main_end) called_by_main.insert(insn.op_str);
      }
      for (int k = 0; k < insn.operand_count; ++k) {
        const morvel::Operand& op = insn.operands[k];
        if (op.kind == morvel::OperandKind::mem && (op.flags & morvel::operand_store) != 0 && op.reg == 29)
          std::printf("%08x store to %d(sp): %s %s\n", insn.address, op.value, insn.mnemonic, insn.op_str);
      }
    }
  }
  std::printf("main calls:");
  for (const std::string& name : called_by_main) std::printf(" %s", name.c_str());
  std::printf("\n");
  return 0;
}
