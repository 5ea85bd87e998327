// SPDX-License-Identifier: MIT
// The MIPS32 listing-line formatter: label, word, mnemonic, operands and
// comment column of every operand format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "morvel/disasm.h"
#include "morvel/symtab.h"

namespace morvel {
namespace {

// Pins the exact text that disasm writes for one word at one address. A test lists its cases,
// expect_lines passes them one by one to format, and format calls disasm on a line that already
// holds text and hands the result back for comparison. The context is shared by the cases of a
// list, so whatever disasm stores in it during one call is still there for the next. The addresses
// in these lists are multiples of four, since a set bit 0 or 1 would send the word to the MIPS16
// decoder.
struct LineCase {
  uint32_t address;
  uint32_t word;
  const char* expected;
};

// Gives the finished line by value and drops the next address that disasm returns;
// ReturnsTheAddressOfTheNextWord checks that separately.
std::string format(DisasmContext& ctx, uint32_t address, uint32_t word) {
  // Text that would show up in the result if disasm appended to the line instead of replacing it.
  std::string line = "left over from an earlier call";
  disasm(ctx, line, address, word);
  return line;
}

// Carries on after a mismatch and prints address and word in hexadecimal, so one run shows which
// encodings of a list are affected.
void expect_lines(DisasmContext& ctx, const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases)
    EXPECT_EQ(format(ctx, c.address, c.word), c.expected)
        << std::hex << "address " << c.address << " word " << c.word;
}

// Without symbols the label is the address in eight digits and targets are hexadecimal. Branches
// count words from the following instruction: fffb is -5, so the bne at 80001010 goes to 80001014
// - 20 = 80001000. The jal field 48d is multiplied by four to give 1234 and takes its top bits
// from the address.
TEST(Disasm, ListsTheSampleProgramWithoutSymbols) {
  DisasmContext ctx;
  expect_lines(ctx, {
      {0x80001000, 0x27bdffe8, "80001000 27bdffe8 addiu   sp,sp,0xffe8                      # -24"},
      {0x80001004, 0xafbf0014, "80001004 afbf0014 sw      ra,20(sp)                         # 0x14"},
      {0x80001008, 0x0c00048d, "80001008 0c00048d jal     80001234                          # 0x80001234"},
      {0x8000100c, 0x00000000, "8000100c 00000000 nop"},
      {0x80001010, 0x1440fffb, "80001010 1440fffb bne     v0,zero,80001000                  # 0x80001000"},
      {0x8000101c, 0xffffffff, "8000101c ffffffff .word   ffffffff      # ...."},
      {0x80001020, 0x46241039, "80001020 46241039 c.ngle.d$f2,$f4"},
      {0x80001028, 0x00021100, "80001028 00021100 sll     v0,v0,0x4"},
      {0x8000102c, 0x0320f809, "8000102c 0320f809 jalr    t9"},
  });
}

// Repeats part of the sample program with names. The label column grows from 9 to 20 characters:
// the name right-aligned in 12, the offset left-aligned in 7, and a blank. Comments still start at
// column 60, so the padding before them shrinks by 11.
TEST(Disasm, ListsTheSampleProgramWithSymbols) {
  SymbolTable symbols;
  symbols.newsym("main", 0x80001000);
  symbols.newsym("checksum_region", 0x80001234);
  DisasmContext ctx;
  ctx.symbols = &symbols;
  expect_lines(ctx, {
      {0x80001000, 0x27bdffe8, "        main        27bdffe8 addiu   sp,sp,0xffe8           # -24"},
      {0x80001004, 0xafbf0014, "        main+0x4    afbf0014 sw      ra,20(sp)              # 0x14"},
      {0x80001008, 0x0c00048d, "        main+0x8    0c00048d jal     checksum_region        # 0x80001234"},
      {0x80001010, 0x1440fffb, "        main+0x10   1440fffb bne     v0,zero,main           # 0x80001000"},
  });
}

// Takes the operand formats one at a time; the notes between the cases name the fields in the
// order in which they are printed. The same 16 bits read differently by format: ori shows ffff as
// 65535 in its comment, while addiu shows fff7 as -9. Code fields are shifted down before
// printing, so 7000017f gives sdbbp 5 because 17f without its low six bits is 5.
TEST(Disasm, FormatsEveryOperandFormat) {
  DisasmContext ctx;
  expect_lines(ctx, {
      // G(rd),G(rs),G(rt)
      {0x80000000, 0x00851020, "80000000 00851020 add     v0,a0,a1"},
      {0x80000000, 0x00000005, "80000000 00000005 selsl   zero,zero,zero"},
      {0x80000000, 0x00e42029, "80000000 00e42029 max     a0,a3,a0"},
      // G(rt),G(rs),uimm: never sign-extended
      {0x80000000, 0x3528ffff, "80000000 3528ffff ori     t0,t1,0xffff                      # 65535"},
      // coprocessor branch
      {0x80000000, 0x45010003, "80000000 45010003 bc1t    80000010                          # 0x80000010"},
      // G(rs),G(rt),branch and G(rs),branch
      {0x00001000, 0x04810002, "00001000 04810002 bgez    a0,100c                           # 0x0000100c"},
      {0x80000000, 0x04110000, "80000000 04110000 bgezal  zero,80000004                     # 0x80000004"},
      // no operands: the mnemonic is still padded
      {0x80000000, 0x0000000c, "80000000 0000000c syscall "},
      {0x80000000, 0x42000008, "80000000 42000008 tlbp    "},
      {0x80000000, 0x42000018, "80000000 42000018 eret    "},
      // G(rt),G(rd)
      {0x80000000, 0x40422000, "80000000 40422000 cfc0    v0,a0"},
      // cofun: bits 0-24, no comment
      {0x80000000, 0x42000044, "80000000 42000044 cop0    0x44"},
      {0x80000000, 0x46000004, "80000000 46000004 cop1    0x4"},
      {0x80000000, 0x4a123456, "80000000 4a123456 cop2    0x123456"},
      {0x80000000, 0x4e000001, "80000000 4e000001 cop3    0x1"},
      // G(rs),G(rt); the trap code bits are not shown
      {0x80000000, 0x00850018, "80000000 00850018 mult    a0,a1"},
      {0x80000000, 0x008501b4, "80000000 008501b4 teq     a0,a1"},
      // G(rs)
      {0x80000000, 0x00800011, "80000000 00800011 mthi    a0"},
      {0x80000000, 0x03e00008, "80000000 03e00008 jr      ra"},
      // G(rd),G(rt),shamt
      {0x80000000, 0x00000040, "80000000 00000040 sll     zero,zero,0x1"},
      // G(rt),mem
      {0x80000000, 0x8fa2fff8, "80000000 8fa2fff8 lw      v0,-8(sp)                         # 0xfffffff8"},
      // G(rt),uimm
      {0x80000000, 0x3c048000, "80000000 3c048000 lui     a0,0x8000                         # 32768"},
      // G(rd)
      {0x80000000, 0x00001012, "80000000 00001012 mflo    v0"},
      // G(rd),G(rt),G(rs)
      {0x80000000, 0x00831004, "80000000 00831004 sllv    v0,v1,a0"},
      // G(rt),G(rs),simm
      {0x80000000, 0x2402fff7, "80000000 2402fff7 addiu   v0,zero,0xfff7                    # -9"},
      // G(rt),C(rd)
      {0x80000000, 0x40886000, "80000000 40886000 mtc0    t0,C0_SR"},
      {0x80000000, 0x401a7000, "80000000 401a7000 mfc0    k0,C0_EPC"},
      // G(rt),F(rd)
      {0x80000000, 0x44026000, "80000000 44026000 mfc1    v0,$f12"},
      // G(rt),N(rd)
      {0x80000000, 0x48042800, "80000000 48042800 mfc2    a0,$5"},
      {0x80000000, 0x7c021800, "80000000 7c021800 mfd     v0,$3"},
      {0x80000000, 0x4442f800, "80000000 4442f800 cfc1    v0,$31"},
      // C(rt),mem; F(rt),mem; N(rt),mem
      {0x80000000, 0xc18c0010, "80000000 c18c0010 lwc0    C0_SR,16(t4)                      # 0x10"},
      {0x80000000, 0xe3a8fffc, "80000000 e3a8fffc swc0    C0_BADVA,-4(sp)                   # 0xfffffffc"},
      {0x80000000, 0xc4840008, "80000000 c4840008 lwc1    $f4,8(a0)"},
      {0x80000000, 0xeba3fffc, "80000000 eba3fffc swc2    $3,-4(sp)                         # 0xfffffffc"},
      // F(fd),F(fs),F(ft); F(fd),F(fs); F(fs),F(ft)
      {0x80000000, 0x46041000, "80000000 46041000 add.s   $f0,$f2,$f4"},
      {0x80000000, 0x46202086, "80000000 46202086 mov.d   $f2,$f4"},
      {0x80000000, 0x4602003c, "80000000 4602003c c.lt.s  $f0,$f2"},
      // code10, code20
      {0x80000000, 0x0007000d, "80000000 0007000d break   7"},
      {0x80000000, 0x7000017f, "80000000 7000017f sdbbp   5"},
      // G(rs),simm
      {0x80000000, 0x048c000a, "80000000 048c000a teqi    a0,0xa                            # 10"},
      {0x80000000, 0x048effff, "80000000 048effff tnei    a0,0xffff                         # -1"},
      // G(rd),G(rs)
      {0x80000000, 0x0080100a, "80000000 0080100a ffs     v0,a0"},
      {0x80000000, 0x0080100b, "80000000 0080100b ffc     v0,a0"},
      // G(rs),N(rd)
      {0x80000000, 0x78802800, "80000000 78802800 mtd     a0,$5"},
      // jumpx without symbols
      {0x80001000, 0x7400048d, "80001000 7400048d jalx    80001234                          # 0x80001234"},
  });
}

// A comment repeats a number in the other base once it leaves the range 0 to 9, where both bases
// look alike. Immediates and shift counts are printed in hexadecimal and commented in decimal,
// offsets the other way round. Negative values count as outside the range, so -1(sp) is commented
// as 0xffffffff.
TEST(Disasm, CommentsImmediatesAndOffsetsFromTen) {
  DisasmContext ctx;
  expect_lines(ctx, {
      {0x80000000, 0x31280009, "80000000 31280009 andi    t0,t1,0x9"},
      {0x80000000, 0x3128000a, "80000000 3128000a andi    t0,t1,0xa                         # 10"},
      {0x80000000, 0x24020009, "80000000 24020009 addiu   v0,zero,0x9"},
      {0x80000000, 0x2402000a, "80000000 2402000a addiu   v0,zero,0xa                       # 10"},
      {0x80000000, 0x2402ffff, "80000000 2402ffff addiu   v0,zero,0xffff                    # -1"},
      {0x80000000, 0x00031243, "80000000 00031243 sra     v0,v1,0x9"},
      {0x80000000, 0x00031283, "80000000 00031283 sra     v0,v1,0xa                         # 10"},
      {0x80000000, 0x8fa20009, "80000000 8fa20009 lw      v0,9(sp)"},
      {0x80000000, 0x8fa2000a, "80000000 8fa2000a lw      v0,10(sp)                         # 0xa"},
      {0x80000000, 0x8fa2ffff, "80000000 8fa2ffff lw      v0,-1(sp)                         # 0xffffffff"},
      {0x80000000, 0x8fa28000, "80000000 8fa28000 lw      v0,-32768(sp)                     # 0xffff8000"},
  });
}

// The mnemonic field is eight wide and adds no separator of its own. c.ngle.s fills it completely
// and the operands follow without a blank, while the seven letters of bgezall leave one. nop is
// the exception that gets no padding.
TEST(Disasm, PadsMnemonicsToEightCharacters) {
  DisasmContext ctx;
  expect_lines(ctx, {
      {0x80000000, 0x46000039, "80000000 46000039 c.ngle.s$f0,$f0"},
      {0x80000000, 0x46200039, "80000000 46200039 c.ngle.d$f0,$f0"},
      {0x80000000, 0x47801020, "80000000 47801020 cvt.s.w $f0,$f2"},
      {0x80000000, 0x04930001, "80000000 04930001 bgezall a0,80000008                       # 0x80000008"},
      {0x80000000, 0x00000000, "80000000 00000000 nop"},
  });
}

// Targets are computed modulo 2^32. From fffffffc a branch of one word gives fffffffc + 4 + 4,
// which wraps to 4, and the most negative offset, 8000, taken at address 0 gives 4 - 20000 in
// hexadecimal, or fffe0004.
TEST(Disasm, BranchTargetsWrapAroundTheAddressSpace) {
  DisasmContext ctx;
  expect_lines(ctx, {
      // targets of 9 or less get no comment
      {0x00000000, 0x1000ffff, "00000000 1000ffff beq     zero,zero,0"},
      {0xfffffffc, 0x10000001, "fffffffc 10000001 beq     zero,zero,4"},
      {0x00000000, 0x10008000, "00000000 10008000 beq     zero,zero,fffe0004                # 0xfffe0004"},
      {0xfffffff8, 0x10000004, "fffffff8 10000004 beq     zero,zero,c                       # 0x0000000c"},
  });
}

// The 26-bit field supplies bits 2 to 27 and the top four bits come from the address of the jump.
// At 7fffff10 the field 1000000 becomes 4000000 and, with region 7, 74000000. The operand has no
// leading zeros, whereas the comment pads to eight digits: ffffffc against 0x0ffffffc.
TEST(Disasm, JumpsTakeTheRegionBitsOfTheirOwnAddress) {
  DisasmContext ctx;
  expect_lines(ctx, {
      {0x8ffffffc, 0x08000000, "8ffffffc 08000000 j       80000000                          # 0x80000000"},
      {0x8ffffffc, 0x0c000001, "8ffffffc 0c000001 jal     80000004                          # 0x80000004"},
      {0x0ffffffc, 0x0bffffff, "0ffffffc 0bffffff j       ffffffc                           # 0x0ffffffc"},
      {0x00000000, 0x08000002, "00000000 08000002 j       8"},
      {0x7fffff10, 0x09000000, "7fffff10 09000000 j       74000000                          # 0x74000000"},
  });
}

// Register 31 is the usual link register, so it is left out when rd names it. Other values are
// shown first, and that includes register 0: it prints as zero and is not mistaken for a missing
// operand.
TEST(Disasm, JalrShowsRdUnlessItIsRa) {
  DisasmContext ctx;
  expect_lines(ctx, {
      {0x80000000, 0x0320f809, "80000000 0320f809 jalr    t9"},
      {0x80000000, 0x03201009, "80000000 03201009 jalr    v0,t9"},
      {0x80000000, 0x03200009, "80000000 03200009 jalr    zero,t9"},
  });
}

// These fmt values are 16, 17 and 20 with bit 3 of the field set, and they decode like the plain
// ones: 47041000 has fmt 24 and lists as add.s, just as 46041000 with fmt 16 does.
TEST(Disasm, FloatingPointFmt24And25And28DecodeAsSingleDoubleAndWord) {
  DisasmContext ctx;
  expect_lines(ctx, {
      {0x80000000, 0x47041000, "80000000 47041000 add.s   $f0,$f2,$f4"},
      {0x80000000, 0x47241000, "80000000 47241000 add.d   $f0,$f2,$f4"},
      {0x80000000, 0x47801021, "80000000 47801021 cvt.d.w $f0,$f2"},
      {0x80000000, 0x4722003e, "80000000 4722003e c.le.d  $f0,$f2"},
  });
}

// The rt field selects the form. 1, 2 and 3 have names of their own and print no operands,
// although the word still holds a base register; 4 is wb with a memory operand; the other values
// tested stay cache with the field in decimal, as in 31,10(ra).
TEST(Disasm, CacheOpcodeFormsByRtField) {
  DisasmContext ctx;
  expect_lines(ctx, {
      {0x80000000, 0xbc810000, "80000000 bc810000 flushi  "},
      {0x80000000, 0xbc820000, "80000000 bc820000 flushd  "},
      {0x80000000, 0xbc830000, "80000000 bc830000 flushid "},
      {0x80000000, 0xbc840010, "80000000 bc840010 wb      16(a0)                            # 0x10"},
      {0x80000000, 0xbc850000, "80000000 bc850000 cache   5,0(a0)"},
      {0x80000000, 0xbc80fff0, "80000000 bc80fff0 cache   0,-16(a0)                         # 0xfffffff0"},
      {0x80000000, 0xbfff000a, "80000000 bfff000a cache   31,10(ra)                         # 0xa"},
  });
}

// Bits that an instruction leaves unused must be zero for it to be recognised: 40886000 is an
// mtc0, but 40886001 with bit 0 set is data. The text after the word is not derived from the word
// itself. 70000002 contains the byte 70, a printable p, and still shows four dots, because this
// context has no target hook to read memory through.
TEST(Disasm, UnassignedEncodingsBecomeDataWords) {
  DisasmContext ctx;
  expect_lines(ctx, {
      {0x80000000, 0x0000000f, "80000000 0000000f .word   0000000f      # ...."},
      {0x80000000, 0x70000002, "80000000 70000002 .word   70000002      # ...."},
      {0x80000000, 0x0000010c, "80000000 0000010c .word   0000010c      # ...."},
      {0x80000000, 0x00201010, "80000000 00201010 .word   00201010      # ...."},
      {0x80000000, 0x40200000, "80000000 40200000 .word   40200000      # ...."},
      {0x80000004, 0x40886001, "80000004 40886001 .word   40886001      # ...."},
  });
}

// Replaces target memory with a small array and records the reads. It fixes both which byte values
// are printed as they are and how the hook is called.
TEST(Disasm, DataWordShowsPrintableBytesReadThroughTheTargetHook) {
  struct Memory {
    uint32_t base;
    std::vector<int32_t> bytes;
    std::vector<uint32_t> asked;
  } memory{0x80000100, {0x20, 0x7e, 0x1f, 0x7f, 'A', 'z', 0x80, 0x141}, {}};
  DisasmContext ctx;
  // The hook captures nothing and reaches the array through this pointer, so memory must outlive
  // the disasm calls.
  ctx.target.user = &memory;
  ctx.target.fn = [](void* user, int kind, uint32_t where, int size) -> int32_t {
    auto* m = static_cast<Memory*>(user);
    // A request of another kind or size is answered with 0 and is not recorded, so it would show
    // up as a gap in the list compared at the end.
    if (kind != target_memory_byte || size != 1) return 0;
    m->asked.push_back(where);
    // The index is the distance from base; the eight values cover the two words formatted below,
    // 80000100 to 80000107.
    return m->bytes[where - m->base];
  };
  EXPECT_EQ(format(ctx, 0x80000100, 0xffffffff), "80000100 ffffffff .word   ffffffff      #  ~..");
  EXPECT_EQ(format(ctx, 0x80000104, 0x0000000f), "80000104 0000000f .word   0000000f      # Az..");
  // Four single-byte reads per data word, in ascending address order and without repeats. A single
  // wider read would fail here even if the printed text were right.
  EXPECT_EQ(memory.asked, (std::vector<uint32_t>{0x80000100, 0x80000101, 0x80000102, 0x80000103,
                                                 0x80000104, 0x80000105, 0x80000106, 0x80000107}));
}

// Puts the label column and the target names side by side, because they follow different width
// rules. Symbols are added out of address order near the end of the list, so the lookup may not
// depend on the order of insertion.
TEST(Disasm, LabelsLinesAndTargetsWithSymbols) {
  SymbolTable symbols;
  symbols.newsym("main", 0x80001000);
  symbols.newsym("checksum_region", 0x80001234);
  // The odd address is the mark of a MIPS16 routine. jalx from MIPS32 code goes to such a routine,
  // so its target 80002000 is looked up as 80002001 and fits exactly.
  symbols.newsym("f16", 0x80002001);
  symbols.newsym("even32", 0x80003000);
  // The lengths of this name and the next are chosen for the comment column. The text before the
  // target is 47 characters and the offset field after it is 7, so a name of six letters ends
  // exactly at 60 and one of five at 59.
  symbols.newsym("target", 0x80005000);
  symbols.newsym("targe", 0x80006000);
  symbols.newsym("a_very_long_symbol_name_beyond_the_comment_column", 0x80004000);
  DisasmContext ctx;
  ctx.symbols = &symbols;
  expect_lines(ctx, {
      // below the lowest symbol: hex address
      {0x80000ffc, 0x00000000, "80000ffc 00000000 nop"},
      // names are cut to 12 characters in the label column only
      {0x80001234, 0x00000000, "checksum_reg        00000000 nop"},
      {0x80001000, 0x1000008c, "        main        1000008c beq     zero,zero,checksum_region       # 0x80001234"},
      {0x80001000, 0x10000000, "        main        10000000 beq     zero,zero,main+0x4     # 0x80001004"},
      // jalx looks the symbol up at target + 1
      {0x80001000, 0x74000800, "        main        74000800 jalx    f16                    # 0x80002000"},
      {0x80001000, 0x74000801, "        main        74000801 jalx    f16+0x4                # 0x80002004"},
      {0x80001000, 0x74000c00, "        main        74000c00 jalx    even32+0x1             # 0x80003000"},
      // a line of exactly 60 characters gets the comment with no space, 59 with one
      {0x80005000, 0x1000ffff, "      target        1000ffff beq     zero,zero,target       # 0x80005000"},
      {0x80006000, 0x1000ffff, "       targe        1000ffff beq     zero,zero,targe        # 0x80006000"},
      // a long target name pushes the comment past column 60; nothing is cut
      {0x80004000, 0x0c001000,
       "a_very_long_        0c001000 jal     a_very_long_symbol_name_beyond_the_comment_column       # 0x80004000"},
      {0x80004010, 0x1000fffc,
       "a_very_long_+0x10   1000fffc beq     zero,zero,a_very_long_symbol_name_beyond_the_comment_column+0x4   # 0x80004004"},
  });
}

// The addresses jump back across a symbol and below the first one, then forward again. A lookup
// that just moved on from its last hit would pass on ascending listings but still answer next for
// 80001004.
TEST(Disasm, LabelsStayRightWhenAddressesGoBackwards) {
  SymbolTable symbols;
  symbols.newsym("main", 0x80001000);
  symbols.newsym("next", 0x80002000);
  DisasmContext ctx;
  ctx.symbols = &symbols;
  expect_lines(ctx, {
      {0x80002004, 0x00000000, "        next+0x4    00000000 nop"},
      {0x80001004, 0x00000000, "        main+0x4    00000000 nop"},
      {0x80000ffc, 0x00000000, "80000ffc 00000000 nop"},
      {0x80002000, 0x00000000, "        next        00000000 nop"},
  });
}

// Checks the shape of the line for 262,144 words, first without and then with symbols: the word is
// the second token, the line has at most 99 characters and there is no newline. The limit of 99
// depends on these short symbol names; longer ones may exceed it, as other tests here show.
TEST(Disasm, EveryWordGivesALineWithTheWordAsSecondTokenWithinTheLayout) {
  SymbolTable symbols;
  symbols.newsym("main", 0x80000000);
  symbols.newsym("checksum_region", 0x80008000);
  const SymbolTable* const tables[] = {nullptr, &symbols};
  for (const SymbolTable* table : tables) {
    DisasmContext ctx;
    ctx.symbols = table;
    std::string line;
    // The seed must not be zero, since the shifts and xors below would then yield zero for ever.
    // Being fixed, it makes a failing word come up again on the next run.
    uint32_t x = 0x12345678;
    for (uint32_t i = 0; i < (1u << 18); ++i) {
      // All opcode/function pairs with varied middle bits, then pseudo-random words.
      uint32_t word;
      if (i < 4096 * 16) {
        // Bits 6 to 11 of i move up to the opcode, bits 26 to 31, and the low six bits become the
        // function field. The multiplier spreads the round number, 0 to 15, over the register and
        // shift fields; the mask keeps it out of opcode and function, so each pair appears in 16
        // variants.
        word = ((i & 0xfc0) << 20) | (i & 0x3f) | (((i >> 12) * 0x00424240u) & 0x03ffffc0);
      } else {
        // An xorshift step: three shift-and-xor lines whose order and distances belong together.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        word = x;
      }
      // Runs through 80000000 to 8000fffc in steps of four, so both symbols serve as labels and
      // the word is not taken for MIPS16 code.
      uint32_t address = 0x80000000u + 4 * (i & 0x3fff);
      ASSERT_EQ(disasm(ctx, line, address, word), address + 4);
      // Skips the blanks in front of a right-aligned name, then the label itself, then the gap
      // after it. That finds the word in both layouts without fixed columns.
      std::size_t first_end = line.find_first_not_of(' ');
      first_end = line.find(' ', first_end);
      std::size_t second = line.find_first_not_of(' ', first_end);
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08x", word);
      // Nine characters are compared so that the blank after the eight digits is checked too.
      ASSERT_EQ(line.substr(second, 9), std::string(hex) + " ") << line;
      ASSERT_LE(line.size(), 99u) << line;
      ASSERT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
}

// Instructions and data words both advance by four. From the last word of the address space the
// result wraps to 0, so a loop that tests for next > address would stop there.
TEST(Disasm, ReturnsTheAddressOfTheNextWord) {
  DisasmContext ctx;
  std::string line;
  EXPECT_EQ(disasm(ctx, line, 0x80000000, 0x00000000), 0x80000004u);
  EXPECT_EQ(disasm(ctx, line, 0x80000000, 0xffffffff), 0x80000004u);
  EXPECT_EQ(disasm(ctx, line, 0xfffffffc, 0x27bdffe8), 0x00000000u);
}

// Compares disasm with a direct dis16 call on the expected label, so the wording of MIPS16 lines
// stays out of this file and just the handover is tested.
TEST(Disasm, HandsMips16AddressesToDis16AfterTheLabelColumn) {
  SymbolTable symbols;
  symbols.newsym("f16", 0x80002001);
  // A hexadecimal label is passed on with 8 characters and a symbolic one with 19, both without a
  // closing blank, since dis16 writes that blank in front of the word.
  const struct {
    const SymbolTable* symbols;
    uint32_t address;
    const char* label;
  } cases[] = {
      {nullptr, 0x80002001, "80002000"},  // bit 0 cleared in the hex label
      {nullptr, 0x80002002, "80002002"},  // bit 1 kept
      {nullptr, 0x80002003, "80002002"},
      {&symbols, 0x80002001, "         f16       "},  // looked up with bit 0 set
      {&symbols, 0x80002003, "         f16+0x2   "},
  };
  for (const auto& c : cases) {
    DisasmContext ctx;
    ctx.symbols = c.symbols;
    std::string line;
    uint32_t next = disasm(ctx, line, c.address, 0x6a0a6b0b);
    // A second context keeps the direct call from depending on what disasm may have stored in the
    // first.
    DisasmContext direct;
    direct.symbols = c.symbols;
    std::string expected = c.label;
    uint32_t expected_next = dis16(direct, expected, c.address, 0x6a0a6b0b);
    EXPECT_EQ(line, expected) << std::hex << c.address;
    EXPECT_EQ(next, expected_next) << std::hex << c.address;
  }
}

// Two contexts are used in turn on the same words. One table makes the jal target main+0x234 and
// the other checksum_region, and the stack pointer is sp in one and $29 in the other, so settings
// leaking between them would change a line.
TEST(Disasm, ContextsWithDifferentSymbolsAndNamesAreIndependent) {
  SymbolTable first;
  first.newsym("main", 0x80001000);
  SymbolTable second;
  second.newsym("boot", 0x80000000);
  second.newsym("checksum_region", 0x80001234);
  DisasmContext a;
  a.symbols = &first;
  DisasmContext b;
  b.symbols = &second;
  b.regnames = regs_hw;
  std::string la;
  std::string lb;
  // The second round matters: by then both contexts have been used, so state left behind by one
  // would show in the other.
  for (int round = 0; round < 2; ++round) {
    disasm(a, la, 0x80001008, 0x0c00048d);
    disasm(b, lb, 0x80001008, 0x0c00048d);
    EXPECT_EQ(la, "        main+0x8    0c00048d jal     main+0x234             # 0x80001234");
    EXPECT_EQ(lb, "        boot+0x1008 0c00048d jal     checksum_region        # 0x80001234");
    disasm(a, la, 0x80001000, 0x27bdffe8);
    disasm(b, lb, 0x80001000, 0x27bdffe8);
    EXPECT_EQ(la, "        main        27bdffe8 addiu   sp,sp,0xffe8           # -24");
    EXPECT_EQ(lb, "        boot+0x1000 27bdffe8 addiu   $29,$29,0xffe8         # -24");
  }
}

// Name tables that the caller does not set are filled in by disasm itself, which writes to the
// context it is given. One call sets all three, including the floating-point table that an mtc0
// does not use.
TEST(Disasm, EmptyNameReferencesTakeTheirDefaults) {
  DisasmContext ctx;
  std::string line;
  disasm(ctx, line, 0x80000000, 0x40886000);
  EXPECT_EQ(ctx.regnames, regs_sw);
  EXPECT_EQ(ctx.c0regNames, c0reg);
  EXPECT_EQ(ctx.c1dRegNames, c1reg);

  // Tables have 32 entries because a register field has five bits. 46041000 holds the numbers 0, 2
  // and 4, which select fa, fc and fe.
  static const char* const fp_names[32] = {"fa", "fb", "fc", "fd", "fe", "ff", "fg", "fh",
                                           "", "", "", "", "", "", "", "",
                                           "", "", "", "", "", "", "", "",
                                           "", "", "", "", "", "", "", ""};
  // The mtc0 below writes register 12, hence the position of status. The general register table is
  // left unset in this context, and t0 still comes from the default, so each table is defaulted on
  // its own.
  static const char* const c0_names[32] = {"idx", "", "", "", "", "", "", "", "", "", "", "",
                                           "status", "", "", "", "", "", "", "", "", "", "", "",
                                           "", "", "", "", "", "", "", ""};
  DisasmContext custom;
  custom.c1dRegNames = fp_names;
  custom.c0regNames = c0_names;
  EXPECT_EQ(format(custom, 0x80000000, 0x46041000), "80000000 46041000 add.s   fa,fc,fe");
  EXPECT_EQ(format(custom, 0x80000000, 0x40886000), "80000000 40886000 mtc0    t0,status");
  // The "$n" formats do not go through a reference.
  EXPECT_EQ(format(custom, 0x80000000, 0x4442f800), "80000000 4442f800 cfc1    v0,$31");
}

// Register names from the caller have no length limit: the line grows and nothing is cut. With the
// text far past column 60 the comment follows directly, without a blank.
TEST(Disasm, LongRegisterNamesOfAClientTableGrowTheLine) {
  const std::string long_name(150, 'r');
  // The 32 pointers share the buffer of long_name, which therefore must not change or go away
  // while the table is in use.
  std::vector<const char*> names(32, long_name.c_str());
  // Entry 29 is the stack pointer, the base register of the load below, so the line mixes a short
  // and a long name.
  names[29] = "stack";
  DisasmContext ctx;
  ctx.regnames = names.data();
  EXPECT_EQ(format(ctx, 0x80000000, 0x8fbf0014),
            "80000000 8fbf0014 lw      " + long_name + ",20(stack)# 0x14");
  EXPECT_EQ(format(ctx, 0x80000000, 0x00851020),
            "80000000 00851020 add     " + long_name + "," + long_name + "," + long_name);
}

}  // namespace
}  // namespace morvel
