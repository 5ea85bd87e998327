// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "writers/decl.h"

namespace morvel {
namespace {

using Name = std::optional<std::string>;

// Values start at first and go up by one, cut to eight bits by the cast. counting(13) gives 0x01
// to 0x0d, whose sum 13 * 14 / 2 = 91 is the 0x5b expected below; an n of 0 gives an empty vector.
std::vector<uint8_t> counting(int n, int first = 1) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

// Sends one whole file byte by byte through a new writer, so no count, sum or column comes from an
// earlier call. The tests below take its text as the reference for bulk sends and for a reused
// writer. An empty optional leaves that form out of the text.
std::string declare(const Name& cname, const Name& aname, const std::vector<uint8_t>& bytes) {
  Output out;
  DeclWriter d(out, cname, aname);
  d.declStart();
  for (uint8_t b : bytes) d.declSend(b);
  d.declEnd();
  return out.str();
}

TEST(DeclWriter, WritesExactCAndAssemblerTexts) {
  // A line holds 12 bytes; the 13th opens a new one, with a tab in C and a new .byte in assembler.
  // With both names the bytes are written once, and the assembler directives fall inside the C
  // braces. The checksum is the plain sum of the bytes: 25 * 255 = 6375 = 0x18e7.
  struct Case { const char* what; Name cname; Name aname; std::vector<uint8_t> bytes; const char* expected; } cases[] = {
      {"C, two bytes", "tbl", {}, {0x0a, 0x0b},
       "unsigned char tbl[] = {\n0x0a,0x0b};\nint tbl_size = 2;\nunsigned long tbl_csum = 0x00000015;\n"},
      {"assembler, two bytes", {}, "tbl", {0x0a, 0x0b},
       "\t.data\n\t.globl tbl\ntbl:\n\t.byte 0x0a,0x0b\n\t.sdata\n\t.globl tbl_size\ntbl_size: .word 2\n"
       "\t.globl tbl_csum\ntbl_csum: .word 0x00000015\n"},
      {"C, 12 bytes on one line", "t", {}, counting(12),
       "unsigned char t[] = {\n0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0x0c};\n"
       "int t_size = 12;\nunsigned long t_csum = 0x0000004e;\n"},
      {"C, 13th byte starts a tab line", "t", {}, counting(13),
       "unsigned char t[] = {\n0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0x0c,\n\t0x0d};\n"
       "int t_size = 13;\nunsigned long t_csum = 0x0000005b;\n"},
      {"assembler, 13th byte starts a .byte line", {}, "t", counting(13),
       "\t.data\n\t.globl t\nt:\n\t.byte 0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0x0c\n"
       "\t.byte 0x0d\n\t.sdata\n\t.globl t_size\nt_size: .word 13\n\t.globl t_csum\nt_csum: .word 0x0000005b\n"},
      {"C, 25 bytes: two breaks", "t", {}, std::vector<uint8_t>(25, 0xff),
       "unsigned char t[] = {\n"
       "0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,\n"
       "\t0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,\n"
       "\t0xff};\nint t_size = 25;\nunsigned long t_csum = 0x000018e7;\n"},
      {"both names: C first, assembler line breaks", "c", "a", counting(13),
       "unsigned char c[] = {\n\t.data\n\t.globl a\na:\n\t.byte "
       "0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0x0c\n\t.byte 0x0d"
       "};\nint c_size = 13;\nunsigned long c_csum = 0x0000005b;\n"
       "\n\t.sdata\n\t.globl a_size\na_size: .word 13\n\t.globl a_csum\na_csum: .word 0x0000005b\n"},
      {"C, no bytes", "t", {}, {}, "unsigned char t[] = {\n};\nint t_size = 0;\nunsigned long t_csum = 0x00000000;\n"},
      {"assembler, no bytes", {}, "t", {},
       "\t.data\n\t.globl t\nt:\n\t.byte \n\t.sdata\n\t.globl t_size\nt_size: .word 0\n"
       "\t.globl t_csum\nt_csum: .word 0x00000000\n"},
      {"neither name", {}, {}, counting(5), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(declare(c.cname, c.aname, c.bytes), c.expected) << c.what;
}

TEST(DeclWriter, EveryFileStartsAFreshCountAndSum) {
  Output out;
  DeclWriter d(out, std::string("t"), std::nullopt);
  // A count kept from the first file would print 26 for the second, and a kept sum 0xb6 instead of
  // 0x5b; a kept column would also move its line break.
  for (int file = 0; file < 2; ++file) {
    d.declStart();
    for (uint8_t b : counting(13)) d.declSend(b);
    d.declEnd();
  }
  const std::string one = declare("t", {}, counting(13));
  EXPECT_EQ(out.str(), one + one);
}

TEST(DeclWriter, SumWrapsModulo2To32) {
  // 16843010 bytes of 0xff sum to 2^32 + 254.
  const std::vector<uint8_t> bytes(16843010, 0xff);
  Output out;
  DeclWriter d(out, std::nullopt, std::string("t"));
  d.declStart();
  d.declSend(bytes.data(), bytes.size());
  d.declEnd();
  // At about five characters a byte the text is over 80 MB, so only its tail is compared, and
  // EXPECT_TRUE keeps a failure from printing it. The sum loses 2^32 and leaves 254 = 0xfe.
  EXPECT_TRUE(out.str().ends_with("t_size: .word 16843010\n\t.globl t_csum\nt_csum: .word 0x000000fe\n"));
}

TEST(DeclWriter, BulkSendWritesWhatSingleBytesWrite) {
  std::mt19937 rng(5);
  std::vector<uint8_t> data(100000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (const auto& [cname, aname] : {std::pair<Name, Name>{"c", {}}, {{}, "a"}, {"c", "a"}}) {
    Output out;
    DeclWriter d(out, cname, aname);
    d.declStart();
    std::size_t i = 0;
    while (i < data.size()) {
      // The draw can be 0, so empty sends are tried as well and the loop simply draws again. The
      // minimum keeps the last piece inside the data.
      const std::size_t k = std::min<std::size_t>(data.size() - i, rng() % 30000);
      d.declSend(data.data() + i, k);
      i += k;
    }
    d.declEnd();
    ASSERT_EQ(out.str(), declare(cname, aname, data));
  }
}

}  // namespace
}  // namespace morvel
