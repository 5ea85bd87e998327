// SPDX-License-Identifier: MIT
// morvel-syms' MIPS16 rules as functions other programs call: which symbols
// are MIPS16 code, and the marks where the listing must return to MIPS32,
// on tables of sections and symbols (the ELF files are the selection tests').
#include <gtest/gtest.h>

#include <gelf.h>

#include <cstdio>
#include <string>
#include <vector>

#include "syms/elf_symbols.h"

namespace {

using morvel::syms::code_mark;
using morvel::syms::CodeMark;
using morvel::syms::Mark;
using morvel::syms::mode_marks;
using morvel::syms::Placed;
using morvel::syms::Section;

TEST(Mips16Rules, OddFunctionsAndStOtherMarkTheCode) {
  struct Case {
    unsigned char type, other;
    uint64_t value;
    bool micromips_file;
    CodeMark want;
  };
  const Case cases[] = {
      {STT_FUNC, 0xf0, 0x1000, false, CodeMark::mips16},     // marked (a relocatable file)
      {STT_OBJECT, 0xf0, 0x1000, false, CodeMark::mips16},   // a marked label
      {STT_FUNC, 0x00, 0x1001, false, CodeMark::mips16},     // odd function (a linked file)
      {STT_FUNC, 0x02, 0x1001, false, CodeMark::mips16},     // visibility bits do not matter
      {STT_OBJECT, 0x00, 0x1001, false, CodeMark::none},     // odd data is data
      {STT_NOTYPE, 0x00, 0x1001, false, CodeMark::none},
      {STT_FUNC, 0x00, 0x1000, false, CodeMark::none},       // an even MIPS32 function
      {STT_FUNC, 0x80, 0x1000, false, CodeMark::micromips},  // marked microMIPS
      {STT_FUNC, 0x00, 0x1001, true, CodeMark::micromips},   // odd in a microMIPS file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_mark(c.type, c.other, c.value, c.micromips_file), c.want)
        << int(c.type) << " " << int(c.other) << " " << c.value << " " << c.micromips_file;
  }
}

std::vector<std::string> texts(const std::vector<Mark>& marks) {
  std::vector<std::string> out;
  for (const Mark& m : marks) {
    char v[16];
    std::snprintf(v, sizeof v, "%08x ", m.address);
    out.push_back(v + m.name);
  }
  return out;
}

TEST(Mips16Rules, MarksAtSectionStartsAndAtTheEndsOfMips16Functions) {
  const std::vector<Section> sections = {
      {1, 0x1000, 0x100, 16, ".text"}, {2, 0x1100, 0x20, 16, ".rodata"}, {3, 0x2000, 0x10, 4, ".data"}};
  struct Case {
    const char* what;
    std::vector<Placed> symbols;
    bool relocatable;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"sections without symbols get marks; a function's end followed by 16 bytes (the alignment) too",
       {{0x1000, 0x20, 1, "f", true}, {0x1030, 4, 1, "g", false}},
       false,
       {"00001100 .rodata", "00002000 .data", "00001020 f.end"}},
      {"fewer bytes than the alignment up to the next symbol are padding: no mark",
       {{0x1000, 0x22, 1, "f", true}, {0x1030, 4, 1, "g", false}, {0x1100, 0, 2, "tab", false},
        {0x2000, 0, 3, "d", false}},
       false,
       {}},
      {"no mark where a symbol stands, where a sized one covers the end, or at the section's end",
       {{0x1000, 0x20, 1, "f", true}, {0x1020, 0, 1, "here", false}, {0x1040, 0x10, 1, "g", true},
        {0x104c, 0x20, 1, "inner", false}, {0x10f0, 0x10, 1, "last", true}},
       false,
       {"00001100 .rodata", "00002000 .data"}},
      {"a MIPS32 function's end gets no mark",
       {{0x1000, 0x20, 1, "f", false}},
       false,
       {"00001100 .rodata", "00002000 .data"}},
      {"relocatable: no section starts; symbols of another section do not stand at the end",
       {{0x1000, 0x20, 1, "f", true}, {0x1020, 0, 2, "elsewhere", false}},
       true,
       {"00001020 f.end"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(mode_marks(sections, c.symbols, c.relocatable)), c.want) << c.what;
  }
}

TEST(Mips16Rules, AddressesWrapAroundModulo2To32) {
  // An offset moved the section to the top of the address space: its end
  // lies past 2^32, and the function's end wraps around to 0.
  const std::vector<Section> sections = {{1, 0xffffffe0, 0x40, 16, ".text"}};
  const std::vector<Placed> symbols = {{0xffffffe0, 0x20, 1, "f", true}};
  EXPECT_EQ(texts(mode_marks(sections, symbols, false)), std::vector<std::string>{"00000000 f.end"});
  // A symbol at 0 stands there.
  const std::vector<Placed> taken = {{0xffffffe0, 0x20, 1, "f", true}, {0, 0, 1, "zero", false}};
  EXPECT_TRUE(mode_marks(sections, taken, false).empty());
}

TEST(Mips16Rules, ManySymbolsOutOfOrderMarkAsFewDo) {
  // Enough symbols, in no order, that the tables of where they stand and
  // what they cover are built as a large table is: every third function's
  // end has a symbol, every fifth lies inside a sized object, the others
  // get their mark, in the order the functions come.
  const std::vector<Section> sections = {{1, 0x10000, 0x10000, 4, ".text"}, {2, 0x40000, 0x100, 4, ".data"}};
  std::vector<std::string> names;
  constexpr uint32_t count = 211;  // a prime: i * 97 % count visits every i once
  names.reserve(2 * count);
  std::vector<Placed> symbols = {{0x10000, 0, 1, "start", false}, {0x40000, 0, 2, "data", false}};
  std::vector<std::string> want;
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t i = n * 97 % count + 1;
    const uint32_t at = 0x10000 + 0x40 * i;
    names.push_back("f" + std::to_string(i));
    symbols.push_back({at, 0x10, 1, names.back(), true});
    if (i % 3 == 0) {
      names.push_back("after" + std::to_string(i));
      symbols.push_back({at + 0x10, 0, 1, names.back(), false});
    } else if (i % 5 == 0) {
      names.push_back("around" + std::to_string(i));
      symbols.push_back({at + 0x8, 0x20, 1, names.back(), false});
    } else {
      char text[16];
      std::snprintf(text, sizeof text, "%08x ", at + 0x10);
      want.push_back(text + names.back() + ".end");
    }
  }
  EXPECT_EQ(texts(mode_marks(sections, symbols, false)), want);
}

}  // namespace
