// SPDX-License-Identifier: MIT
// Shared pieces of the formatter fuzz targets: reading the fuzz input, a
// target-access hook that answers from it, and the checks every listing line
// must pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "morvel/branch.h"
#include "morvel/disasm.h"
#include "morvel/symtab.h"
#include "morvel/target.h"

namespace fuzzdis {

[[noreturn]] inline void fail(const char* what, uint32_t address, uint32_t word) {
  std::fprintf(stderr, "formatter invariant broken at %08x word %08x: %s\n",
               static_cast<unsigned>(address), static_cast<unsigned>(word), what);
  std::abort();
}

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool more(std::size_t n = 1) const { return static_cast<std::size_t>(end - p) >= n; }
  uint8_t u8() { return p < end ? *p++ : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    return v;
  }
};

// Register values and memory bytes derived from a seed: the same question
// always gets the same answer, memory bytes are 0 to 255.
struct HookState {
  uint32_t seed = 0;
};

inline int32_t hook(void* user, int kind, uint32_t where, int size) {
  const HookState& s = *static_cast<const HookState*>(user);
  uint32_t x = s.seed ^ (where * 0x9E3779B1u) ^ (static_cast<uint32_t>(kind) << 29);
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  if (kind == morvel::target_memory_byte) return static_cast<int32_t>(x & 0xFF);
  (void)size;
  // Registers: often 0, sometimes negative, sometimes positive.
  switch (x & 3) {
    case 0: return 0;
    case 1: return -static_cast<int32_t>(x >> 8);
    default: return static_cast<int32_t>(x >> 4);
  }
}

// Fills a symbol table from the input: up to 15 symbols, printable names.
inline void read_symbols(Reader& in, morvel::SymbolTable& symtab, uint32_t near) {
  int n = in.u8() & 15;
  for (int i = 0; i < n && in.more(); ++i) {
    uint32_t value = near + (static_cast<uint32_t>(in.u8()) << 8 | in.u8()) - 0x8000;
    if (in.u8() & 1) value = in.u32();
    std::size_t len = in.u8() % 40;
    std::string name;
    for (std::size_t k = 0; k < len; ++k) name.push_back(static_cast<char>(0x21 + in.u8() % 94));
    symtab.newsym(name, value);
  }
}

inline void check_line(const std::string& line, uint32_t address, uint32_t word) {
  if (line.empty()) fail("empty line", address, word);
  for (char c : line) {
    if (c == '\n' || c == '\0' || c == '\r') fail("control character in line", address, word);
  }
}

inline const char* const* pick_names(uint8_t sel, const char* const* a, const char* const* b) {
  switch (sel & 3) {
    case 1: return a;
    case 2: return b;
    default: return nullptr;
  }
}

}  // namespace fuzzdis
