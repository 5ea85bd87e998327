// SPDX-License-Identifier: MIT
// Lists an S-record file by the MIPS32 Release 2 tables (and MIPS16e for
// MIPS16 code), then a few words that the two instruction sets decode
// differently, once by each.
#include <morvel/morvel.h>

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  morvel::ConvertOptions options;
  options.isa = morvel::Isa::mips32r2;
  const morvel::ConvertInput inputs[] = {morvel::ConvertInput::file(argv[1])};
  std::string out;
  morvel::ConvertOutputs outputs;
  outputs.out = morvel::OutputSink::memory(out);
  if (morvel::convert(options, inputs, outputs).status != morvel::ConvertStatus::ok) return 1;
  std::fputs(out.c_str(), stdout);

  // ll, ext, rdhwr, bc1t on condition code 1, and the MIPS16e save.
  const struct {
    uint32_t address, word;
  } words[] = {{0x80002000, 0xc0620000}, {0x80002004, 0x7c623580}, {0x80002008, 0x7c03e83b},
               {0x8000200c, 0x4505fffc}, {0x80002011, 0x64f40000}};
  for (morvel::Isa isa : {morvel::Isa::classic, morvel::Isa::mips32r2}) {
    morvel::DisasmContext ctx;
    ctx.isa = isa;
    std::printf("%s:\n", isa == morvel::Isa::classic ? "classic" : "mips32r2");
    std::string line;
    for (const auto& w : words) {
      morvel::disasm(ctx, line, w.address, w.word);
      std::printf("%s\n", line.c_str());
    }
  }
  return 0;
}
