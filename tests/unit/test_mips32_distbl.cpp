// SPDX-License-Identifier: MIT
// The MIPS32 opcode table: first-fit lookup and the register-name tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "mips32/distbl.h"
#include "morvel/disasm.h"

namespace morvel {
namespace {

// Reference lookup: the first row in table order that the word fits.
const DisEntry* linear_first_fit(uint32_t word) {
  for (const DisEntry& e : distbl)
    if ((word & e.mask) == e.match) return &e;
  return nullptr;
}

TEST(Distbl, IndexedLookupEqualsLinearFirstFitForEveryOpcodeAndFunction) {
  // Patterns for the bits outside opcode and function: all clear, all set,
  // and values that make the rs, rt, rd and sa fields take the numbers the
  // exact rows test (cop0 operations, bcN conditions, cache forms, ...).
  const uint32_t others[] = {0x00000000, 0x03ffffc0, 0x02000000, 0x00010000, 0x00020000,
                             0x00030000, 0x00040000, 0x001f0000, 0x00200000, 0x00400000,
                             0x00800000, 0x00c00000, 0x01000000, 0x01010000, 0x01800000,
                             0x0000f800, 0x000007c0, 0x00000400, 0x02a5a5c0, 0x015a5a40};
  for (uint32_t op = 0; op < 64; ++op)
    for (uint32_t fn = 0; fn < 64; ++fn)
      for (uint32_t rest : others) {
        uint32_t word = (op << 26) | rest | fn;
        ASSERT_EQ(get_distbl(word), linear_first_fit(word)) << std::hex << word;
      }
}

// The rows of the keys the one-byte table leaves open come from a second
// table by one 5-bit field (bits 6, 11, 16 or 21 up), else from the key's
// rows. Every value of every such field, the other bits of the word clear,
// set or mixed, against the walk of the table; and distbl_scan, called for
// any key, must answer as the walk does too.
TEST(Distbl, SecondLevelEqualsLinearFirstFitForEveryFieldValue) {
  const uint32_t rests[] = {0x00000000, 0x03ffffc0, 0x02a5a5c0, 0x015a5a40};
  for (uint32_t key = 0; key < 4096; ++key) {
    const uint32_t key_word = (key & 0xfc0) << 20 | (key & 0x3f);
    const bool open = distbl_direct[key] == opcodes::scan_row;
    for (uint32_t shift : {6u, 11u, 16u, 21u})
      for (uint32_t v = 0; v < 32; ++v)
        for (uint32_t rest : rests) {
          if (!open && v > 1) break;  // resolved keys: a few words suffice
          const uint32_t word = key_word | (rest & ~(uint32_t{0x1f} << shift)) | v << shift;
          ASSERT_EQ(get_distbl(word), linear_first_fit(word)) << std::hex << word;
          ASSERT_EQ(&distbl[distbl_scan(word)], linear_first_fit(word)) << std::hex << word;
        }
  }
}

TEST(Distbl, IndexedLookupEqualsLinearFirstFitForRandomWords) {
  std::mt19937 rng(20261222);
  for (int i = 0; i < 200000; ++i) {
    uint32_t word = static_cast<uint32_t>(rng());
    ASSERT_EQ(get_distbl(word), linear_first_fit(word)) << std::hex << word;
  }
}

TEST(Distbl, IndexedLookupEqualsLinearFirstFitForEveryRowMatchAndItsNeighbours) {
  // Each row's own match, and the match with each single bit flipped.
  for (const DisEntry& e : distbl) {
    ASSERT_EQ(get_distbl(e.match), linear_first_fit(e.match)) << e.name;
    for (int bit = 0; bit < 32; ++bit) {
      uint32_t word = e.match ^ (uint32_t{1} << bit);
      ASSERT_EQ(get_distbl(word), linear_first_fit(word)) << e.name << " bit " << bit;
    }
  }
}

TEST(Distbl, DecodesOverlappingAndEdgeEncodingsToTheExpectedRow) {
  struct Case {
    uint32_t word;
    const char* name;
  };
  const Case cases[] = {
      {0x00000000, "sll"},      // the all-zero word is row 0 (the formatter prints nop)
      {0x0000000c, "syscall"},  //
      {0x0000010c, ".word"},    // syscall with a code field
      {0x00200000, ".word"},    // sll with rs set
      {0x00201010, ".word"},    // mfhi with rs set
      {0x03e00048, ".word"},    // jr with bits 6-10 set
      {0x40886001, ".word"},    // mtc0 with bit 0 set
      {0x40422010, ".word"},    // cfc0 with bit 4 set
      {0x0000000f, ".word"},    // unassigned SPECIAL function
      {0x70000002, ".word"},    // opcode 0x1c, function other than 0x3f
      {0x7000003f, "sdbbp"},    //
      {0x42000008, "tlbp"},     // exact cop0 operations before cop0
      {0x42000018, "eret"},     //
      {0x4200001f, "deret"},    //
      {0x42000020, "waiti"},    //
      {0x42000044, "cop0"},     // bit 25 set, no exact operation
      {0x40200000, ".word"},    // cop0, bit 25 clear, unknown rs
      {0x46000004, "cop1"},     // bit 25 set, no floating-point row
      {0x4a123456, "cop2"},     //
      {0x4e000001, "cop3"},     //
      {0x46041000, "add.s"},    // fmt 16
      {0x47041000, "add.s"},    // fmt 24 decodes as .s
      {0x47241000, "add.d"},    // fmt 25 decodes as .d
      {0x46801020, "cvt.s.w"},  // fmt 20
      {0x47801020, "cvt.s.w"},  // fmt 28 decodes as .w
      {0x47800021, "cvt.d.w"},  //
      {0x46200039, "c.ngle.d"}, //
      {0xbc000000, "cache"},    // rt 0
      {0xbc010000, "flushi"},   // rt 1
      {0xbc020000, "flushd"},   // rt 2
      {0xbc030000, "flushid"},  // rt 3
      {0xbc040000, "wb"},       // rt 4
      {0xbc050000, "cache"},    // rt 5
      {0xbfff0000, "cache"},    // rt 31
      {0xc0000000, "lwc0"},     //
      {0xe0000000, "swc0"},     //
      {0x0000001c, "madd"},     // extra operations at SPECIAL codes
      {0x00000001, "selsr"},    //
      {0x00000028, "min"},      //
      {0x78000000, "mtd"},      //
      {0x7c000000, "mfd"},      //
      {0x74000000, "jalx"},     //
      {0x04130000, "bgezall"},  //
      {0x04140000, ".word"},    // REGIMM rt 0x14
      {0xffffffff, ".word"},    //
  };
  for (const Case& c : cases) EXPECT_STREQ(get_distbl(c.word)->name, c.name) << std::hex << c.word;
}

TEST(Distbl, PaddedNamesHoldTheMnemonicAndSpacesToEightCharacters) {
  const struct {
    std::size_t row;
    const char* padded;
  } cases[] = {{0, "sll     "}, {12, "syscall "}, {135, "c.ngle.d"}, {201, ".word   "}};
  for (const auto& c : cases) EXPECT_EQ(std::string(distbl_padded_name(c.row), 8), c.padded);
}

}  // namespace
}  // namespace morvel
