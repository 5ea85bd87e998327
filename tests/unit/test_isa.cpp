// SPDX-License-Identifier: MIT
// The instruction sets of the formatter (morvel/isa.h): the Release 2 and
// MIPS16e tables beside the classic ones, their first-fit lookup and order,
// the text of each new encoding in both sets, the classic text kept for the
// instructions of both, the branch queries of the new control transfers,
// and the choice reaching the listing writer and the conversion pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mips16/dis16tbl.h"
#include "mips32/distbl.h"
#include "morvel/branch.h"
#include "morvel/convert.h"
#include "morvel/disasm.h"
#include "morvel/writers.h"

namespace morvel {
namespace {

// A word at an address, as the classic and as the Release 2 tables list it.
struct IsaCase {
  // Bit 0 selects the decoding: an odd address means MIPS16 and is listed with the bit cleared, so
  // 0x00400001 prints as 00400000.
  uint32_t address;
  // At an odd address a lone halfword sits in the upper 16 bits with zeros below, as in
  // 0x64f40000; an EXTEND pair fills the whole word, prefix first, as in 0xf70864f8.
  uint32_t word;
  const char* classic;
  // Serves both Release 2 and MIPS16e, because Isa::mips32r2 chooses both tables and the address
  // decides which of them applies.
  const char* r2;
};

// Builds a new context and an empty string on each call, so one listing cannot influence the next.
// The returned text has no newline; code that compares whole listings has to add it.
std::string line_of(Isa isa, uint32_t address, uint32_t word) {
  DisasmContext ctx;
  ctx.isa = isa;
  std::string line;
  disasm(ctx, line, address, word);
  return line;
}

// Lists each word under both sets, so a case also pins down what the classic set does with a new
// encoding. The checks are EXPECTs, so a mismatch does not hide the cases after it, and the trace
// shows the word in hex.
void expect_lines(const std::vector<IsaCase>& cases) {
  for (const IsaCase& c : cases) {
    EXPECT_EQ(line_of(Isa::classic, c.address, c.word), c.classic) << std::hex << c.word;
    EXPECT_EQ(line_of(Isa::mips32r2, c.address, c.word), c.r2) << std::hex << c.word;
  }
}

// Every new encoding of Release 2, the encodings the two sets decode
// differently, and classic instructions whose text Release 2 keeps.
TEST(Isa, Mips32WordsListByTheirOwnSet) {
  // Several operands are derived from their fields. In ext 0x7c623580, bits 15-11 hold 6, the size
  // less one, giving 0x7, and bits 10-6 hold the position 0x16. In ins 0x7c8238c4 the same fields
  // are last bit 7 and first bit 3, so the size is 7 - 3 + 1 = 5. Pairs such as 0x462e603c and
  // 0x462e663c differ only in the condition code, bits 10-8: 0 is left out of the text and 6 is
  // written as $fcc6.
  expect_lines({
      {0x80001000, 0x00851001, "80001000 00851001 selsr   v0,a0,a1",
       "80001000 00851001 movt    v0,a0,$fcc1"},
      {0x80001000, 0x0080100a, "80001000 0080100a ffs     v0,a0",
       "80001000 0080100a movz    v0,a0,zero"},
      {0x80001000, 0x0080100b, "80001000 0080100b ffc     v0,a0",
       "80001000 0080100b movn    v0,a0,zero"},
      {0x80001000, 0x0000000f, "80001000 0000000f .word   0000000f      # ....",
       "80001000 0000000f sync    "},
      {0x80001000, 0x0000010f, "80001000 0000010f .word   0000010f      # ....",
       "80001000 0000010f sync    0x4"},
      {0x80001000, 0x00800408, "80001000 00800408 .word   00800408      # ....",
       "80001000 00800408 jr.hb   a0"},
      {0x80001000, 0x0080f409, "80001000 0080f409 .word   0080f409      # ....",
       "80001000 0080f409 jalr.hb s8,a0"},
      {0x80001000, 0x0080fc09, "80001000 0080fc09 .word   0080fc09      # ....",
       "80001000 0080fc09 jalr.hb a0"},
      {0x80001000, 0x00000140, "80001000 00000140 sll     zero,zero,0x5",
       "80001000 00000140 pause   "},
      {0x80001000, 0x000000c0, "80001000 000000c0 sll     zero,zero,0x3",
       "80001000 000000c0 sll     zero,zero,0x3"},
      {0x80001000, 0x002411c2, "80001000 002411c2 .word   002411c2      # ....",
       "80001000 002411c2 ror     v0,a0,0x7"},
      {0x80001000, 0x00a41046, "80001000 00a41046 .word   00a41046      # ....",
       "80001000 00a41046 rorv    v0,a0,a1"},
      {0x80001000, 0x049f0010, "80001000 049f0010 .word   049f0010      # ....",
       "80001000 049f0010 synci   16(a0)                            # 0x10"},
      {0x80001000, 0x40026002, "80001000 40026002 .word   40026002      # ....",
       "80001000 40026002 mfc0    v0,$12,2"},
      {0x80001000, 0x40026000, "80001000 40026000 mfc0    v0,C0_SR",
       "80001000 40026000 mfc0    v0,C0_SR"},
      {0x80001000, 0x41442000, "80001000 41442000 .word   41442000      # ....",
       "80001000 41442000 rdpgpr  a0,a0"},
      {0x80001000, 0x41606000, "80001000 41606000 .word   41606000      # ....",
       "80001000 41606000 di      "},
      {0x80001000, 0x41626000, "80001000 41626000 .word   41626000      # ....",
       "80001000 41626000 di      v0"},
      {0x80001000, 0x41606020, "80001000 41606020 .word   41606020      # ....",
       "80001000 41606020 ei      "},
      {0x80001000, 0x42000020, "80001000 42000020 waiti   ",
       "80001000 42000020 wait    "},
      {0x80001000, 0x42000ca0, "80001000 42000ca0 cop0    0xca0",
       "80001000 42000ca0 wait    0x32"},
      {0x80001000, 0x44622000, "80001000 44622000 .word   44622000      # ....",
       "80001000 44622000 mfhc1   v0,$f4"},
      {0x80001000, 0x44e22000, "80001000 44e22000 .word   44e22000      # ....",
       "80001000 44e22000 mthc1   v0,$f4"},
      {0x80001000, 0x45040003, "80001000 45040003 .word   45040003      # ....",
       "80001000 45040003 bc1f    $fcc1,80001010                    # 0x80001010"},
      {0x80001000, 0x45000003, "80001000 45000003 bc1f    80001010                          # 0x80001010",
       "80001000 45000003 bc1f    80001010                          # 0x80001010"},
      {0x80001000, 0x451f0003, "80001000 451f0003 .word   451f0003      # ....",
       "80001000 451f0003 bc1tl   $fcc7,80001010                    # 0x80001010"},
      {0x80001000, 0x46201004, "80001000 46201004 cop1    0x201004",
       "80001000 46201004 sqrt.d  $f0,$f2"},
      {0x80001000, 0x4620600d, "80001000 4620600d cop1    0x20600d",
       "80001000 4620600d trunc.w.d $f0,$f12"},
      {0x80001000, 0x46241011, "80001000 46241011 cop1    0x241011",
       "80001000 46241011 movf.d  $f0,$f2,$fcc1"},
      {0x80001000, 0x46201012, "80001000 46201012 cop1    0x201012",
       "80001000 46201012 movz.d  $f0,$f2,zero"},
      {0x80001000, 0x4c4e6021, "80001000 4c4e6021 .word   4c4e6021      # ....",
       "80001000 4c4e6021 madd.d  $f0,$f2,$f12,$f14"},
      {0x80001000, 0x4c850000, "80001000 4c850000 mtc3    a1,$0",
       "80001000 4c850000 lwxc1   $f0,a1(a0)"},
      {0x80001000, 0x4c851008, "80001000 4c851008 .word   4c851008      # ....",
       "80001000 4c851008 swxc1   $f2,a1(a0)"},
      {0x80001000, 0x4c85200f, "80001000 4c85200f .word   4c85200f      # ....",
       "80001000 4c85200f prefx   4,a1(a0)"},
      {0x80001000, 0x462e663c, "80001000 462e663c c.lt.d  $f12,$f14",
       "80001000 462e663c c.lt.d  $fcc6,$f12,$f14"},
      {0x80001000, 0x462e603c, "80001000 462e603c c.lt.d  $f12,$f14",
       "80001000 462e603c c.lt.d  $f12,$f14"},
      {0x80001000, 0x70851002, "80001000 70851002 .word   70851002      # ....",
       "80001000 70851002 mul     v0,a0,a1"},
      {0x80001000, 0x70c70000, "80001000 70c70000 .word   70c70000      # ....",
       "80001000 70c70000 madd    a2,a3"},
      {0x80001000, 0x70821020, "80001000 70821020 .word   70821020      # ....",
       "80001000 70821020 clz     v0,a0"},
      {0x80001000, 0x7c623580, "80001000 7c623580 .word   7c623580      # ....",
       "80001000 7c623580 ext     v0,v1,0x16,0x7"},
      {0x80001000, 0x7c8238c4, "80001000 7c8238c4 .word   7c8238c4      # ....",
       "80001000 7c8238c4 ins     v0,a0,0x3,0x5"},
      {0x80001000, 0x7c0410a0, "80001000 7c0410a0 .word   7c0410a0      # ....",
       "80001000 7c0410a0 wsbh    v0,a0"},
      {0x80001000, 0x7c041420, "80001000 7c041420 .word   7c041420      # ....",
       "80001000 7c041420 seb     v0,a0"},
      {0x80001000, 0x7c041620, "80001000 7c041620 .word   7c041620      # ....",
       "80001000 7c041620 seh     v0,a0"},
      {0x80001000, 0x7c03e83b, "80001000 7c03e83b .word   7c03e83b      # ....",
       "80001000 7c03e83b rdhwr   v1,$29"},
      {0x80001000, 0xc0620000, "80001000 c0620000 lwc0    C0_ENTRYLO,0(v1)",
       "80001000 c0620000 ll      v0,0(v1)"},
      {0x80001000, 0xe0610000, "80001000 e0610000 swc0    C0_RANDOM,0(v1)",
       "80001000 e0610000 sc      at,0(v1)"},
      {0x80001000, 0xcfa30004, "80001000 cfa30004 lwc3    $3,4(sp)",
       "80001000 cfa30004 pref    3,4(sp)"},
      {0x80001000, 0xd7a20010, "80001000 d7a20010 .word   d7a20010      # ....",
       "80001000 d7a20010 ldc1    $f2,16(sp)                        # 0x10"},
      {0x80001000, 0xf7a20010, "80001000 f7a20010 .word   f7a20010      # ....",
       "80001000 f7a20010 sdc1    $f2,16(sp)                        # 0x10"},
      {0x80001000, 0x0085001c, "80001000 0085001c madd    a0,a1",
       "80001000 0085001c .word   0085001c      # ...."},
      {0x80001000, 0xbc810000, "80001000 bc810000 flushi  ",
       "80001000 bc810000 cache   1,0(a0)"},
      {0x80001000, 0x42000010, "80001000 42000010 rfe     ",
       "80001000 42000010 cop0    0x10"},
      {0x80001000, 0x27bdffe8, "80001000 27bdffe8 addiu   sp,sp,0xffe8                      # -24",
       "80001000 27bdffe8 addiu   sp,sp,0xffe8                      # -24"},
      {0x80001000, 0x46a01020, "80001000 46a01020 cop1    0xa01020",
       "80001000 46a01020 cvt.s.l $f0,$f2"},
  });
}

// Every MIPS16e row (save and restore with and without EXTEND, the frame
// size field 0 standing for 128 without one), and classic rows kept.
TEST(Isa, Mips16HalfwordsListByTheirOwnSet) {
  // The frame size is counted in units of 8 bytes. 0x6481 has 1 in its low four bits, hence 8,
  // while 0x6480 has 0 and lists 128. An EXTEND prefix supplies four higher bits from its bits
  // 7-4: f084 with 64e0 gives 0x80 units, which is 1024, and f221 with 64f0 gives 0x20 units,
  // which is 256.
  expect_lines({
      {0x00400001, 0x64f40000, "00400000 64f4     .half   64f4",
       "00400000 64f4     save    32,ra,s0-s1"},
      {0x00400001, 0xf70864f8, "00400000 f70864f8 .half   64f8",
       "00400000 f70864f8 save    a0-a1,64,ra,s0-s8"},
      {0x00400001, 0xf08464e0, "00400000 f08464e0 .half   64e0",
       "00400000 f08464e0 save    a0,1024,ra,s0"},
      {0x00400001, 0xf22164f0, "00400000 f22164f0 .half   64f0",
       "00400000 f22164f0 save    256,ra,s0-s3,a3"},
      {0x00400001, 0xf0126470, "00400000 f0126470 .half   6470",
       "00400000 f0126470 restore 128,ra,s0-s1,a2-a3"},
      {0x00400001, 0xf01e6400, "00400000 f01e6400 .half   6400",
       "00400000 f01e6400 restore a0-a3,128"},
      {0x00400001, 0x64810000, "00400000 6481     .half   6481",
       "00400000 6481     save    8"},
      {0x00400001, 0x64800000, "00400000 6480     .half   6480",
       "00400000 6480     save    128"},
      {0x00400001, 0x64130000, "00400000 6413     .half   6413",
       "00400000 6413     restore 24,s1"},
      {0x00400001, 0xec110000, "00400000 ec11     .half   ec11",
       "00400000 ec11     zeb     a0"},
      {0x00400001, 0xea310000, "00400000 ea31     .half   ea31",
       "00400000 ea31     zeh     v0"},
      {0x00400001, 0xe9910000, "00400000 e991     .half   e991",
       "00400000 e991     seb     s1"},
      {0x00400001, 0xefb10000, "00400000 efb1     .half   efb1",
       "00400000 efb1     seh     a3"},
      {0x00400001, 0xea800000, "00400000 ea80     .half   ea80",
       "00400000 ea80     jrc     v0"},
      {0x00400001, 0xe8a00000, "00400000 e8a0     .half   e8a0",
       "00400000 e8a0     jrc     ra"},
      {0x00400001, 0xedc00000, "00400000 edc0     .half   edc0",
       "00400000 edc0     jalrc   a1"},
      {0x00400001, 0xe8a10000, "00400000 e8a1     .half   e8a1",
       "00400000 e8a1     sdbbp   5"},
      {0x00400001, 0x65000000, "00400000 6500     nop     ",
       "00400000 6500     nop     "},
      {0x00400001, 0xe8400000, "00400000 e840     jalr    ra,s0",
       "00400000 e840     jalr    ra,s0"},
  });
}

// Each of these structs has an isa member with a default of its own, so all three are checked. A
// caller that sets nothing relies on them agreeing to get the classic text.
TEST(Isa, TheDefaultIsTheClassicSet) {
  EXPECT_EQ(DisasmContext{}.isa, Isa::classic);
  EXPECT_EQ(ListingOptions{}.isa, Isa::classic);
  EXPECT_EQ(ConvertOptions{}.isa, Isa::classic);
}

// The reference that the table lookups are measured against: a plain scan in table order. It works
// for both table types because it needs only their mask and match members.
template <class Rows>
std::size_t linear_first_fit(const Rows& rows, std::size_t count, uint32_t word) {
  // The lowest matching index wins, so a special case must stand before the general row that also
  // covers it. The word 0x00000140 fits sll as well as pause, and lists as pause only if that row
  // comes first.
  for (std::size_t r = 0; r < count; ++r)
    if ((word & rows[r].mask) == rows[r].match) return r;
  // No row fitted. The result is one past the rows searched, which the MIPS16e test uses by
  // searching one row fewer than the table holds.
  return count;
}

TEST(Isa, Release2LookupEqualsLinearFirstFit) {
  std::vector<uint32_t> words;
  // Adds 33 words for each row: its match and the 32 words one bit away from it. Flipping a bit
  // under the mask leaves the row and flipping one outside it does not, so these words lie on both
  // sides of each row's edge.
  for (const DisEntry& e : distbl_r2) {
    words.push_back(e.match);
    for (int bit = 0; bit < 32; ++bit) words.push_back(e.match ^ (uint32_t{1} << bit));
  }
  // A fixed seed gives the same words on every run, so a failure can be repeated.
  std::mt19937 rng(20261225);
  for (int i = 0; i < 200000; ++i) words.push_back(static_cast<uint32_t>(rng()));
  // Pairs each value of the top six bits with each value of the low six, 4096 words in all. The
  // constant has zeros in both of those fields, so it fills only the operand bits between them and
  // leaves op and fn as chosen.
  for (uint32_t op = 0; op < 64; ++op)
    for (uint32_t fn = 0; fn < 64; ++fn) words.push_back(op << 26 | fn | 0x00a5a500);
  // The comparison is of row indices, not of names or text, so choosing a different row with the
  // same name would also fail.
  for (uint32_t w : words) ASSERT_EQ(distbl_r2_row(w), linear_first_fit(distbl_r2, distbl_r2_size, w)) << std::hex << w;
}

TEST(Isa, Mips16eLookupEqualsLinearFirstFitForEveryHalfword) {
  for (uint32_t insn = 0; insn < 0x10000; ++insn) {
    // The last row is the terminator with a null name, so it is kept out of the scan. When nothing
    // fits, the scan returns dis16e_size - 1, which is that row's index, and dis16e_row must
    // return the same.
    const std::size_t want = linear_first_fit(dis16e, dis16e_size - 1, insn);
    // Behind an EXTEND prefix, so that the instruction is the halfword itself.
    ASSERT_EQ(dis16e_row(0xf0000000 | insn), want) << std::hex << insn;
  }
}

// The order of the Release 2 table: its own rows, each reached by its own
// match (no earlier row shadows it), then distbl's rows in distbl's order,
// less those it has not; the catch-all last. The MIPS16e table likewise,
// with every classic MIPS16 row.
TEST(Isa, TablesHoldTheirOwnRowsFirstThenTheClassicRowsInOrder) {
  // Counts the leading rows up to the first one named like distbl[0]. This finds the boundary only
  // while Release 2 keeps that classic row and no row of its own shares the name.
  std::size_t own = 0;
  while (own < distbl_r2_size && std::string_view(distbl_r2[own].name) != distbl[0].name) ++own;
  // Without a boundary the loops below would have nothing meaningful to compare, so the test stops
  // here.
  ASSERT_LT(own, distbl_r2_size);
  for (std::size_t r = 0; r < own; ++r) EXPECT_EQ(distbl_r2_row(distbl_r2[r].match), r) << distbl_r2[r].name;
  // c moves forward only, which makes this a check that the remaining rows are a subsequence of
  // distbl. Classic rows that Release 2 lacks are passed over; a row that is out of order or
  // unknown runs c to the end.
  std::size_t c = 0;
  for (std::size_t r = own; r < distbl_r2_size; ++r) {
    while (c < distbl_size && std::string_view(distbl[c].name) != distbl_r2[r].name) ++c;
    ASSERT_LT(c, distbl_size) << distbl_r2[r].name << " is no classic row, or out of order";
    // The search above goes by name alone, so the mask and match are compared separately to show
    // that it stopped at the same encoding.
    EXPECT_EQ(distbl_r2[r].mask, distbl[c].mask) << distbl_r2[r].name;
    EXPECT_EQ(distbl_r2[r].match, distbl[c].match) << distbl_r2[r].name;
    // Moves past the row just paired, so that two Release 2 rows with one name need two classic
    // rows and cannot both pair with the same one.
    ++c;
  }
  EXPECT_EQ(std::string_view(distbl_r2[distbl_r2_size - 1].name), ".word");
  // Taking the difference in size as the count of new rows holds only if no classic MIPS16 row is
  // dropped, the terminator included. The last loop checks this by comparing the tails row by row.
  const std::size_t own16 = dis16e_size - dis16tbl_size;
  // The match is a halfword, and an instruction without EXTEND is read from the upper half of the
  // word, hence the shift by 16.
  for (std::size_t r = 0; r < own16; ++r) EXPECT_EQ(dis16e_row(dis16e[r].match << 16), r) << dis16e[r].name;
  EXPECT_EQ(dis16e[dis16e_size - 1].name, nullptr);
  for (std::size_t r = 0; r < dis16tbl_size; ++r) {
    EXPECT_EQ(dis16e[own16 + r].match, dis16tbl[r].match);
    EXPECT_EQ(dis16e[own16 + r].mask, dis16tbl[r].mask);
  }
}

// A classic instruction has its classic text in both sets: every word that
// the classic table decodes to a row Release 2 keeps lists the same.
TEST(Isa, SharedInstructionsKeepTheirClassicText) {
  std::mt19937 rng(31);
  int compared = 0;
  for (int i = 0; i < 100000; ++i) {
    const uint32_t w = static_cast<uint32_t>(rng());
    const DisEntry& classic = *get_distbl(w);
    // The row number is used directly as an index, so the lookup has to return a valid row for any
    // random word.
    const DisEntry& r2 = distbl_r2[distbl_r2_row(w)];
    // Words that the two sets decode to different rows are skipped, since their text may differ.
    // 0x0080100a is one: ffs in the classic set, movz in Release 2.
    if (classic.mask != r2.mask || classic.match != r2.match || std::string_view(classic.name) != r2.name) continue;
    // Compares name a condition code other than 0 in Release 2.
    if (classic.format == fmt::fs_ft && (w >> 8 & 7) != 0) continue;
    ++compared;
    ASSERT_EQ(line_of(Isa::classic, 0x80001000, w), line_of(Isa::mips32r2, 0x80001000, w)) << std::hex << w;
  }
  // Guards against a test that passes by skipping: if the filters above rejected nearly all words,
  // the loop would compare nothing and still succeed.
  EXPECT_GT(compared, 10000);
}

TEST(Isa, BranchQueriesKnowTheNewControlTransfers) {
  struct Query {
    uint32_t address;
    uint32_t word;
    // The expected results are exact ints, so a query must return 1 for yes and not just some
    // nonzero value.
    int branch, conditional, jr, jal, likely;
  };
  const Query queries[] = {
      {0x80001000, 0x00800408, 1, 0, 1, 0, 0},  // jr.hb a0
      {0x80001000, 0x0080fc09, 1, 0, 0, 1, 0},  // jalr.hb a0
      {0x80001000, 0x45040003, 1, 1, 0, 0, 0},  // bc1f $fcc1
      {0x80001000, 0x451d0003, 1, 1, 0, 0, 0},  // bc1t $fcc7
      {0x80001000, 0x451f0003, 1, 1, 0, 0, 1},  // bc1tl $fcc7
      {0x80001000, 0x45010003, 1, 1, 0, 0, 0},  // bc1t (classic)
      {0x80001000, 0x7c623580, 0, 0, 0, 0, 0},  // ext
      {0x00400001, 0xea800000, 1, 0, 1, 0, 0},  // jrc v0
      {0x00400001, 0xe8a00000, 1, 0, 1, 0, 0},  // jrc ra
      {0x00400001, 0xedc00000, 1, 0, 1, 1, 0},  // jalrc a1, counted as jalr is
      {0x00400001, 0x64f40000, 0, 0, 0, 0, 0},  // save
  };
  // Puts each word to all the queries, so a transfer is also checked for what it is not: jalr.hb
  // must count as jal but not as jr, and ext as no branch at all.
  for (const Query& q : queries) {
    EXPECT_EQ(is_branch(q.address, q.word), q.branch) << std::hex << q.word;
    EXPECT_EQ(is_conditional_branch(q.address, q.word), q.conditional) << std::hex << q.word;
    EXPECT_EQ(is_jr(q.address, q.word), q.jr) << std::hex << q.word;
    EXPECT_EQ(is_jal(q.address, q.word), q.jal) << std::hex << q.word;
    // is_branch_likely takes no address and so cannot tell a MIPS16 halfword from a MIPS32 word.
    // It is asked only at even addresses, and the likely column of the odd rows goes unused.
    if ((q.address & 1) == 0) {
      EXPECT_EQ(is_branch_likely(q.word), q.likely) << std::hex << q.word;
    }
  }
  // Targets: the register of jr.hb and jrc, the offset of bc1f $fcc1.
  TargetAccess target{[](void*, int kind, uint32_t where, int) -> int32_t {
                        // Stands in for the registers: register n reads as 0x1000 + n, so the
                        // computed target reveals which register was asked for. Any other kind of
                        // access reads as 0.
                        return kind == target_register ? static_cast<int32_t>(0x1000 + where) : 0;
                      },
                      nullptr};
  // a0 is register 4, hence 0x1004.
  EXPECT_EQ(branch_target_address(0x80001000, 0x00800408, target), 0x1004u);
  // The offset counts words from the instruction after the branch: 0x80001000 + 4 + 3 * 4 =
  // 0x80001010. No register value enters into it.
  EXPECT_EQ(branch_target_address(0x80001000, 0x45040003, target), 0x80001010u);
  // v0 is register 2 and, on the next line, a1 is register 5, so the targets are 0x1002 and
  // 0x1005.
  EXPECT_EQ(mips16_branch_target_address(0x00400001, 0xea800000, target), 0x1002u);
  EXPECT_EQ(mips16_branch_target_address(0x00400001, 0xedc00000, target), 0x1005u);
}

// Release 2 words through the listing writer and the conversion pass: the
// lines of disasm with the set.
TEST(Isa, ListingWriterAndConvertListByTheChosenSet) {
  // ext v0,v1,0x16,0x7; ll v0,0(v1) at 0x80001000.
  const std::string srec = "S309800010007C623580D3\nS30980001004C062000040\n";
  // The expected text comes from disasm directly, with the two words repeated from the records.
  // Changing a word means changing it in both places, and the record's checksum too: the first
  // record's bytes from 09 to 80 sum to 0x22c, and the complement of 2c is D3.
  std::string expected;
  for (uint32_t a : {0x80001000u, 0x80001004u}) {
    expected += line_of(Isa::mips32r2, a, a == 0x80001000u ? 0x7c623580u : 0xc0620000u);
    expected += '\n';
  }
  // Runs the same input under both sets, with new options and output each time, so a choice that
  // is ignored shows up in one of the two runs.
  for (Isa isa : {Isa::classic, Isa::mips32r2}) {
    ConvertOptions options;
    options.isa = isa;
    std::string out;
    ConvertOutputs outputs;
    // The sink writes into the local string out, which therefore has to outlive the conversion.
    outputs.out = OutputSink::memory(out);
    const ConvertInput inputs[] = {ConvertInput::memory(srec)};
    ASSERT_EQ(convert(options, inputs, outputs).status, ConvertStatus::ok);
    // Release 2 must give the exact listing. For the classic set one mnemonic is enough to tell
    // them apart, since 0xc0620000 is lwc0 there and ll in Release 2.
    if (isa == Isa::mips32r2) EXPECT_EQ(out, expected);
    else EXPECT_NE(out.find("lwc0"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace morvel
