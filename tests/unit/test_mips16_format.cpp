// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mips16/dis16tbl.h"
#include "morvel/disasm.h"
#include "morvel/symtab.h"

namespace morvel {
namespace {

// What disasm leaves before handing a MIPS16 address over when no symbol
// labels it: the address, bit 0 cleared, in eight hexadecimal digits.
std::string hex_label(uint32_t address) {
  // The label is built by hand, so the expected text does not depend on the formatter under test.
  static constexpr char digits[] = "0123456789abcdef";
  // Starting from eight zeros gives the fixed width. The loop writes every position, so leading
  // zeros stay, as in 00000000 for address 1.
  std::string s(8, '0');
  // Only bit 0 goes, the MIPS16 mark. Bit 1 is part of the place, so 0x00400003 becomes 00400002.
  uint32_t a = address & ~1u;
  // The lowest four bits come out first, so the digits are filled in from the right end.
  for (int i = 7; i >= 0; --i, a >>= 4) s[static_cast<std::size_t>(i)] = digits[a & 0xf];
  return s;
}

// One call of dis16 and what it must give. Rows are filled by position and the first two fields
// share a type, so a swapped pair would still compile.
struct Row {
  // The halfword at the address sits in the upper 16 bits, the one after it in the lower.
  // 0x6a640000 is the short instruction 6a64 with an unused zero behind it; 0xf3e06a08 is the
  // prefix f3e0 and then 6a08.
  uint32_t word;
  // Usually odd, for MIPS16. Bit 1 matters to pc-relative loads, whose base is rounded down to a
  // word: b202 gives 0x00400018 both at 0x00400010 and at 0x00400012, as 0x00400010 + 8.
  uint32_t address;
  // The whole line, label included, so spacing and the comment's column are compared too.
  const char* line;
  // The address plus 2 or 4. Bit 0 is kept, so a caller that passes it back stays in MIPS16.
  uint32_t next;
};

// Runs the rows in [begin, end) through one context. The checks are EXPECT, so a wrong row is
// reported and the later ones still run.
void expect_lines(DisasmContext& ctx, const Row* begin, const Row* end) {
  for (const Row* r = begin; r != end; ++r) {
    // A fresh line for each row, since dis16 appends and would otherwise add to the text of the
    // row before.
    std::string line = hex_label(r->address);
    uint32_t next = dis16(ctx, line, r->address, r->word);
    EXPECT_EQ(line, r->line) << std::hex << r->word << " at " << r->address;
    EXPECT_EQ(next, r->next) << std::hex << r->word << " at " << r->address;
  }
}

// Branch targets count in halfwords from the end of the instruction: 2205 at 0x00400010 gives
// 0x00400010 + 2 + 5 * 2 = 0x0040001c. With a prefix the instruction is 4 bytes long: f0021000 has
// the offset 0x1000, so 0x00400010 + 4 + 0x2000 = 0x00402014.
TEST(Dis16, ListsEachInstructionKindAsOneExactLineAndReturnsItsLength) {
  // A prefix supplies the upper bits of the immediate: in f3e06a08 it gives 0x3e0 and 6a08 gives
  // 8, together 1000. Halfwords that form no instruction come out as .half, and behind a prefix
  // they still take 4 bytes, with only the second halfword as operand.
  const Row rows[] = {
      {0x65000000, 0x00400001, "00400000 6500     nop     ", 0x00400003},
      {0x65010000, 0x00400001, "00400000 6501     move    zero,s1", 0x00400003},
      {0x6a640000, 0x00400003, "00400002 6a64     li      v0,100                            # 0x00000064", 0x00400005},
      {0x6a050000, 0x00400001, "00400000 6a05     li      v0,5", 0x00400003},
      {0xf3e06a08, 0x00400001, "00400000 f3e06a08 li      v0,1000                           # 0x000003e8", 0x00400005},
      {0x22050000, 0x00400011, "00400010 2205     beqz    v0,40001c                         # 0x0040001c", 0x00400013},
      {0xf0021000, 0x00400011, "00400010 f0021000 b       402014                            # 0x00402014", 0x00400015},
      {0xb2020000, 0x00400013, "00400012 b202     lw      v0,8(pc)                          # 0x00400018", 0x00400015},
      {0xb2020000, 0x00400011, "00400010 b202     lw      v0,8(pc)                          # 0x00400018", 0x00400013},
      {0x4aff0000, 0x00400001, "00400000 4aff     addiu   v0,-1                             # 0xffffffff", 0x00400003},
      {0x63fc0000, 0x00400001, "00400000 63fc     addiu   sp,-32                            # 0xffffffe0", 0x00400003},
      {0xf7df63e0, 0x00400001, "00400000 f7df63e0 addiu   sp,65472                          # 0x0000ffc0", 0x00400005},
      {0x30400000, 0x00400001, "00400000 3040     sll     s0,v0,8", 0x00400003},
      {0xe8010000, 0x00400001, "00400000 e801     .half   e801", 0x00400003},
      {0xf000e801, 0x00400001, "00400000 f000e801 .half   e801", 0x00400005},
      {0x18100040, 0x00400001, "00400000 18100040 jal     8000100                           # 0x08000100", 0x00400005},
      {0x1c100040, 0x00400001, "00400000 1c100040 jalx    8000100                           # 0x08000100", 0x00400005},
      {0x67a80000, 0x00400001, "00400000 67a8     move    a1,t0", 0x00400003},
      {0x65780000, 0x00400001, "00400000 6578     move    k1,s0", 0x00400003},
      {0xe0b50000, 0x00400001, "00400000 e0b5     addu    a1,s0,a1", 0x00400003},
      {0xe0b70000, 0x00400001, "00400000 e0b7     subu    a1,s0,a1", 0x00400003},
      {0xf0006501, 0x00400001, "00400000 f0006501 move    zero,s1", 0x00400005},
  };
  // No symbols are set, so targets print as plain hexadecimal.
  DisasmContext ctx;
  expect_lines(ctx, std::begin(rows), std::end(rows));
}

// Short and prefixed forms of one instruction scale and sign their immediates differently, so both
// are listed. The short lw 9fdf scales its field, 31 * 4 = 124, while f0809fc0 takes 128 as it
// stands.
TEST(Dis16, EveryFormatWithAndWithoutPrefix) {
  // A shift field of 0 means 8 in the short form, but a prefixed shift by 0 really is 0
  // (f0003040). The three-operand addiu shows negative values without a comment, where the
  // two-operand one adds it. The jal at 0x80000000 takes its top four address bits from its own
  // place, giving 0x88000100.
  const Row rows[] = {
      {0x62050000, 0x00400001, "00400000 6205     sw      ra,20(sp)", 0x00400003},
      {0xf7ff621c, 0x00400001, "00400000 f7ff621c sw      ra,-4(sp)", 0x00400005},
      {0x92030000, 0x00400001, "00400000 9203     lw      v0,12(sp)", 0x00400003},
      {0xd3ff0000, 0x00400001, "00400000 d3ff     sw      v1,1020(sp)", 0x00400003},
      {0xf0109204, 0x00400001, "00400000 f0109204 lw      v0,-32764(sp)", 0x00400005},
      {0x8a850000, 0x00400001, "00400000 8a85     lh      a0,10(v0)", 0x00400003},
      {0xabbf0000, 0x00400001, "00400000 abbf     lhu     a1,62(v1)", 0x00400003},
      {0xcb420000, 0x00400001, "00400000 cb42     sh      v0,4(v1)", 0x00400003},
      {0xf7ff8a9e, 0x00400001, "00400000 f7ff8a9e lh      a0,-2(v0)", 0x00400005},
      {0x9fdf0000, 0x00400001, "00400000 9fdf     lw      a2,124(a3)", 0x00400003},
      {0xdfdf0000, 0x00400001, "00400000 dfdf     sw      a2,124(a3)", 0x00400003},
      {0xf0809fc0, 0x00400001, "00400000 f0809fc0 lw      a2,128(a3)", 0x00400005},
      {0x811f0000, 0x00400001, "00400000 811f     lb      s0,31(s1)", 0x00400003},
      {0xc3430000, 0x00400001, "00400000 c343     sb      v0,3(v1)", 0x00400003},
      {0xf7ffa11f, 0x00400001, "00400000 f7ffa11f lbu     s0,-1(s1)", 0x00400005},
      {0xb2ff0000, 0x00400007, "00400006 b2ff     lw      v0,1020(pc)                       # 0x00400400", 0x00400009},
      {0xf7ffb21f, 0x00400005, "00400004 f7ffb21f lw      v0,-1(pc)                         # 0x00400003", 0x00400009},
      {0x73c80000, 0x00400001, "00400000 73c8     cmp     v1,-56                            # 0xffffffc8", 0x00400003},
      {0x5cff0000, 0x00400001, "00400000 5cff     sltiu   a0,-1                             # 0xffffffff", 0x00400003},
      {0xf3e04a08, 0x00400001, "00400000 f3e04a08 addiu   v0,1000                           # 0x000003e8", 0x00400005},
      {0xf7ff541b, 0x00400001, "00400000 f7ff541b slti    a0,65531                          # 0x0000fffb", 0x00400005},
      {0x6aff0000, 0x00400001, "00400000 6aff     li      v0,255                            # 0x000000ff", 0x00400003},
      {0x0b040000, 0x00400001, "00400000 0b04     addiu   v1,pc,16                          # 0x00400010", 0x00400003},
      // Behind a prefix the immediate prints unsigned; the address adds it
      // sign-extended, as the processor does: 65535 is -1, 32768 is -32768.
      {0xf7ff0b1f, 0x00400003, "00400002 f7ff0b1f addiu   v1,pc,65535                       # 0x003fffff", 0x00400007},
      {0xf7ef0b1f, 0x00400003, "00400002 f7ef0b1f addiu   v1,pc,32767                       # 0x00407fff", 0x00400007},
      {0xf0100b00, 0x00400003, "00400002 f0100b00 addiu   v1,pc,32768                       # 0x003f8000", 0x00400007},
      {0xf7ff0b1f, 0x00000001, "00000000 f7ff0b1f addiu   v1,pc,65535                       # 0xffffffff", 0x00000005},
      {0x03ff0000, 0x00400001, "00400000 03ff     addiu   v1,sp,1020                        # 0x000003fc", 0x00400003},
      {0x01010000, 0x00400001, "00400000 0101     addiu   s1,sp,4", 0x00400003},
      {0xf0000629, 0x80000001, "80000000 f0000629 addiu   a2,sp,9", 0x80000005},  // 9: no comment
      {0xf000062a, 0x80000001, "80000000 f000062a addiu   a2,sp,10                          # 0x0000000a", 0x80000005},
      {0xf0000a2a, 0x80000005, "80000004 f0000a2a addiu   v0,pc,10                          # 0x8000000e", 0x80000009},
      {0xf7ff031f, 0x00400001, "00400000 f7ff031f addiu   v1,sp,65535                       # 0x0000ffff", 0x00400005},
      {0x44680000, 0x00400001, "00400000 4468     addiu   v1,a0,-8", 0x00400003},
      {0x44670000, 0x00400001, "00400000 4467     addiu   v1,a0,7", 0x00400003},
      {0xf3e04468, 0x00400001, "00400000 f3e04468 addiu   v1,a0,1000", 0x00400005},
      {0xf7ff446f, 0x00400001, "00400000 f7ff446f addiu   v1,a0,-1", 0x00400005},
      {0x63040000, 0x00400001, "00400000 6304     addiu   sp,32                             # 0x00000020", 0x00400003},
      {0xf01e6300, 0x00400001, "00400000 f01e6300 addiu   sp,61440                          # 0x0000f000", 0x00400005},
      {0xe1010000, 0x00400001, "00400000 e101     addu    s0,s1,s0", 0x00400003},
      {0x65ff0000, 0x00400001, "00400000 65ff     move    ra,a3", 0x00400003},
      {0x67270000, 0x00400001, "00400000 6727     move    s1,a3", 0x00400003},
      {0x67010000, 0x00400001, "00400000 6701     move    s0,AT", 0x00400003},
      {0x304c0000, 0x00400001, "00400000 304c     sll     s0,v0,3", 0x00400003},
      {0x33860000, 0x00400001, "00400000 3386     srl     v1,a0,1", 0x00400003},
      {0xf5003040, 0x00400001, "00400000 f5003040 sll     s0,v0,20", 0x00400005},
      {0xf7c03383, 0x00400001, "00400000 f7c03383 sra     v1,a0,31", 0x00400005},
      {0xf0003040, 0x00400001, "00400000 f0003040 sll     s0,v0,0", 0x00400005},
      {0x18100040, 0x80000001, "80000000 18100040 jal     88000100                          # 0x88000100", 0x80000005},
      {0xea6c0000, 0x00400001, "00400000 ea6c     and     v0,v1", 0x00400003},
      {0xea6a0000, 0x00400001, "00400000 ea6a     cmp     v0,v1", 0x00400003},
      {0xea6b0000, 0x00400001, "00400000 ea6b     neg     v0,v1", 0x00400003},
      {0xef1b0000, 0x00400001, "00400000 ef1b     divu    a3,s0", 0x00400003},
      {0x60fe0000, 0x00400001, "00400000 60fe     bteqz   3ffffe                            # 0x003ffffe", 0x00400003},
      {0x61050000, 0x00400001, "00400000 6105     btnez   40000c                            # 0x0040000c", 0x00400003},
      {0xf7ff601e, 0x00400001, "00400000 f7ff601e bteqz   400000                            # 0x00400000", 0x00400005},
      {0xec100000, 0x00400001, "00400000 ec10     mfhi    a0", 0x00400003},
      {0xed120000, 0x00400001, "00400000 ed12     mflo    a1", 0x00400003},
      {0xe8200000, 0x00400001, "00400000 e820     jr      ra", 0x00400003},
      {0xec400000, 0x00400001, "00400000 ec40     jalr    ra,a0", 0x00400003},
      {0x17ff0000, 0x00400011, "00400010 17ff     b       400010                            # 0x00400010", 0x00400013},
      {0x13ff0000, 0x00400011, "00400010 13ff     b       400810                            # 0x00400810", 0x00400013},
      {0x2a800000, 0x00400001, "00400000 2a80     bnez    v0,3fff02                         # 0x003fff02", 0x00400003},
      {0x22050000, 0x00400003, "00400002 2205     beqz    v0,40000e                         # 0x0040000e", 0x00400005},
      {0xe8e50000, 0x00400001, "00400000 e8e5     break   7", 0x00400003},
      {0xefe50000, 0x00400001, "00400000 efe5     break   63", 0x00400003},
      {0xeb440000, 0x00400001, "00400000 eb44     sllv    v0,v1", 0x00400003},
      {0xe8870000, 0x00400001, "00400000 e887     srav    a0,s0", 0x00400003},
      {0xec000000, 0x00400001, "00400000 ec00     jr      a0", 0x00400003},
      {0xe9000000, 0x00400001, "00400000 e900     jr      s1", 0x00400003},
      {0x1c000000, 0x80000001, "80000000 1c000000 jalx    80000000                          # 0x80000000", 0x80000005},
      {0xf000f000, 0x00400001, "00400000 f000f000 .half   f000", 0x00400005},
  };
  DisasmContext ctx;
  expect_lines(ctx, std::begin(rows), std::end(rows));
}

// A target prints as the nearest symbol at or below the address looked up, plus the distance. 2a07
// at 0x00400010 goes to 0x00400020, looked up as 0x00400021, and 0x00400021 - 0x00400011 gives
// loop+0x10. The comment still shows the even address.
TEST(Dis16, TargetsNameTheirSymbolsWithTheMips16Mark) {
  // Odd values are MIPS16 routines, even ones MIPS32. The table is only filled here, with no call
  // of build_index, so the lookups must work without one.
  SymbolTable syms;
  syms.newsym("loop", 0x400011);     // MIPS16 routine
  syms.newsym("far32", 0x08000100);  // MIPS32 routine
  syms.newsym("far16", 0x08000201);  // MIPS16 routine
  const Row rows[] = {
      // b to 400010: looked up at 400011, exactly the symbol.
      {0x17ff0000, 0x00400011, "00400010 17ff     b       loop                              # 0x00400010", 0x00400013},
      {0x2a070000, 0x00400011, "00400010 2a07     bnez    v0,loop+0x10                      # 0x00400020", 0x00400013},
      // jal looks up target + 1, jalx the target itself.
      {0x18100080, 0x00400001, "00400000 18100080 jal     far16                             # 0x08000200", 0x00400005},
      {0x18100040, 0x00400001, "00400000 18100040 jal     far32+0x1                         # 0x08000100", 0x00400005},
      {0x1c100040, 0x00400001, "00400000 1c100040 jalx    far32                             # 0x08000100", 0x00400005},
      // Below every symbol the target is plain hexadecimal.
      {0x1c000010, 0x00400001, "00400000 1c000010 jalx    40                                # 0x00000040", 0x00400005},
  };
  DisasmContext ctx;
  // The context holds just a pointer, so the table has to live as long as the context is used.
  ctx.symbols = &syms;
  expect_lines(ctx, std::begin(rows), std::end(rows));
}

// The branch 17ff goes to itself: -1 * 2 + 2 = 0, so the lookup at 0x00400011 hits the symbol
// exactly.
TEST(Dis16, LongTargetNamesAreCopiedWholeAndPushTheComment) {
  SymbolTable syms;
  // Far longer than the 12 characters a label has room for, and enough to run past column 60,
  // where the comment normally starts.
  std::string name(120, 'x');
  syms.newsym(name, 0x400011);
  DisasmContext ctx;
  ctx.symbols = &syms;
  std::string line = "00400010";
  EXPECT_EQ(dis16(ctx, line, 0x400011, 0x17ff0000), 0x400013u);
  // The operand starts at column 26 and the name ends at 146, so the comment can't stand at column
  // 60. It follows the seven spaces that take the place of an offset after an exact match.
  EXPECT_EQ(line, "00400010 17ff     b       " + name + "       # 0x00400010");
}

TEST(Dis16, AppendsToWhateverLabelTheLineHolds) {
  SymbolTable syms;
  syms.newsym("main", 0x400001);
  DisasmContext ctx;
  ctx.symbols = &syms;
  // This label is 19 characters wide, against 8 for a plain address. dis16 must leave it untouched
  // and only add behind it.
  std::string line = "        main+0x4   ";
  EXPECT_EQ(dis16(ctx, line, 0x400005, 0x6a640000), 0x400007u);
  // The comment still starts at column 60: 19 for the label, 24 for the instruction and 17 spaces,
  // where an 8-character label would need 28.
  EXPECT_EQ(line, "        main+0x4    6a64     li      v0,100                 # 0x00000064");
}

// Unlike dis16, disasm makes the label itself. An even address with bit 1 set also goes to the
// MIPS16 rules, and the returned address stays even: 0x00400002 gives 0x00400004.
TEST(Dis16, DisasmWritesTheLabelAndHandsOverEveryAddressWithALowBitSet) {
  SymbolTable syms;
  syms.newsym("tiny", 0x00500001);
  // The address comes before the word here, the reverse of Row. Both are uint32_t, so rows copied
  // from one table to the other compile but test the wrong thing.
  struct Case { uint32_t address; uint32_t word; const char* line; uint32_t next; } cases[] = {
      {0x00400011, 0x22050000, "00400010 2205     beqz    v0,40001c                         # 0x0040001c", 0x00400013},
      // Bit 1 alone: the same rules, with pc = the address.
      {0x00400002, 0x22050000, "00400002 2205     beqz    v0,40000e                         # 0x0040000e", 0x00400004},
      {0x00400003, 0xf0006501, "00400002 f0006501 move    zero,s1", 0x00400007},
      // The label is looked up with bit 0 set, so the routine's symbol fits exactly.
      {0x00500001, 0x6a640000, "        tiny        6a64     li      v0,100                 # 0x00000064", 0x00500003},
      {0x00500005, 0x17fd0000, "        tiny+0x4    17fd     b       tiny                   # 0x00500000", 0x00500007},
  };
  DisasmContext ctx;
  ctx.symbols = &syms;
  for (const auto& c : cases) {
    // The old text must be gone afterwards: disasm replaces the line where dis16 appends to it.
    std::string line = "stale text";
    EXPECT_EQ(disasm(ctx, line, c.address, c.word), c.next) << std::hex << c.address;
    EXPECT_EQ(line, c.line) << std::hex << c.address;
  }
}

// Covers all 65536 first halfwords, each with four second ones, and checks layout and length
// rather than the mnemonics.
TEST(Dis16, EveryHalfwordGetsTheTenCharacterColumnAndTheLengthInstrSizeGives) {
  DisasmContext ctx;
  std::string line;
  char column[16];
  // The counter must be wider than 16 bits, or it would wrap to 0 after 0xffff and the loop would
  // never end. Being unsigned, it also shifts into the top half without overflow.
  for (uint32_t h1 = 0; h1 <= 0xffff; ++h1) {
    // The second halfword matters only behind a prefix or in a jump: all zeros, a nop, one that is
    // no instruction, and all ones.
    for (uint32_t h2 : {0x0000u, 0x6500u, 0xe801u, 0xffffu}) {
      uint32_t word = h1 << 16 | h2;
      // instr_size is the reference for the length, so the two functions are held to agree on
      // every word tried.
      int size = instr_size(0x00400001, word);
      // Both forms are ten characters wide, 1 + 8 + 1 and 1 + 4 + 5, which keeps the mnemonics
      // aligned at column 18.
      if (size == 4)
        std::snprintf(column, sizeof column, " %04x%04x ", h1, h2);
      else
        std::snprintf(column, sizeof column, " %04x     ", h1);
      line = "00400000";
      // These checks are ASSERT, so a broken formatter stops at the first bad word instead of
      // reporting up to 262144 of them.
      ASSERT_EQ(dis16(ctx, line, 0x00400001, word), 0x00400001u + static_cast<uint32_t>(size)) << std::hex << word;
      ASSERT_EQ(line.substr(8, 10), column) << std::hex << word;
      // 8 for the label, 10 for the halfwords and 8 for the mnemonic make 26. Checking this first
      // also makes sure that index 18 below exists.
      ASSERT_GE(line.size(), 26u) << std::hex << word;  // mnemonic padded to 8
      ASSERT_NE(line[18], ' ') << std::hex << word;
    }
  }
}

}  // namespace
}  // namespace morvel
