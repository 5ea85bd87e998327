// SPDX-License-Identifier: MIT
// The classic names of morvel/classic_names.h, which code written for
// earlier versions uses, beside the names to use now; and the version of
// the library the program runs with (morvel/version.h).
#include <morvel/morvel.h>

#include <cstdio>
#include <cstring>
#include <string>

int main() {
  morvel::SymbolTable table;
  table.newsym("main", 0x80001000);  // add_symbol
  table.newsym("fn16", 0x80002001);
  table.build_index();

  std::string label;
  if (table.adr2symoff(label, 0x80001008, 0)) std::printf("adr2symoff: \"%s\"\n", label.c_str());  // label_of
  int tiny = 0;
  table.setTiny(0x80002000, tiny);  // mode_at
  std::printf("setTiny: %d\n", tiny);
  std::string list;
  table.prsyms(list);  // append_symbol_list
  std::printf("%s", list.c_str());

  morvel::DisasmContext ctx;
  ctx.symbols = &table;
  std::string line;
  morvel::disasm(ctx, line, 0x80001000, 0x27bdffe8);  // disassemble
  std::printf("%s\n", line.c_str());
  const uint32_t next = morvel::disasm(ctx, line, 0x80002001, 0x6a640000);  // MIPS16: the mark in bit 0
  std::printf("%s\nnext %08x, size %d\n", line.c_str(), next, morvel::instr_size(0x80002001, 0x6a640000));
  std::printf("jal: %d\n", morvel::is_jal(0x80001004, 0x0c00048d));  // is_call

  std::printf("library %d.x, header and library agree: %s\n", MORVEL_VERSION_MAJOR,
              std::strcmp(morvel::version(), MORVEL_VERSION_STRING) == 0 ? "yes" : "no");
  return 0;
}
