// SPDX-License-Identifier: MIT
// Disassembles code from its bytes, the mode and the byte order given:
// MIPS16 code at 0x80001000 and MIPS32 code at 0x8000101c, read from the
// image by address. No halfword is packed by hand.
#include <morvel/morvel.h>

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const morvel::LoadResult loaded = morvel::load_srecords(argv[1]);
  if (loaded.status != morvel::LoadStatus::ok) return 1;

  morvel::DisasmContext ctx;
  ctx.symbols = &loaded.symbols;
  std::string line;  // reused: it grows at the first line only
  struct Stretch {
    uint32_t start, end;
    morvel::Mode mode;
  };
  for (const Stretch& s : {Stretch{0x80001000, 0x80001008, morvel::Mode::mips16},
                           Stretch{0x8000101c, 0x80001028, morvel::Mode::mips32}}) {
    for (uint32_t address = s.start; address < s.end;) {
      uint8_t code[4];
      const std::size_t held = loaded.image.read(address, code, sizeof code);
      const std::size_t used =
          morvel::disassemble(ctx, line, code, held, address, s.mode, morvel::Endian::big);
      if (used == 0) break;  // too few bytes left for the instruction
      std::printf("%s\n", line.c_str());
      address += static_cast<uint32_t>(used);
    }
  }
  // The queries of branch.h take the word form: the mode in the address's
  // bit 0, the halfword at the address in bits 31-16.
  const uint32_t jr_ra = 0xe8200000;  // MIPS16 "jr ra" at 0x80001016
  std::printf("jr ra: jump register %d, call %d\n", morvel::is_jump_register(0x80001016 | 1, jr_ra),
              morvel::is_call(0x80001016 | 1, jr_ra));
  return 0;
}
