// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "text/format.h"
#include "writers/byte_order.h"
#include "writers/listing.h"
#include "writers/words.h"

namespace morvel {
namespace {

TEST(WordPath, WordRoutines) {
  uint32_t w = 0x12345678;
  word_swap(w);
  EXPECT_EQ(w, 0x78563412u);
  uint16_t h = 0x1234;
  byte_swap(h);
  EXPECT_EQ(h, 0x3412u);
  Output out;
  putw(0x0a0b0c0d, out);
  EXPECT_EQ(out.str(), "\x0a\x0b\x0c\x0d");

  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"80001000 27bdffe8 addiu   sp,sp,0xffe8", "27bdffe8"},
      {"        main        27bdffe8 addiu   sp,sp,0xffe8", "27bdffe8"},
      {"        main+0x4    afbf0014 sw      ra,20(sp)", "afbf0014"},
      {"8000100c 00000000 nop", "00000000"},
      {"one two", "two"},
      {"single", ""},
      {"", ""},
  };
  for (auto c : cases) {
    col2only(c.line);
    EXPECT_EQ(c.line, c.expected);
  }
}

// The dump line formatter against printf: every digit value in every
// position, and random pairs.
TEST(WordPath, DumpLineMatchesPrintf) {
  std::vector<std::pair<uint32_t, uint32_t>> values = {
      {0, 0}, {0xffffffff, 0xffffffff}, {0x01234567, 0x89abcdef}, {0xfedcba98, 0x76543210},
      {0x9a9a9a9a, 0xa9a9a9a9}, {0x0000000a, 0xa0000000}};
  std::mt19937 random(7);
  for (int i = 0; i < 1000; ++i) values.emplace_back(random(), random());
  for (auto [address, word] : values) {
    char got[20];
    char want[20];
    ASSERT_EQ(text::dump_line(got, address, word), got + 19);
    std::snprintf(want, sizeof want, "%08x: %08x\n", address, word);
    ASSERT_EQ(std::string(got, 19), std::string(want, 19)) << std::hex << address << " " << word;
  }
}

// The formatters that store whole words past the end of their digits, against
// printf: what they return must end the digits, and the digits must be
// printf's. Every digit count, the signs, and random values of every width.
TEST(WordPath, WideNumberFormattersMatchPrintf) {
  std::vector<uint32_t> values = {0, 1, 9, 10, 15, 16, 99, 100, 255, 256, 4095, 4096, 9999, 10000,
                                  65535, 65536, 99999999, 100000000, 0x7fffffff, 0x80000000,
                                  0xfffffff0, 0xffffffff, 0x0fffffff, 0x10000000};
  // Both sides of every power of ten and of two, where the digit count changes.
  for (uint64_t t = 10; t <= 0xffffffff; t *= 10) values.insert(values.end(), {uint32_t(t - 1), uint32_t(t)});
  for (int b = 1; b < 32; ++b) values.insert(values.end(), {(1u << b) - 1, 1u << b});
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) values.push_back(random() >> (random() % 32));
  for (uint32_t v : values) {
    char got[32];
    char want[32];
    std::snprintf(want, sizeof want, "%x", v);
    ASSERT_EQ(std::string(got, text::hex_min_wide(got, v)), want) << v;
    std::snprintf(want, sizeof want, "%08x", v);
    ASSERT_EQ(std::string(got, text::hex8(got, v)), want) << v;
    const auto s = static_cast<int32_t>(v);
    std::snprintf(want, sizeof want, "%d", s);
    ASSERT_EQ(std::string(got, text::dec_wide(got, s)), want) << s;
    if (s != INT32_MIN) {
      std::snprintf(want, sizeof want, "%d", -s);
      ASSERT_EQ(std::string(got, text::dec_wide(got, -s)), want) << -s;
    }
  }
}

// The offset of a symbol label, "+0x%-4x" (seven spaces for 0), against
// printf: every offset up to past the end of the table of small even ones,
// odd and even, and random ones of every width.
TEST(WordPath, LabelOffsetsMatchPrintf) {
  std::vector<uint32_t> values;
  for (uint32_t v = 0; v <= 0x2001; ++v) values.push_back(v);
  std::mt19937 random(12);
  for (int i = 0; i < 2000; ++i) values.push_back(random() >> (random() % 32));
  values.insert(values.end(), {0xfffff000, 0xfffffffe, 0xffffffff});
  for (uint32_t v : values) {
    char got[32];
    char want[32];
    if (v == 0) std::snprintf(want, sizeof want, "       ");
    else std::snprintf(want, sizeof want, "+0x%-4x", v);
    ASSERT_EQ(std::string(got, text::label_offset(got, v)), want) << std::hex << v;
  }
}

// Every value an instruction field of up to 17 bits can show in decimal,
// either sign: the digits are computed in lanes whose divisions must be exact.
TEST(WordPath, DecimalOfEverySmallValueMatchesPrintf) {
  for (int32_t v = -(1 << 17); v <= (1 << 17); ++v) {
    char got[32];
    char want[32];
    std::snprintf(want, sizeof want, "%d", v);
    ASSERT_EQ(std::string(got, text::dec_wide(got, v)), want) << v;
  }
}

}  // namespace
}  // namespace morvel
