// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "mips16/dis16tbl.h"
#include "morvel/disasm.h"

namespace morvel {
namespace {

// Index of a row of dis16tbl, or -1 for none.
int row_of(const DisEntry* row) { return row == nullptr ? -1 : static_cast<int>(row - dis16tbl); }

// The first row that fits, found by walking the table up to its terminator.
int first_fit_by_walk(uint32_t insn) {
  for (int i = 0; dis16tbl[i].name != nullptr; ++i)
    if ((insn & dis16tbl[i].mask) == dis16tbl[i].match) return i;
  return -1;
}

TEST(Mips16Table, IndexedLookupEqualsFirstFitWalkForEveryHalfword) {
  for (uint32_t h = 0; h <= 0xffff; ++h) {
    // Behind a prefix the halfword itself is looked up, whatever it is.
    ASSERT_EQ(row_of(mips16_lookup(0xf0000000u | h)), first_fit_by_walk(h)) << std::hex << h;
    ASSERT_EQ(row_of(mips16_lookup(h << 16 | 0x1234)), first_fit_by_walk(mips16_insn(h << 16 | 0x1234)))
        << std::hex << h;
  }
}

TEST(Mips16Table, LookupPicksTheFirstFittingRowAndRejectsUnassignedPatterns) {
  struct Case { uint32_t word; int row; const char* name; } cases[] = {
      {0x65000000, 2, "nop"},      // nop wins over move
      {0x65010000, 35, "move"},
      {0x65ff0000, 35, "move"},
      {0xe8200000, 22, "jr"},      // jr ra
      {0xe8000000, 21, "jr"},      // jr rx
      {0xe9000000, 21, "jr"},
      {0xe8400000, 20, "jalr"},
      {0xe8c00000, -1, nullptr},   // jalr's pattern but for a masked bit
      {0xe9c00000, -1, nullptr},
      {0xe0030000, 52, "subu"},    // function bits 11
      {0xe7ff0000, 52, "subu"},
      {0xe0010000, 8, "addu"},     // function bits 01
      {0xe0000000, -1, nullptr},   // function bits 00
      {0xe0020000, -1, nullptr},   // function bits 10
      {0xe8010000, -1, nullptr},
      {0xf000f000, -1, nullptr},   // a prefix seen as the instruction
      {0xf7fff7ff, -1, nullptr},
      {0x18000000, 0, "jal"},
      {0x1fff0000, 1, "jalx"},
      {0x70000000, 16, "cmp"},     // immediate compare
      {0xe80a0000, 17, "cmp"},     // register compare
      {0xf0006500, 2, "nop"},      // the prefix is not looked up
      {0xf7ff6a08, 27, "li"},
      {0xd8000000, 55, "sw"},
      {0xe80e0000, 56, "xor"},
  };
  for (const auto& c : cases) {
    const DisEntry* row = mips16_lookup(c.word);
    ASSERT_EQ(row_of(row), c.row) << std::hex << c.word;
    if (row != nullptr) {
      EXPECT_STREQ(row->name, c.name) << std::hex << c.word;
    }
  }
}

TEST(Mips16Table, TerminatorEndsTheRowsAndIsAllZero) {
  int n = 0;
  while (dis16tbl[n].name != nullptr) ++n;
  EXPECT_EQ(n, 57);
  EXPECT_EQ(dis16tbl[57].mask, 0u);
  EXPECT_EQ(dis16tbl[57].match, 0u);
  EXPECT_EQ(dis16tbl[57].format, 0u);
}

TEST(Mips16Table, RegisterMapsNameAndNumberTheFields) {
  struct Case16 { int field; const char* name; int number; } c16[] = {
      {0, "s0", 16}, {1, "s1", 17}, {2, "v0", 2}, {3, "v1", 3},
      {4, "a0", 4},  {5, "a1", 5},  {6, "a2", 6}, {7, "a3", 7},
  };
  for (const auto& c : c16) {
    EXPECT_STREQ(gp16regs[c.field], c.name);
    EXPECT_EQ(gp16regNum[c.field], c.number);
  }
  struct Case32 { int number; const char* name; } c32[] = {
      {0, "zero"}, {1, "AT"}, {8, "t0"}, {16, "s0"}, {24, "t8"},
      {27, "k1"},  {28, "gp"}, {29, "sp"}, {30, "s8"}, {31, "ra"},
  };
  for (const auto& c : c32) EXPECT_STREQ(gp32regs[c.number], c.name) << c.number;
}

TEST(Mips16Queries, LengthAndPrefixTestsLookAtTheFirstHalfword) {
  struct Case { uint32_t address; uint32_t word; int extended; int two_halfwords; int size; uint32_t insn; } cases[] = {
      {0x401, 0xf0006a08, 1, 1, 4, 0x6a08},
      {0x401, 0xf7ffffff, 1, 1, 4, 0xffff},
      {0x401, 0x18000000, 0, 1, 4, 0x1800},  // jal
      {0x401, 0x1fff1234, 0, 1, 4, 0x1fff},  // jalx
      {0x401, 0x17ff0000, 0, 0, 2, 0x17ff},
      {0x401, 0x2000f000, 0, 0, 2, 0x2000},  // a prefix second counts for nothing
      {0x401, 0xe8000000, 0, 0, 2, 0xe800},
      {0x400, 0x6a080000, 0, 0, 4, 0x6a08},  // an even address is MIPS32 code
      {0x400, 0xf0006a08, 1, 1, 4, 0x6a08},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mips16_is_extended(c.word), c.extended) << std::hex << c.word;
    EXPECT_EQ(mips16_is_32bit(c.word), c.two_halfwords) << std::hex << c.word;
    EXPECT_EQ(instr_size(c.address, c.word), c.size) << std::hex << c.word;
    EXPECT_EQ(mips16_insn(c.word), c.insn) << std::hex << c.word;
  }
}

TEST(Mips16Queries, ImmediatesTakeSignAndScaleAloneAndThePrefixFieldsBehindAPrefix) {
  constexpr ImmMode u8_ps{8, false, false, true};
  constexpr ImmMode s8_pu{8, true, false, false};
  constexpr ImmMode u5_ps{5, false, false, true};
  constexpr ImmMode s4_sps{4, true, true, true};
  constexpr ImmMode s11_ps{11, true, false, true};
  struct Case { uint32_t word; ImmMode mode; int32_t scale; int32_t expected; } cases[] = {
      {0x92ff0000, u8_ps, 4, 1020},
      {0x4aff0000, s8_pu, 1, -1},
      {0x637f0000, s8_pu, 8, 1016},
      {0x63800000, s8_pu, 8, -1024},
      {0x8a9f0000, u5_ps, 2, 62},
      {0x446f0000, s4_sps, 1, -1},
      {0x44670000, s4_sps, 1, 7},
      {0x13ff0000, s11_ps, 1, 1023},
      {0x14000000, s11_ps, 1, -1024},
      // Behind a prefix: E 4-0 -> 15-11, E 10-5 -> 10-5, I 4-0 -> 4-0; no scale.
      {0xf7ff921f, u8_ps, 4, -1},
      {0xf7ff4a1f, s8_pu, 1, 65535},
      {0xf0104a00, s8_pu, 8, 32768},
      {0xf0204a01, s8_pu, 1, 33},
      {0xf00f4a00, s8_pu, 1, 30720},
      {0xf00f9200, u8_ps, 4, 30720},
      {0xf0109200, u8_ps, 4, -32768},
      // The short form: E 3-0 -> 14-11, E 10-4 -> 10-4, I 3-0 -> 3-0.
      {0xf7ff446f, s4_sps, 1, -1},
      {0xf00f4460, s4_sps, 1, -2048},
      {0xf3e04468, s4_sps, 1, 1000},
      {0xf0104460, s4_sps, 1, 16},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mips16_imm(mips16_insn(c.word), c.word, c.mode, c.scale), c.expected) << std::hex << c.word;
}

}  // namespace
}  // namespace morvel
